// The stitcher's life: each grab's placement, the rows it stores and holds, and the composition.
#include "Capture/ScrollStitcher.h"

#include "Capture/CaptureError.h"
#include "Capture/ScrollContentCheck.h"
#include "Capture/ScrollPixelRows.h"
#include "Errors/AIError.h"

#include <QImageReader>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <tuple>

namespace brevalto {

namespace {

// `older` with `newer` below it (or above it), cut to its last (or first) `most` rows.
QImage joinedRows(const QImage& older, const QImage& newer, int most, bool below) {
    if (newer.isNull()) return older;
    const QImage::Format format = newer.format();
    const QImage kept = older.isNull() || older.width() != newer.width() ? QImage() : older.convertToFormat(format);
    const int total = std::min(kept.height() + newer.height(), most);
    QImage rows(newer.width(), total, format);
    if (rows.isNull()) return {};
    const auto bytes = static_cast<std::size_t>(rows.bytesPerLine());
    for (int y = 0; y < total; ++y) {
        // Row y of the joined rows, counted from the end that is kept.
        const int k = below ? kept.height() + newer.height() - total + y : y;
        const bool inNewer = below ? k >= kept.height() : k < newer.height();
        const QImage& from = inNewer ? newer : kept;
        const int row = below ? (inNewer ? k - kept.height() : k) : (inNewer ? k : k - newer.height());
        std::memcpy(rows.scanLine(y), from.constScanLine(row), bytes);
    }
    return rows;
}

void checkCancelled(const std::stop_token& stop) {
    if (stop.stop_requested()) throw CaptureCancelled();
}

}  // namespace

bool ScrollStitcher::withinBudget(double outputHeight) const {
    const double w = width_, h = frameHeight_;
    return w >= 1 && outputHeight >= 1 && h >= 1 && outputHeight <= static_cast<double>(budget_.maximumHeight) &&
           w * outputHeight <= kAreaLimit && 8 * w * h + 8 * w * outputHeight <= static_cast<double>(budget_.memoryBytes);
}

ScrollStitcher::Outcome ScrollStitcher::refuse(Outcome::Kind kind, std::string status) {
    partial_ = true;
    status_ = std::move(status);
    return {kind, 0, 0.0};
}

ScrollStitcher::Outcome ScrollStitcher::append(const QImage& grab, std::optional<int> manualDisplacement,
                                               std::stop_token stop, Step step) {
    checkCancelled(stop);
    return append(ScrollFrameSignature(grab), manualDisplacement, stop, step);
}

// One grab's join to the last accepted one: where it lies, the rows the pair compares, and the
// rows it stores at each end of the span.
struct ScrollStitcher::Join {
    QImage grab, previousGrab;
    int d = 0, top = 0, bottom = 0, previousTop = 0;
    ScrollPixelRows::Rows proven;  // the pair's compared rows at d
    bool rowsProven = false;       // whether the rows fit at d
    // Where the strips and held rows stood before (the first grab parted, for the first pair).
    int writtenBefore = 0, writtenTopBefore = 0, heldRowBefore = 0;
    QImage heldTopBefore;
    int written = 0, writtenTop = 0, contentStart = 0;
    QImage below, above;  // the rows stored now at each end
    std::vector<std::pair<QByteArray, Strip>> strips;
};

ScrollStitcher::Outcome ScrollStitcher::append(ScrollFrameSignature signature, std::optional<int> manualDisplacement,
                                               std::stop_token stop, Step step) {
    std::lock_guard lock(mutex_);
    checkCancelled(stop);
    const QImage grab = signature.image;
    if (!previous_) return appendFirst(grab, std::move(signature));

    const int h = frameHeight_;
    if (grab.width() != width_ || grab.height() != h)
        return refuse(Outcome::Kind::stopped, "Viewport size changed. Finish this capture and select again.");

    // Nothing new only when the grab shows the last accepted view at full resolution
    // (ScrollPixelRows::sameView): a sparse page that moved can keep its signature, and a search
    // that finds nothing is no proof that nothing moved.
    ScrollPixelRows pixels(previous_->image, grab);
    const bool sameSignature = signature.values == previous_->values;
    const auto found = sameSignature && pixels.sameView() ? std::nullopt : findDisplacement(*previous_, signature, pixels, step);
    const QImage lastSeen = std::exchange(lastSeen_, grab);
    if (!manualDisplacement && !found)
        if (const auto outcome = answerInPlace(signature, lastSeen)) return *outcome;
    // A manual displacement holds whatever the search says; without one, nothing found stops.
    const std::optional<int> d = manualDisplacement ? manualDisplacement
                                 : found             ? std::optional<int>(found->displacement)
                                                     : std::nullopt;
    const int reach = 4 * h / 5;
    if (!d || std::abs(*d) < 2 || *d < -reach || *d > reach) return refuse(Outcome::Kind::stopped, lostOverlap());
    if (manualDisplacement) partial_ = true;

    const std::int64_t newTop = static_cast<std::int64_t>(previousPosition_) + *d;
    const double span = static_cast<double>(std::max<std::int64_t>(newTop + h, maxY_) - std::min<std::int64_t>(newTop, minY_));
    if (!withinBudget(span))
        return refuse(Outcome::Kind::budgetReached, "Memory/height budget reached. Finish to save the valid part.");

    Join join = plannedJoin(grab, *d, pixels);
    if (!storeRows(join, pixels, manualDisplacement.has_value())) return refuse(Outcome::Kind::stopped, lostOverlap());
    return commitJoin(join, std::move(signature), manualDisplacement.has_value(), found ? found->confidence : 0.0);
}

// The end is the content's end. The last accepted view again (a caret that blinks aside) is
// nothing new; so is a view that shows what the last grab showed, at full resolution, where the
// last accepted view changed in place (a cursor, a highlighted line, a message or a ruler), whose
// newest rows it then holds. A view that still changes in place without a proven shift (a cursor
// travelling down the view before the view follows) is the program's answer to the wheel: the
// capture goes on, for as many grabs as a cursor needs to cross the view a line at a time; past
// that, the overlap is lost. None for a view that changed otherwise.
std::optional<ScrollStitcher::Outcome> ScrollStitcher::answerInPlace(const ScrollFrameSignature& signature, const QImage& lastSeen) {
    const QImage& grab = signature.image;
    const ViewChange sinceLast = viewChange(lastSeen.isNull() ? previous_->image : lastSeen, grab);
    const ViewChange sinceAccepted = viewChange(previous_->image, grab);
    if (sinceAccepted.still || (sinceLast.still && sinceAccepted.inPlace)) {
        if (!sinceAccepted.still) holdNewest(signature);
        status_ = "No new content; waiting for scroll";
        return Outcome{Outcome::Kind::noNewContent, 0, 0.0};
    }
    if (!sinceLast.still && sinceLast.inPlace && sinceAccepted.inPlace) {
        if (++cursorMoves_ <= frameHeight_ / 8) {
            refreshHeld(grab);
            return Outcome{Outcome::Kind::noNewContent, 0, 0.0, true};
        }
        return refuse(Outcome::Kind::stopped, lostOverlap());
    }
    return std::nullopt;
}

// Rows are stored once a pair of grabs shows them as content, down to the end of the compared
// rows and up to their start, from this grab; held rows that this grab leaves out (a sticky
// header, a footer) or cannot give come from the grab that holds them. Rows a pair let differ
// (a text cursor's cell) come from the last accepted grab, as it showed them, unless that grab
// shows a block there over what this one shows plainly (the cursor it left). What lies beyond
// stays held, in this grab where it reaches that end of the span: a band that stays put or
// changes in place (a header, a footer, a status line) is never stored, and one that appears lies
// first in the rows this grab alone shows.
// Where the rows do not prove the shift (the signatures or the user placed the grab), the rows
// that the two grabs both show are taken from the held ones, as they were seen first, down to the
// last accepted grab's bottom or its band, and up to its top or its band.
ScrollStitcher::Join ScrollStitcher::plannedJoin(const QImage& grab, int d, ScrollPixelRows& pixels) const {
    Join join;
    join.grab = grab;
    join.previousGrab = refreshed_.isNull() ? previous_->image : refreshed_;
    join.d = d;
    join.previousTop = previousPosition_;
    join.top = previousPosition_ + d;
    join.bottom = join.top + frameHeight_;
    join.proven = pixels.comparedRows(d);
    join.rowsProven = pixels.fits(d);
    // Until a pair has shown content, the first grab is held whole; the first pair parts it at
    // the content it shows: the rows above go with the top of the span, the rows below with its
    // bottom.
    join.writtenBefore = written_, join.writtenTopBefore = writtenTop_, join.heldRowBefore = heldRow_;
    join.heldTopBefore = heldTop_;
    if (!paired_) {
        join.writtenBefore = join.writtenTopBefore = join.heldRowBefore =
            std::clamp(d > 0 ? join.top + join.proven.first : join.top + join.proven.end, 0, frameHeight_);
        join.heldTopBefore = held_;
    }
    return join;
}

// Where an output row that the joined grab shows as content comes from: a row is stored as the
// grab that shows it away from its edges shows it. Rows this grab shows within a band's reach of
// its edges, where its cursor or a bar may reach columns the pair's comparison leaves out (a still
// line, the scroll-bar strip), come from the last accepted grab where that grab shows them away
// from its edges. A cell (a cursor, or a look that follows it: a highlighted matching bracket)
// comes from the grab that shows it plainly, wherever it lies.
std::pair<const QImage*, int> ScrollStitcher::rowSource(const Join& join, int y) const {
    const int h = frameHeight_, reach = ScrollPixelRows::bandRows(h);
    const auto away = [&](int grabTop) { return y - grabTop >= reach && y + 1 - grabTop <= h - reach; };
    const std::pair<const QImage*, int> previousRow{&join.previousGrab, y - join.previousTop}, currentRow{&join.grab, y - join.top};
    for (const auto& cell : join.proven.cells)
        if (y >= join.top + cell.first && y < join.top + cell.end) return cell.current ? currentRow : previousRow;
    return !away(join.top) && away(join.previousTop) ? previousRow : currentRow;
}

// No stored row that a grab contradicts: every row stored now or before that this grab shows as
// content must be what this grab shows there (ScrollContentCheck). A row about to be stored from
// another grab that this one contradicts (a band that reached the content, a line the shift put
// in the wrong place, an element that changed as it moved) is taken from this grab, which shows
// content there; a row already stored that it contradicts cannot be taken back, and neither can
// more such rows than a band holds, nor a run of them that this grab does not show whole: the
// join is refused (false). A text cursor's cells, where each grab shows it, are let differ, as
// the pair's comparison lets them.
bool ScrollStitcher::storeRows(Join& join, ScrollPixelRows& pixels, bool manual) {
    const int h = frameHeight_, top = join.top, bottom = join.bottom, d = join.d;
    const ScrollPixelRows::Rows& proven = join.proven;
    ScrollContentCheck check(join.grab, top, proven, pixels, join.rowsProven);
    // Below: this grab gives no row below its bottom, and those stay held. When it becomes the
    // held one, the held rows above its top are stored first, as it cannot give them either.
    const int writtenBefore = join.writtenBefore;
    const int contentEnd = std::min(std::max({top + proven.end,
                                              join.rowsProven ? writtenBefore : std::min(maxY_, join.previousTop + h - proven.still),
                                              bottom >= maxY_ ? std::min(top, maxY_) : writtenBefore}),
                                    bottom);
    join.written = std::max(writtenBefore, contentEnd);
    if (contentEnd > writtenBefore) {
        const int leftOutAtTop = join.rowsProven ? proven.first - std::max(-d, 0) : h;
        const int split = std::min(std::clamp(top + leftOutAtTop, writtenBefore, maxY_), contentEnd);
        join.below = sourcedRows(writtenBefore, contentEnd, check.checked(writtenBefore, contentEnd, [&](int y) -> std::pair<const QImage*, int> {
            if (y < split) return {&held_, join.heldRowBefore + (y - writtenBefore)};
            return rowSource(join, y);
        }, paired_, bottom >= maxY_));
        join.strips.emplace_back(encodeStrip(join.below), newStrip(writtenBefore, contentEnd - writtenBefore));
    }
    // Above, the same upside down: this grab gives no row above its top.
    const int writtenTopBefore = join.writtenTopBefore;
    join.contentStart = std::max(std::min({top + proven.first,
                                           join.rowsProven ? writtenTopBefore : std::max(minY_, join.previousTop + proven.top),
                                           top <= minY_ ? std::max(bottom, minY_) : writtenTopBefore}),
                                 top);
    join.writtenTop = std::min(writtenTopBefore, join.contentStart);
    if (join.contentStart < writtenTopBefore) {
        const int leftOutAtBottom = join.rowsProven ? h - proven.end - std::max(d, 0) : h;
        const int split = std::max(std::clamp(bottom - leftOutAtBottom, minY_, writtenTopBefore), join.contentStart);
        join.above = sourcedRows(join.contentStart, writtenTopBefore, check.checked(join.contentStart, writtenTopBefore, [&](int y) -> std::pair<const QImage*, int> {
            if (y >= split) return {&join.heldTopBefore, y - minY_};
            return rowSource(join, y);
        }, top <= minY_, paired_));
        join.strips.emplace_back(encodeStrip(join.above), newStrip(join.contentStart, writtenTopBefore - join.contentStart));
    }
    // A run this grab does not show whole stands where the user placed the grab, which the
    // capture already calls partial. The rows stored before that this grab shows: those of the
    // last strips at each end.
    return !(check.torn() && !manual) && check.takenRows() <= ScrollPixelRows::bandRows(h) &&
           check.agrees(recent_, recentFrom_, std::max(recentFrom_, top), std::min(writtenBefore, bottom)) &&
           check.agrees(recentTop_, writtenTopBefore, std::max(writtenTopBefore, top), std::min(recentTopEnd_, bottom));
}

// Writes the join's strips within the disk budget, with the rows held at each end, and moves the
// span to take the grab in.
ScrollStitcher::Outcome ScrollStitcher::commitJoin(Join& join, ScrollFrameSignature signature, bool manual, double confidence) {
    const int top = join.top, bottom = join.bottom, written = join.written, writtenTop = join.writtenTop;
    const bool heldInGrab = bottom >= maxY_, heldTopInGrab = top <= minY_;
    const int maxY = std::max(maxY_, bottom), minY = std::min(minY_, top);
    const int heldRow = heldInGrab ? written - top : join.heldRowBefore + (written - join.writtenBefore);
    std::int64_t heldBytes = heldBytes_, heldTopBytes = heldTopBytes_;
    if (heldInGrab || written != written_ || !paired_)
        heldBytes = maxY > written ? encodeStrip((heldInGrab ? join.grab : held_).copy(0, heldRow, width_, maxY - written)).size() : 0;
    if (heldTopInGrab || writtenTop != writtenTop_ || !paired_)
        heldTopBytes = writtenTop > minY
                           ? encodeStrip((heldTopInGrab ? join.grab : join.heldTopBefore).copy(0, 0, width_, writtenTop - minY)).size()
                           : 0;
    std::int64_t bytes = heldBytes + heldTopBytes;
    for (const auto& strip : join.strips) bytes += strip.first.size();
    if (static_cast<double>(diskBytes_) + static_cast<double>(bytes) > static_cast<double>(budget_.diskBytes))
        return refuse(Outcome::Kind::budgetReached, "Disk budget reached. Finish to save the valid part.");
    writeStripsLocked(join.strips);
    keepRecent(join.below, join.writtenBefore, join.above, join.contentStart);

    // The rows by which the span grew: how far the content moved past it.
    const int rows = top < minY_ ? minY_ - top : std::max(bottom - maxY_, 0);
    minY_ = minY;
    maxY_ = maxY;
    written_ = written;
    writtenTop_ = writtenTop;
    held_ = heldInGrab ? join.grab : held_;
    heldTop_ = heldTopInGrab ? join.grab : join.heldTopBefore;
    heldRow_ = heldRow;
    heldBytes_ = heldBytes;
    heldTopBytes_ = heldTopBytes;
    paired_ = true;
    ++frames_;
    cursorMoves_ = 0;
    refreshed_ = QImage();
    previous_ = std::move(signature);
    previousPosition_ = top;
    status_ = manual ? "Manual alignment: inspect the seam before sharing."
                     : std::to_string(frames_) + " accepted frames; " + std::to_string(maxY_ - minY_) + " px high";
    return {Outcome::Kind::accepted, rows, confidence};
}

// How a grab differs from an earlier one of the same view, row for row at full resolution (the
// edge rows and the scroll-bar strip aside): runs of rows that differ, each a cell (as high as a
// text line, a few cells wide) or wider.
ScrollStitcher::ViewChange ScrollStitcher::viewChange(const QImage& before, const QImage& after) const {
    ViewChange change;
    const int h = after.height(), w = after.width() * 43 / 48, edge = ScrollPixelRows::edgeRows(h);
    if (before.size() != after.size()) return change;
    const QImage a = before.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage b = after.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int cellRows = ScrollPixelRows::cellRows(h), cellPixels = ScrollPixelRows::cellPixels(after.width());
    int rows = 0, cells = 0, other = 0, runFirst = -1, left = 0, right = 0;
    const auto close = [&](int past) {
        if (runFirst < 0) return;
        const bool cell = past - runFirst <= cellRows && right - left <= cellPixels;
        // A wide change at the top or bottom tenth (a glow as wheel steps push past the page's
        // end) is no change of the content.
        const bool glow = !cell && (past <= h / 10 || runFirst >= h - h / 10);
        cells += cell;
        other += !cell && !glow;
        runFirst = -1;
    };
    for (int y = edge; y < h - edge; ++y) {
        const auto* p = reinterpret_cast<const std::uint32_t*>(a.constScanLine(y));
        const auto* q = reinterpret_cast<const std::uint32_t*>(b.constScanLine(y));
        int l = 0, r = w;
        while (l < r && p[l] == q[l]) ++l;
        while (r > l && p[r - 1] == q[r - 1]) --r;
        if (l >= r) {
            close(y);
            continue;
        }
        ++rows;
        if (runFirst < 0) runFirst = y, left = l, right = r;
        left = std::min(left, l), right = std::max(right, r);
    }
    close(h - edge);
    change.still = other == 0 && cells <= 1;
    change.inPlace = rows <= h / 4;
    return change;
}

// The view changed in place since the last accepted grab and stopped: the newest grab stands for
// it, and gives the rows held at each end of the span that it shows.
void ScrollStitcher::holdNewest(const ScrollFrameSignature& signature) {
    const QImage& grab = signature.image;
    const bool below = previousPosition_ + frameHeight_ >= maxY_ && maxY_ > written_;
    const bool above = previousPosition_ <= minY_ && writtenTop_ > minY_;
    const std::int64_t heldBytes = below ? encodeStrip(grab.copy(0, written_ - previousPosition_, width_, maxY_ - written_)).size() : heldBytes_;
    const std::int64_t heldTopBytes = above ? encodeStrip(grab.copy(0, minY_ - previousPosition_, width_, writtenTop_ - minY_)).size() : heldTopBytes_;
    if (static_cast<double>(diskBytes_ + heldBytes + heldTopBytes) > static_cast<double>(budget_.diskBytes)) return;
    if (below) held_ = grab, heldRow_ = written_ - previousPosition_, heldBytes_ = heldBytes;
    if (above) heldTop_ = grab, heldTopBytes_ = heldTopBytes;
    refreshed_ = QImage();
    previous_ = signature;
}

// The view changed in place since the last accepted grab (a cursor moved on): the newest grab
// shows the rows where the last accepted one did, and stands for it where rows are taken from
// it (the held rows, the rows the next grab shows at its edges, a cell), so that a cursor cell
// the accepted grab showed is not stored where the newest grab shows the page plainly. Only
// where the two show the same view but for a block cursor that moved (ScrollPixelRows::
// movedCursor: the bands at the edges may change besides); the cell the cursor came to keeps the
// accepted grab's rows, which show the page plainly there.
void ScrollStitcher::refreshHeld(const QImage& grab) {
    const QImage& last = previous_->image;
    ScrollPixelRows pixels(last, grab);
    std::vector<ScrollPixelRows::Cell> cells;
    if (pixels.movedCursor(&cells) == 0) return;
    QImage newest = grab.convertToFormat(last.format());
    if (newest.isNull() || newest.size() != last.size()) return;
    const auto bytes = static_cast<std::size_t>(newest.bytesPerLine());
    for (const auto& cell : cells)
        if (!cell.current)
            for (int y = cell.first; y < cell.end; ++y) std::memcpy(newest.scanLine(y), last.constScanLine(y), bytes);
    const bool below = previousPosition_ + frameHeight_ >= maxY_ && maxY_ > written_ && heldRow_ == written_ - previousPosition_;
    const bool above = previousPosition_ <= minY_ && writtenTop_ > minY_;
    const std::int64_t heldBytes = below ? encodeStrip(newest.copy(0, heldRow_, width_, maxY_ - written_)).size() : heldBytes_;
    const std::int64_t heldTopBytes = above ? encodeStrip(newest.copy(0, 0, width_, writtenTop_ - minY_)).size() : heldTopBytes_;
    if (static_cast<double>(diskBytes_ + heldBytes + heldTopBytes) > static_cast<double>(budget_.diskBytes)) return;
    if (below) held_ = newest, heldBytes_ = heldBytes;
    if (above) heldTop_ = newest, heldTopBytes_ = heldTopBytes;
    refreshed_ = std::move(newest);
}

std::string ScrollStitcher::lostOverlap() const {
    return "Lost overlap near output row " + std::to_string(maxY_ - minY_) +
           ". Scroll back toward the last accepted frame, then retry.";
}

void ScrollStitcher::keepRecent(const QImage& below, int belowFrom, const QImage& above, int aboveFrom) {
    if (!below.isNull()) {
        const bool follows = !recent_.isNull() && recentFrom_ + recent_.height() == belowFrom;
        recent_ = joinedRows(follows ? recent_ : QImage(), below, frameHeight_, true);
        recentFrom_ = belowFrom + below.height() - recent_.height();
    }
    if (!above.isNull()) {
        const bool precedes = !recentTop_.isNull() && aboveFrom + above.height() == writtenTop_;
        recentTop_ = joinedRows(precedes ? recentTop_ : QImage(), above, frameHeight_, false);
        recentTopEnd_ = aboveFrom + recentTop_.height();
    }
}

// Output rows `from` ... `to` as they are, each from the grab and row that `source` names for it.
QImage ScrollStitcher::sourcedRows(int from, int to, const std::function<std::pair<const QImage*, int>(int y)>& source) const {
    std::vector<std::pair<const QImage*, int>> rows;
    bool sameFormat = true;
    for (int y = from; y < to; ++y) {
        rows.push_back(source(y));
        sameFormat = sameFormat && rows.back().first->format() == rows.front().first->format();
    }
    if (rows.empty()) return {};
    const QImage::Format format =
        sameFormat && rows.front().first->depth() == 32 ? rows.front().first->format() : QImage::Format_ARGB32_Premultiplied;
    std::vector<std::pair<const QImage*, QImage>> converted;  // each grab once
    const auto rowsOf = [&](const QImage* image) -> const QImage& {
        for (const auto& [original, as] : converted)
            if (original == image) return as;
        return converted.emplace_back(image, image->convertToFormat(format)).second;
    };
    QImage strip(width_, to - from, format);
    if (strip.isNull()) return {};
    const auto bytes = static_cast<std::size_t>(width_) * 4;
    for (int y = from; y < to; ++y) {
        const auto& [image, row] = rows[static_cast<std::size_t>(y - from)];
        const QImage& pixels = rowsOf(image);
        if (pixels.isNull() || row < 0 || row >= pixels.height()) return {};
        std::memcpy(strip.scanLine(y - from), pixels.constScanLine(row), bytes);
    }
    return strip;
}

ScrollStitcher::Outcome ScrollStitcher::appendFirst(const QImage& grab, ScrollFrameSignature signature) {
    const double w = grab.width(), h = grab.height();
    if (w < 1 || h < 1 || h > static_cast<double>(budget_.maximumHeight) || w * h > kAreaLimit ||
        16 * w * h > static_cast<double>(budget_.memoryBytes))
        throw AIError("The first frame exceeds the scrolling memory budget. Select a smaller viewport.");
    const QColorSpace space = grab.colorSpace().isValid() ? grab.colorSpace() : QColorSpace(QColorSpace::SRgb);
    // No pair shows any of its rows yet: the whole grab is held.
    const std::int64_t bytes = encodeStrip(grab).size();
    if (static_cast<double>(diskBytes_) + static_cast<double>(bytes) > static_cast<double>(budget_.diskBytes))
        throw AIError("The first frame exceeds the disk budget");
    held_ = grab;
    refreshed_ = QImage();
    heldRow_ = 0;
    heldBytes_ = bytes;
    written_ = writtenTop_ = 0;
    paired_ = false;
    colorSpace_ = space;
    width_ = grab.width();
    frameHeight_ = grab.height();
    minY_ = 0;
    maxY_ = frameHeight_;
    previousPosition_ = 0;
    frames_ = 1;
    previous_ = std::move(signature);
    status_ = "1 frame. Scroll the target window.";
    return {Outcome::Kind::first, 0, 0.0};
}

QImage ScrollStitcher::compose(std::stop_token stop) {
    static constexpr const char* kBudgetMessage =
        "Scrolling needs at least one accepted frame within the memory budget.";
    static constexpr const char* kStripMessage = "A staging strip is unavailable. No output was committed.";
    std::lock_guard lock(mutex_);
    checkCancelled(stop);
    const int height = maxY_ - minY_;
    if (frames_ <= 0 || !withinBudget(height)) throw AIError(kBudgetMessage);
    QImage output;
    try {
        output = QImage(width_, height, QImage::Format_ARGB32_Premultiplied);
    } catch (const std::bad_alloc&) {
    }
    if (output.isNull()) throw AIError(kBudgetMessage);
    output.setColorSpace(colorSpace_);

    // Strips never overlap, so together they cover the output exactly when their heights add up
    // to it; a gap (the folder was removed) would leave rows undrawn.
    std::int64_t covered = (maxY_ - written_) + (writtenTop_ - minY_);
    for (const Strip& strip : strips_) covered += strip.height;
    if (covered != height || (maxY_ > written_ && held_.isNull()) || (writtenTop_ > minY_ && heldTop_.isNull()))
        throw AIError(kStripMessage);
    std::vector<Strip> sorted = strips_;
    std::stable_sort(sorted.begin(), sorted.end(), [](const Strip& a, const Strip& b) { return a.y < b.y; });
    const auto rowBytes = static_cast<std::size_t>(width_) * 4;
    for (const Strip& strip : sorted) {
        checkCancelled(stop);
        QImage rows;
        {
            QImageReader reader(QString::fromStdString(strip.url.string()), "png");
            rows = reader.read();
        }
        // Strips are copied row by row, as stored: their pixels are never resampled or converted
        // between colour spaces.
        if (rows.isNull() || rows.width() != width_ || rows.height() != strip.height) throw AIError(kStripMessage);
        rows = rows.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        if (rows.isNull()) throw AIError(kStripMessage);
        for (int y = 0; y < strip.height; ++y) {
            const int target = strip.y - minY_ + y;
            if (target < 0 || target >= height) continue;
            std::memcpy(output.scanLine(target), rows.constScanLine(y), rowBytes);
        }
    }
    // The held rows of the newest grabs, below and above the strips.
    for (const auto& [image, row, from, to] : {std::tuple(&held_, heldRow_, written_, maxY_), std::tuple(&heldTop_, 0, minY_, writtenTop_)}) {
        if (to <= from) continue;
        const QImage held = image->convertToFormat(QImage::Format_ARGB32_Premultiplied);
        if (held.isNull()) throw CaptureError(CaptureError::Kind::missingImage);
        for (int y = 0; y < to - from; ++y)
            std::memcpy(output.scanLine(from - minY_ + y), held.constScanLine(row + y), rowBytes);
    }
    if (output.isNull()) throw CaptureError(CaptureError::Kind::missingImage);
    return output;
}

std::vector<ScrollStitcher::Strip> ScrollStitcher::strips() const {
    std::lock_guard lock(mutex_);
    return strips_;
}
int ScrollStitcher::frames() const {
    std::lock_guard lock(mutex_);
    return frames_;
}
int ScrollStitcher::minY() const {
    std::lock_guard lock(mutex_);
    return minY_;
}
int ScrollStitcher::maxY() const {
    std::lock_guard lock(mutex_);
    return maxY_;
}
int ScrollStitcher::width() const {
    std::lock_guard lock(mutex_);
    return width_;
}
int ScrollStitcher::frameHeight() const {
    std::lock_guard lock(mutex_);
    return frameHeight_;
}
std::int64_t ScrollStitcher::diskBytes() const {
    std::lock_guard lock(mutex_);
    return diskBytes_ + heldBytes_ + heldTopBytes_;
}
bool ScrollStitcher::partial() const {
    std::lock_guard lock(mutex_);
    return partial_;
}
std::string ScrollStitcher::status() const {
    std::lock_guard lock(mutex_);
    return status_;
}

}  // namespace brevalto
