#include "Capture/ScrollPixelRows.h"

#include "Capture/ScrollFrameSignature.h"

#include <QColorSpace>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <tuple>
#include <utility>

namespace brevalto {

namespace {

// Grabs of the same 32-bit layout and colour space are compared as they are (their RGBA8 bytes
// are equal exactly when these are); others in RGBA8 sRGB.
bool compareAsTheyAre(const QImage& a, const QImage& b) {
    return a.format() == b.format() && a.colorSpace() == b.colorSpace() &&
           (a.format() == QImage::Format_RGB32 || a.format() == QImage::Format_ARGB32_Premultiplied);
}

QImage rgba(const QImage& image) {
    QImage converted = image;
    if (converted.colorSpace().isValid() && converted.colorSpace() != QColorSpace(QColorSpace::SRgb))
        converted.convertToColorSpace(QColorSpace(QColorSpace::SRgb));
    return converted.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
}

// Four words at a time in four independent lanes, so that the multiplications overlap.
std::uint64_t rowHash(const uchar* row, std::size_t bytes) {
    constexpr std::uint64_t kMultiplier = 0x9e3779b97f4a7c15ull;
    std::uint64_t lanes[4] = {0x243f6a8885a308d3ull, 0x13198a2e03707344ull, 0xa4093822299f31d0ull, 0x082efa98ec4e6c89ull};
    std::size_t i = 0;
    for (; i + 32 <= bytes; i += 32)
        for (int k = 0; k < 4; ++k) {
            std::uint64_t word;
            std::memcpy(&word, row + i + 8 * k, 8);
            lanes[k] = (lanes[k] ^ word) * kMultiplier;
            lanes[k] ^= lanes[k] >> 29;
        }
    std::uint64_t hash = bytes;
    for (const std::uint64_t lane : lanes) hash = ((hash ^ lane) * kMultiplier) ^ (hash >> 31);
    for (; i < bytes; ++i) hash = (hash ^ row[i]) * 0x100000001b3ull;
    return hash ^ (hash >> 29);
}

// The first column of the scroll-bar strip of a grab `width` pixels wide.
int scrollBarStrip(int width) {
    return (43 * width + ScrollFrameSignature::kColumns - 1) / ScrollFrameSignature::kColumns;
}

// The fewest compared rows that still bands may leave.
int minimumOverlap(int height) { return std::max(height / 5, 48); }

// The most columns of `width` read that still lines may take.
int maximumStillColumns(int width) { return width / 8; }

// The fewest compared rows for cells to be let differ: enough that lines alike but for a number,
// a line off, differ on more lines than there are cells.
int toleranceRows(int height) { return std::max(minimumOverlap(height), 4 * ScrollPixelRows::cellRows(height)); }

}  // namespace

// The bytes in which two rows of `bytes` bytes differ, from the first to past the last (equal
// where they do not): eight bytes at a time from either end, then the byte within the word.
std::pair<std::size_t, std::size_t> ScrollPixelRows::differingSpan(const uchar* p, const uchar* q, std::size_t bytes) {
    std::size_t a = 0, b = bytes;
    for (std::uint64_t x, y; a + 8 <= b; a += 8) {
        std::memcpy(&x, p + a, 8);
        std::memcpy(&y, q + a, 8);
        if (x != y) break;
    }
    while (a < b && p[a] == q[a]) ++a;
    for (std::uint64_t x, y; b >= a + 8; b -= 8) {
        std::memcpy(&x, p + b - 8, 8);
        std::memcpy(&y, q + b - 8, 8);
        if (x != y) break;
    }
    while (b > a && p[b - 1] == q[b - 1]) --b;
    return {a, b};
}

// Two rows' contents as one key.
std::uint64_t ScrollPixelRows::pairKey(std::int32_t previous, std::int32_t current) {
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(previous)) << 32 | static_cast<std::uint32_t>(current);
}

ScrollPixelRows::ScrollPixelRows(const QImage& previous, const QImage& current) : previous_(previous), current_(current) {}

bool ScrollPixelRows::prepare() {
    if (std::exchange(prepared_, true)) return comparable_;
    if (previous_.isNull() || current_.isNull() || previous_.size() != current_.size()) return false;
    if (!compareAsTheyAre(previous_, current_)) {
        previous_ = rgba(previous_);
        current_ = rgba(current_);
        if (previous_.isNull() || current_.isNull()) return false;
    }
    bytes_ = static_cast<std::size_t>(scrollBarStrip(current_.width())) * 4;
    maskStillLines();
    // The still bands: past the edge rows, the rows that are the same at the same place in both
    // grabs, from each edge inward.
    const int height = current_.height();
    stillTop_ = stillBottom_ = edgeRows(height);
    while (stillTop_ < height - stillBottom_ && sameRows({stillTop_, stillTop_, 1})) ++stillTop_;
    while (height - stillBottom_ > stillTop_ && sameRows({height - stillBottom_ - 1, height - stillBottom_ - 1, 1}))
        ++stillBottom_;
    comparable_ = true;
    return true;
}

void ScrollPixelRows::identify() {
    if (!previousIds_.empty()) return;
    const int height = current_.height();
    // The rows seen, by their hash in an open table at most a quarter full, each with its
    // number; rows of one hash are told apart on their bytes.
    std::size_t size = 64;
    while (size < 8 * static_cast<std::size_t>(height)) size *= 2;
    struct Seen {
        std::uint64_t hash = 0;
        const uchar* row = nullptr;
        std::int32_t id = 0;
    };
    std::vector<Seen> seen(size);
    std::int32_t next = 0;
    const auto number = [&](const uchar* row) {
        const std::uint64_t hash = rowHash(row, bytes_);
        for (std::size_t i = hash & (size - 1);; i = (i + 1) & (size - 1)) {
            Seen& s = seen[i];
            if (!s.row) {
                s = {hash, row, next};
                return next++;
            }
            if (s.hash == hash && std::memcmp(s.row, row, bytes_) == 0) return s.id;
        }
    };
    const auto numberRows = [&](const QImage& grab, std::vector<std::int32_t>& ids, std::vector<std::int32_t>& runs) {
        ids.resize(static_cast<std::size_t>(height));
        runs.resize(static_cast<std::size_t>(height));
        for (int y = 0; y < height; ++y) ids[static_cast<std::size_t>(y)] = number(grab.constScanLine(y));
        for (int y = height - 1; y >= 0; --y) {
            const auto i = static_cast<std::size_t>(y);
            runs[i] = y + 1 < height && ids[i + 1] == ids[i] ? runs[i + 1] + 1 : 1;
        }
    };
    numberRows(previous_, previousIds_, previousRuns_);
    numberRows(current_, currentIds_, currentRuns_);
}

// A line down the view that stands still while the content moves (a pane's border, a divider):
// a column the same at the same place in every row of both grabs, drawn as a line (it differs
// from a column beside it in nearly every row). Its pixels need not move with the content (a
// border coloured in parts, by the pane it belongs to), so they are set alike in both grabs and
// compare equal at every displacement. A column that content crosses, a blank one and a cursor
// that stays in place are no such line.
void ScrollPixelRows::maskStillLines() {
    const int width = static_cast<int>(bytes_ / 4), rows = current_.height(), full = current_.width();
    const auto line = [](const QImage& image, int y) { return reinterpret_cast<const std::uint32_t*>(image.constScanLine(y)); };
    // Row by row, each column still in both grabs so far and how often it differs from the
    // column to its left and to its right; a column is no longer read once it moved, or once it
    // has matched both neighbours in too many rows to be a line.
    std::vector<int> left(static_cast<std::size_t>(width)), right(static_cast<std::size_t>(width));
    std::vector<int> candidates(static_cast<std::size_t>(width));
    for (int x = 0; x < width; ++x) candidates[static_cast<std::size_t>(x)] = x;
    const int allowed = rows - (7 * rows + 7) / 8;  // rows a line may match a neighbour in
    for (int y = 0; y < rows && !candidates.empty(); ++y) {
        const std::uint32_t* p = line(previous_, y);
        const std::uint32_t* c = line(current_, y);
        std::size_t kept = 0;
        for (const int x : candidates) {
            if (p[x] != c[x]) continue;
            const auto i = static_cast<std::size_t>(x);
            left[i] += x > 0 && p[x] != p[x - 1];
            right[i] += x + 1 < full && p[x] != p[x + 1];
            if (y + 1 - std::max(left[i], right[i]) > allowed) continue;
            candidates[kept++] = x;
        }
        candidates.resize(kept);
    }
    for (const int x : candidates)
        if (8 * std::max(left[static_cast<std::size_t>(x)], right[static_cast<std::size_t>(x)]) >= 7 * rows)
            stillLines_.push_back(x);
    // What stands still is left out as long as enough is left to compare, as still bands are: a
    // line is drawn in a few columns whatever its font (with the blank columns beside it, which
    // differ from it in every row), and a view that did not move stands still in most of its.
    if (static_cast<int>(stillLines_.size()) > maximumStillColumns(width)) stillLines_.clear();
    for (QImage* image : {&previous_, &current_})
        for (int y = 0; y < rows && !stillLines_.empty(); ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(image->scanLine(y));
            for (const int x : stillLines_) row[x] = 0;
        }
}

ScrollPixelRows::Span ScrollPixelRows::span(int displacement, int top, int bottom) const {
    const int height = current_.height();
    const int first = std::max(top, top - displacement);
    const int end = std::min(height - bottom, height - bottom - displacement);
    return Span{first + displacement, first, std::max(end - first, 0), bottom, top};
}

// The rows compared at displacement d: current rows y with y and y + d both at least `top` rows
// below the top edge and `bottom` rows above the bottom one. Both still bands are left out, or
// the wider one alone, or the other, whichever first leaves enough rows; else the edge rows only.
ScrollPixelRows::Span ScrollPixelRows::compared(int displacement) const {
    const int height = current_.height(), edge = edgeRows(height);
    const bool topWider = stillTop_ >= stillBottom_;
    for (const Span& still : {span(displacement, stillTop_, stillBottom_),
                              topWider ? span(displacement, stillTop_, edge) : span(displacement, edge, stillBottom_),
                              topWider ? span(displacement, edge, stillBottom_) : span(displacement, stillTop_, edge)})
        if (still.count >= minimumOverlap(height)) return still;
    return span(displacement, edge, edge);
}

// Row by row on their bytes until the rows are numbered; then on the numbers, over every pair
// of runs of alike rows at once.
int ScrollPixelRows::stretch(const Span& span, int k, bool& same) const {
    const int p = span.previousRow + k, c = span.currentRow + k;
    if (previousIds_.empty()) {
        same = std::memcmp(previous_.constScanLine(p), current_.constScanLine(c), bytes_) == 0;
        return 1;
    }
    const auto i = static_cast<std::size_t>(p), j = static_cast<std::size_t>(c);
    same = previousIds_[i] == currentIds_[j];
    return std::min({previousRuns_[i], currentRuns_[j], span.count - k});
}

bool ScrollPixelRows::sameRows(const Span& span) const {
    bool same = true;
    for (int k = 0; k < span.count && same; k += stretch(span, k, same)) {}
    return same;
}

bool ScrollPixelRows::refusedBelowTop(const Span& span, int top, int zone, int cells) const {
    const int cell = cellRows(current_.height());
    int above = 0, first = -1;  // the runs begun below pair `top`; the first pair of the one under way
    bool same = false;
    for (int k = std::max(top, 0), n = 0; k < span.count; k += n) {
        n = stretch(span, k, same);
        if (same) {
            if (k + n > zone) return false;  // what follows may be a band
            first = -1;
            continue;
        }
        if (first < 0) {
            if (k >= zone) return false;
            first = k;
            if (k > top && ++above > cells) return true;  // at `top` a run may have begun above it
        }
        if (k + n - 1 - first >= cell) return true;
    }
    return false;
}

bool ScrollPixelRows::differences(const Span& span, int top, int zone, int cells, std::vector<Run>& runs, bool toBand) const {
    runs.clear();
    int above = 0;  // runs begun between the top zone and the zone
    const int cell = cellRows(current_.height());
    bool same = false;
    for (int k = 0, n = 0; k < span.count; k += n) {
        n = stretch(span, k, same);
        if (same) continue;
        const int last = k + n - 1;
        if (!runs.empty() && runs.back().last == k - 1) {
            runs.back().last = last;
        } else {
            runs.push_back({k, last});
            if (k >= top && k < zone && ++above > cells) return false;
            if (toBand && k >= zone) return true;  // nothing below a band's first run counts
        }
        // A run from the top zone on past it is no band there and may only be a cell.
        const int first = runs.back().first;
        if (first < zone && (first >= top || last >= top) && last - first >= cell) return false;
    }
    return true;
}

// The bytes in which the run's rows differ, as pairs of the last compared span: from the first to
// past the last; none (left past right) where they do not.
std::pair<std::size_t, std::size_t> ScrollPixelRows::differingBytes(const Run& run) const {
    const Span& s = lastSpan_;
    std::size_t left = bytes_, right = 0;
    for (int k = run.first; k <= run.last; ++k) {
        const auto [a, b] = rowDifference(s.previousRow + k, s.currentRow + k);
        if (a < b) left = std::min(left, a), right = std::max(right, b);
    }
    return {left, right};
}

// The bytes in which two rows differ, from the first to past the last (equal where they do not),
// once for each pair of contents.
std::pair<std::size_t, std::size_t> ScrollPixelRows::rowDifference(int previousRow, int currentRow) const {
    const auto measure = [&] { return differingSpan(previous_.constScanLine(previousRow), current_.constScanLine(currentRow), bytes_); };
    if (previousIds_.empty()) return measure();
    const auto key = pairKey(previousIds_[static_cast<std::size_t>(previousRow)], currentIds_[static_cast<std::size_t>(currentRow)]);
    const auto known = rowDifferences_.find(key);
    if (known != rowDifferences_.end()) return known->second;
    return rowDifferences_.emplace(key, measure()).first->second;
}

// Whether the rows fit with a band at the bottom and one at the top left out and up to two cells
// let differ between them.
const ScrollPixelRows::Fit& ScrollPixelRows::fit(int displacement) {
    const auto [it, fresh] = fits_.try_emplace(displacement);
    Fit& f = it->second;
    if (!fresh || !prepare()) return f;
    const Span base = compared(displacement);
    f.base = base;
    if (base.count <= 0) return f;
    if (sameRows(base)) return f.fits = true, f.recoloured = true, f;
    const int height = current_.height(), reach = bandRows(height);
    const int lowerOffset = base.currentRow + std::max(displacement, 0);  // pair k's lower row, less k
    const int upperOffset = base.currentRow + std::min(displacement, 0);  // and its upper row
    const int zone = std::max(height - reach - lowerOffset, 0);
    const int topZone = std::max(reach - upperOffset, 0);
    const auto bandFrom = [&](int pair) { return height - (lowerOffset + pair); };
    lastSpan_ = base;
    std::vector<Run> runs;
    if (refusedBelowTop(base, topZone, zone, 2) || !differences(base, topZone, zone, 2, runs, true)) return f;
    // The runs that begin in the zone go to the band, the others are cells: in the zone the older
    // grab may show a status line, which rows taken from it as a cell would put into the image.
    // The same holds upside down in the top zone (a title line), but for a cell whose rows the
    // older grab shows below its own top zone (a cursor on the top line): everything down to the
    // last run there that is no such cell goes to a band at the top. That run is looked for from
    // the bottom up, as far as more than two cells below it would not refuse the fit anyway.
    const auto band = std::find_if(runs.begin(), runs.end(), [&](const Run& r) { return r.first >= zone; });
    // A run there is a cell when it is a cursor's, or a line of text whose look changed
    // (restyledLine: a highlighted line that follows the cursor to the top), looked for only where
    // the rows fit with that run in the band.
    const auto topCells = [&](bool lines) {
        for (auto r = std::find_if(runs.begin(), band, [&](const Run& x) { return x.first >= topZone; });
             r != runs.begin() && band - r <= 2; --r)
            if (const Run& above = *(r - 1); base.previousRow + above.first < reach || !(lines ? cellOrLine(above) : cellSized(above)))
                return r;
        return runs.begin();
    };
    const auto fitsWith = [&](std::vector<Run>::iterator cells) {
        const int from = cells == runs.begin() ? 0 : (cells - 1)->last + 1;
        const int count = (band == runs.end() ? base.count : band->first) - from;
        // A cell right next to a band is a band's row past its reach, refused rather than taken,
        // unless it is a cursor's (cursorCell: a block or an outline) or a restyled line's.
        const auto bandsRow = [&](const Run& r) {
            return ((band != runs.end() && band->first - r.last <= cellRows(height)) ||
                    (cells != runs.begin() && r.first - from < cellRows(height))) &&
                   !cursorCell(r) && !restyled(r);
        };
        // Each cell is a cursor's or a line of text whose look changed (restyledLine). Where a band
        // at the bottom takes rows from an overlap the tolerance would have done for (a short view
        // whose status line lies in the overlap), or a still band does where the view moved (a
        // file's end over filler rows, alike in place and moved), the rest do as long as every
        // cell is a cursor's (the same shapes in other colours, or those shapes with an outline
        // drawn round them, which lines that differ by a number never show) and they span four of
        // its lines.
        const auto blocks = [&] {
            int tallest = 0;
            for (auto r = cells; r != band; ++r) tallest = std::max(tallest, r->last - r->first + 1);
            const int stillBelow = band == runs.end() && displacement != 0 ? std::max(base.bottom - edgeRows(height), 0) : 0;
            return (band != runs.end() || stillBelow > 0) && base.count - from + stillBelow >= toleranceRows(height) &&
                   count >= 4 * tallest &&
                   std::all_of(cells, band, [&](const Run& r) { return cellSized(r) && cursorCell(r); });
        };
        if (band - cells > 2 || count < minimumOverlap(height) ||
            (band != cells && count < toleranceRows(height) && !blocks()) ||
            !std::all_of(cells, band, [&](const Run& r) { return cellOrLine(r) && !bandsRow(r); }))
            return false;
        f.fits = true;
        f.band = band == runs.end() ? 0 : std::max(bandFrom(band->first), base.bottom);
        f.topBand = cells == runs.begin() ? 0 : std::max(upperOffset + from, base.top);
        f.cells.assign(cells, band);
        return true;
    };
    const auto cells = topCells(false);
    if (fitsWith(cells) && cells != runs.begin())
        if (const auto fewer = topCells(true); fewer != cells) fitsWith(fewer);
    return f;
}

bool ScrollPixelRows::recoloured(int displacement) {
    if (!fit(displacement).fits) return false;
    Fit& f = fits_.at(displacement);
    if (!f.recoloured) {
        lastSpan_ = f.base;
        f.recoloured = std::all_of(f.cells.begin(), f.cells.end(), [&](const Run& r) { return cursorCell(r) || restyled(r); });
    }
    return *f.recoloured;
}

// Where the rows do not fit, the band held back for what is stored: the runs of differing rows
// at the bottom, below a row that matches, as long as enough rows stay above them.
int ScrollPixelRows::unprovenBand(const Span& base, int displacement) const {
    const int height = current_.height();
    const int lowerOffset = base.currentRow + std::max(displacement, 0);
    const int zone = std::max(height - bandRows(height) - lowerOffset, 0);
    if (base.count <= zone) return 0;
    const Span bottom{base.previousRow + zone, base.currentRow + zone, base.count - zone, 0, 0};
    std::vector<Run> runs;
    differences(bottom, 0, 0, base.count, runs);
    const int count = runs.empty() ? 0 : zone + runs.front().first;
    return !runs.empty() && runs.front().first > 0 && count >= minimumOverlap(height) ? height - (lowerOffset + count) : 0;
}

bool ScrollPixelRows::matches(int displacement) {
    if (!prepare()) return false;
    const Span span = compared(displacement);
    return span.count > 0 && sameRows(span);
}

bool ScrollPixelRows::fits(int displacement) { return fit(displacement).fits; }

ScrollPixelRows::Rows ScrollPixelRows::comparedRows(int displacement) {
    const int height = current_.height(), edge = edgeRows(height);
    if (!prepare()) {  // grabs that cannot be compared: only the edge rows are left out
        const int first = std::max(edge, edge - displacement);
        return {first, std::max(first, std::min(height - edge, height - edge - displacement)), 0, edge, {}, edge};
    }
    const Fit& f = fit(displacement);
    Span span = compared(displacement);
    const int band = f.fits ? f.band : unprovenBand(span, displacement);
    if (band > span.bottom) span = this->span(displacement, span.top, band);
    if (f.fits && f.topBand > span.top) span = this->span(displacement, f.topBand, span.bottom);
    std::vector<Cell> cells;
    lastSpan_ = f.base;
    for (const Run& r : f.cells)
        cells.push_back({f.base.currentRow + r.first, f.base.currentRow + r.last + 1,
                         cellSized(r) ? plainInCurrent(r) : lineInCurrent(r)});
    return {span.currentRow, span.currentRow + span.count, span.bottom > edge ? span.bottom : 0, span.top, std::move(cells), span.bottom};
}

std::pair<int, int> ScrollPixelRows::comparedColumns() {
    prepare();
    return {0, scrollBarStrip(current_.width())};
}

const std::vector<int>& ScrollPixelRows::stillLines() {
    prepare();
    return stillLines_;
}

std::vector<int> ScrollPixelRows::matchingShifts(int shift, int limit) {
    std::vector<int> found;
    if (!prepare()) return found;
    identify();
    for (int d = -shift; d <= shift && static_cast<int>(found.size()) < limit; ++d)
        if (fits(d)) found.push_back(d);
    return found;
}

std::optional<int> ScrollPixelRows::onlyShift(int shift, int towards) {
    std::vector<int> found = matchingShifts(shift, 2);
    if (found.size() > 1) {
        // A page that repeats a block of lines fits the block's other showing too, the other
        // way along the page: a wheel step down the page is not answered by the view moving up.
        found = matchingShifts(shift, 2 * shift + 1);
        std::erase_if(found, [&](int d) { return d * towards < 0; });
    }
    if (found.size() > 1) {
        // Where the view repeats rows (a file's end over rows of one filler mark), shifts a line
        // apart fit alike, each with a cell where the cursor sits over a different row; the true
        // one alone shows the same shapes there, the cursor's colours aside.
        std::erase_if(found, [&](int d) { return !recoloured(d); });
        // Rows a line off may also pass as a band at an edge: the shift that leaves out the fewest
        // rows as changing bands.
        const auto bands = [&](int d) { return fit(d).band + fit(d).topBand; };
        if (!found.empty()) {
            const int fewest = bands(*std::min_element(found.begin(), found.end(), [&](int a, int b) { return bands(a) < bands(b); }));
            std::erase_if(found, [&](int d) { return bands(d) > fewest; });
        }
        // Where the rows that differ between those shifts lie only in the edge rows that the
        // comparison leaves out (the file's last line at the top of a view of filler rows, the
        // cursor on it), the one shift alone that those rows also fit at, the cursor's cell as
        // the comparison let it differ, is the true one.
        if (found.size() > 1) {
            std::vector<int> atEdge = found;
            std::erase_if(atEdge, [&](int d) { return !fitsAtEdge(d); });
            if (atEdge.size() == 1) found = atEdge;
        }
    }
    if (found.size() != 1) return std::nullopt;
    return found.front();
}

bool ScrollPixelRows::fitsAtEdge(int displacement) {
    const Fit& f = fit(displacement);
    const int height = current_.height(), edge = edgeRows(height);
    const Span& base = f.base;
    if (!f.fits || displacement == 0 || base.count <= 0) return false;
    // The edge that the older grab shows away from its own edges: the top for a shift down, the
    // bottom for one up. Only where nothing but the edge rows was left out there: rows left out
    // for a band contradict nothing.
    const bool down = displacement > 0;
    if (down ? base.top != edge || f.topBand > 0 : base.bottom != edge || f.band > 0) return true;
    // The edge rows with the cell of the fit that reaches them, as one span.
    Span rows{};
    if (down) {
        const int count = base.currentRow + (!f.cells.empty() && f.cells.front().first == 0 ? f.cells.front().last + 1 : 0);
        rows = Span{displacement, 0, count, 0, 0};
    } else {
        const int from = base.currentRow + (!f.cells.empty() && f.cells.back().last == base.count - 1 ? f.cells.back().first : base.count);
        rows = Span{from + displacement, from, height - from, 0, 0};
    }
    const Span saved = lastSpan_;
    lastSpan_ = rows;
    std::vector<Run> runs;
    const bool agrees = differences(rows, 0, rows.count, 1, runs) &&
                        std::all_of(runs.begin(), runs.end(), [&](const Run& r) { return (cellSized(r) && cursorCell(r)) || restyled(r); });
    lastSpan_ = saved;
    return agrees;
}

bool ScrollPixelRows::sameView() {
    if (!prepare()) return false;
    const int height = current_.height(), top = height / 10, end = 9 * height / 10;
    if (end <= top) return false;
    const Span middle{top, top, end - top, 0, 0};
    lastSpan_ = middle;
    std::vector<Run> runs;
    return differences(middle, 0, middle.count, 1, runs) && runs.size() <= 1 && (runs.empty() || cellSized(runs.front()));
}

}  // namespace brevalto
