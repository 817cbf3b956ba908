// The cells in which two grabs of a view may differ and still show the same page: a cursor's
// block, a line of text in another look, and a block cursor that moved alone.
#include "Capture/ScrollPixelRows.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <tuple>

namespace brevalto {

namespace {

// The colour most of a row's pixels show, counted by runs of one colour among the first 32
// colours met; `counted` says which columns count.
template <typename Counted>
std::uint32_t mostColour(const std::uint32_t* row, int width, Counted counted) {
    std::array<std::pair<std::uint32_t, int>, 32> counts{};
    std::size_t seen = 0;
    for (int x = 0, next = 0; x < width; x = next) {
        next = x + 1;
        if (!counted(x)) continue;
        const std::uint32_t colour = row[x];
        while (next < width && row[next] == colour && counted(next)) ++next;
        auto it = std::find_if(counts.begin(), counts.begin() + static_cast<std::ptrdiff_t>(seen),
                               [&](const auto& c) { return c.first == colour; });
        if (it == counts.begin() + static_cast<std::ptrdiff_t>(seen)) {
            if (seen == counts.size()) continue;
            *it = {colour, 0};
            ++seen;
        }
        it->second += next - x;
    }
    const auto most = std::max_element(counts.begin(), counts.begin() + static_cast<std::ptrdiff_t>(seen),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    return seen ? most->first : 0;
}

}  // namespace

bool ScrollPixelRows::restyledLine(const RowPairs& rows, int width, int cell, const std::vector<bool>* compared,
                                   const std::function<std::pair<std::uint32_t, std::uint32_t>(std::size_t)>& colours) {
    const auto counted = [&](int x) {
        return !compared || (static_cast<std::size_t>(x) < compared->size() && (*compared)[static_cast<std::size_t>(x)]);
    };
    // Each pair's ink, the pixels other than each row's most colour, and the columns, first to
    // past the last, where the two rows' ink differs.
    struct Inked {
        const std::uint32_t *previous, *current;
        std::uint32_t previousColour, currentColour;
        int left, right;
    };
    std::vector<Inked> differing;
    int wide = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto [p, q] = rows[i];
        Inked r{p, q, 0, 0, 0, width};
        std::tie(r.previousColour, r.currentColour) =
            colours ? colours(i) : std::pair(mostColour(p, width, counted), mostColour(q, width, counted));
        // Where the rows show one look, the columns in which their pixels differ (a glyph in
        // another colour is another glyph there); else those in which their ink does.
        const auto differs = [&](int x) {
            return counted(x) && (r.previousColour == r.currentColour ? p[x] != q[x]
                                                                      : (p[x] != r.previousColour) != (q[x] != r.currentColour));
        };
        if (r.previousColour == r.currentColour) {
            const auto [a, b] = differingSpan(reinterpret_cast<const uchar*>(p), reinterpret_cast<const uchar*>(q), std::size_t(width) * 4);
            r.left = static_cast<int>(a / 4), r.right = static_cast<int>((b + 3) / 4);
        }
        while (r.left < r.right && !differs(r.left)) ++r.left;
        while (r.right > r.left && !differs(r.right - 1)) --r.right;
        if (r.right <= r.left) continue;
        if (r.right - r.left > cell && ++wide > 2) return false;  // other text, or more than an underline
        differing.push_back(r);
    }
    // The cursor's box: the columns in which the pairs differ that differ within a cell, those of
    // one look in both grabs where there are such (an underline's row aside).
    const bool sameLook = std::any_of(differing.begin(), differing.end(), [&](const Inked& r) {
        return r.previousColour == r.currentColour && r.right - r.left <= cell;
    });
    int boxLeft = width, boxRight = 0;
    for (const Inked& r : differing)
        if (r.right - r.left <= cell && (!sameLook || r.previousColour == r.currentColour))
            boxLeft = std::min(boxLeft, r.left), boxRight = std::max(boxRight, r.right);
    if (boxRight - boxLeft > cell) return false;
    // In the box each grab's ink is what differs from the colour most of the box shows (a block
    // cursor draws the glyph in the cell's background, over its own colour): each pair there shows
    // the same ink or the same ink the other way round. At most two pairs differ beyond the box:
    // an underline, the other row's descenders beneath it.
    const auto boxColour = [&](bool previous) {
        std::vector<std::pair<std::uint32_t, int>> counts;
        for (const Inked& r : differing)
            for (int x = boxLeft; x < boxRight; ++x) {
                const std::uint32_t colour = previous ? r.previous[x] : r.current[x];
                const auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == colour; });
                if (it != counts.end()) ++it->second;
                else counts.emplace_back(colour, 1);
            }
        const auto most = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
        return most == counts.end() ? 0u : most->first;
    };
    const std::uint32_t previousBox = boxColour(true), currentBox = boxColour(false);
    int lines = 0;
    for (const Inked& r : differing) {
        if (r.left < boxLeft || r.right > boxRight) {
            if (++lines > 2) return false;
            continue;
        }
        int same = 0, other = 0;
        for (int x = boxLeft; x < boxRight; ++x)
            if (counted(x)) ((r.previous[x] != previousBox) == (r.current[x] != currentBox) ? same : other)++;
        if (same && other) return false;
    }
    return true;
}

bool ScrollPixelRows::restyled(const Run& run) const {
    if (run.last - run.first >= cellRows(current_.height())) return false;
    const Span& s = lastSpan_;
    RowPairs& rows = rowPairs_;
    rows.clear();
    const int width = static_cast<int>(bytes_ / 4);
    for (int k = run.first; k <= run.last; ++k)
        rows.emplace_back(reinterpret_cast<const std::uint32_t*>(previous_.constScanLine(s.previousRow + k)),
                          reinterpret_cast<const std::uint32_t*>(current_.constScanLine(s.currentRow + k)));
    // Each row's most colour once for each content, as the rows are read.
    const auto colour = [&](const std::uint32_t* row, int y, const std::vector<std::int32_t>& ids) {
        if (ids.empty()) return mostColour(row, width, [](int) { return true; });
        const auto id = static_cast<std::size_t>(ids[static_cast<std::size_t>(y)]);
        if (rowColours_.size() <= id) rowColours_.resize(2 * static_cast<std::size_t>(current_.height()));
        auto& [known, colour] = rowColours_[id];
        if (!known) known = true, colour = mostColour(row, width, [](int) { return true; });
        return colour;
    };
    return restyledLine(rows, width, cellPixels(current_.width()), nullptr, [&](std::size_t i) {
        const int k = run.first + static_cast<int>(i);
        return std::pair(colour(rows[i].first, s.previousRow + k, previousIds_), colour(rows[i].second, s.currentRow + k, currentIds_));
    });
}

bool ScrollPixelRows::cellSized(const Run& run) const {
    if (run.last - run.first >= cellRows(current_.height())) return false;
    const auto [left, right] = differingBytes(run);
    return right <= left || right - left <= static_cast<std::size_t>(cellPixels(current_.width())) * 4;
}

// The colours of the run's differing bytes, over its rows, as pairs (previous, current) where
// each colour of one grab stands for one colour of the other, both ways: the same shapes in other
// colours, as where a block cursor inverts a cell or leaves it. None when other glyphs, or a glyph
// over a blank cell, break the pairing.
std::optional<ScrollPixelRows::Colours> ScrollPixelRows::recolouring(const Run& run) const {
    const Span& s = lastSpan_;
    // Once for each run of pairs of contents.
    std::vector<std::uint64_t> key;
    if (!previousIds_.empty()) {
        for (int k = run.first; k <= run.last; ++k)
            key.push_back(pairKey(previousIds_[static_cast<std::size_t>(s.previousRow + k)],
                                  currentIds_[static_cast<std::size_t>(s.currentRow + k)]));
        if (const auto known = recolourings_.find(key); known != recolourings_.end()) return known->second;
    }
    auto [left, right] = differingBytes(run);  // whole pixels
    left -= left % 4;
    right = std::min((right + 3) / 4 * 4, bytes_);
    Colours pairs;
    for (int k = run.first; k <= run.last; ++k) {
        const uchar* p = previous_.constScanLine(s.previousRow + k);
        const uchar* q = current_.constScanLine(s.currentRow + k);
        for (std::size_t i = left; i < right; i += 4) {
            std::uint32_t a, b;
            std::memcpy(&a, p + i, 4);
            std::memcpy(&b, q + i, 4);
            if (std::find(pairs.begin(), pairs.end(), std::pair(a, b)) != pairs.end()) continue;
            if (pairs.size() >= 64 ||
                std::any_of(pairs.begin(), pairs.end(), [&](const auto& x) { return x.first == a || x.second == b; })) {
                if (!key.empty()) recolourings_.emplace(std::move(key), std::nullopt);
                return std::nullopt;
            }
            pairs.emplace_back(a, b);
        }
    }
    if (!key.empty()) recolourings_.emplace(std::move(key), pairs);
    return pairs;
}

bool ScrollPixelRows::outlined(const Run& run, bool* inPrevious, std::uint32_t* colour) const {
    const Span& s = lastSpan_;
    const auto [leftByte, rightByte] = differingBytes(run);
    if (rightByte <= leftByte) return false;
    const int left = static_cast<int>(leftByte / 4), right = static_cast<int>((rightByte + 3) / 4);
    const auto pixel = [](const QImage& grab, int y, int x) { return reinterpret_cast<const std::uint32_t*>(grab.constScanLine(y))[x]; };
    for (const bool previous : {true, false}) {
        const QImage& grab = previous ? previous_ : current_;
        const int from = previous ? s.previousRow : s.currentRow;
        // Drawn over the page: not in the colour most of its rows show (a blank cell's).
        const std::uint32_t drawn = pixel(grab, from + run.first, left);
        const auto row = reinterpret_cast<const std::uint32_t*>(grab.constScanLine(from + (run.first + run.last) / 2));
        if (drawn == mostColour(row, static_cast<int>(bytes_ / 4), [](int) { return true; })) continue;
        const auto whole = [&](int k, int step) {
            for (int x = left; x < right; x += step)
                if (pixel(grab, from + k, x) != drawn) return false;
            return true;
        };
        // The outline's top and bottom rows, but where the compared rows cut the box off; its
        // left and right columns on every row.
        const bool top = whole(run.first, 1), bottom = whole(run.last, 1);
        if ((!top && run.first > 0) || (!bottom && run.last < s.count - 1)) continue;
        bool sides = true;
        for (int k = run.first; k <= run.last && sides; ++k) sides = whole(k, std::max(right - left - 1, 1));
        if (!sides) continue;
        // Every pixel inside the outline is the same in both grabs.
        bool inside = true;
        for (int k = run.first + top; k <= run.last - bottom && inside; ++k)
            for (int x = left + 1; x < right - 1 && inside; ++x)
                inside = pixel(previous_, s.previousRow + k, x) == pixel(current_, s.currentRow + k, x);
        if (!inside) continue;
        if (inPrevious) *inPrevious = previous;
        if (colour) *colour = drawn;
        return true;
    }
    return false;
}

// Whether the current grab shows the run's differing bytes in the colour its rows show around
// them, and the previous one does not: a block the previous grab shows over the page (a cursor
// that left) rather than one the current grab shows.
bool ScrollPixelRows::plainInCurrent(const Run& run) const {
    if (bool inPrevious = false; outlined(run, &inPrevious)) return inPrevious;
    const Span& s = lastSpan_;
    auto [left, right] = differingBytes(run);
    left -= left % 4;
    right = std::min((right + 3) / 4 * 4, bytes_);
    if (right <= left) return false;
    // Whether the colour most of the run's differing bytes show is the one most of its other bytes show.
    const auto plain = [&](const QImage& grab, int from) {
        std::vector<std::pair<std::uint32_t, int>> inside, outside;
        const auto count = [](std::vector<std::pair<std::uint32_t, int>>& counts, std::uint32_t colour) {
            const auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == colour; });
            if (it != counts.end()) ++it->second;
            else if (counts.size() < 64) counts.emplace_back(colour, 1);
        };
        for (int k = run.first; k <= run.last; ++k) {
            const uchar* row = grab.constScanLine(from + k);
            for (std::size_t i = 0; i + 4 <= bytes_; i += 4) {
                std::uint32_t colour;
                std::memcpy(&colour, row + i, 4);
                count(i >= left && i < right ? inside : outside, colour);
            }
        }
        const auto most = [](const auto& counts) {
            return std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
        };
        return !inside.empty() && !outside.empty() && most(inside)->first == most(outside)->first;
    };
    return plain(current_, s.currentRow) && !plain(previous_, s.previousRow);
}

// Whether the current grab shows the run's line in the page's look at least as often as the
// previous one: the rows whose most colour is not that of the row next to the run, which both
// grabs show alike, are the highlighted or underlined ones.
bool ScrollPixelRows::lineInCurrent(const Run& run) const {
    const Span& s = lastSpan_;
    const int width = static_cast<int>(bytes_ / 4);
    const auto all = [](int) { return true; };
    const auto row = [](const QImage& grab, int y) { return reinterpret_cast<const std::uint32_t*>(grab.constScanLine(y)); };
    const int beside = run.first > 0 ? run.first - 1 : run.last + 1;
    if (beside >= s.count) return true;
    const std::uint32_t page = mostColour(row(current_, s.currentRow + beside), width, all);
    int previousOff = 0, currentOff = 0;
    for (int k = run.first; k <= run.last; ++k) {
        previousOff += mostColour(row(previous_, s.previousRow + k), width, all) != page;
        currentOff += mostColour(row(current_, s.currentRow + k), width, all) != page;
    }
    return currentOff <= previousOff;
}

int ScrollPixelRows::movedCursor(std::vector<Cell>* cells) {
    if (!prepare()) return 0;
    const int height = current_.height(), edge = edgeRows(height), reach = bandRows(height);
    const Span whole{edge, edge, height - 2 * edge, 0, 0};
    lastSpan_ = whole;
    std::vector<Run> runs;
    differences(whole, 0, 0, 0, runs);
    std::vector<Colours> cursors;
    std::vector<std::pair<bool, std::uint32_t>> outlines;  // where the previous grab shows one; its colour
    std::vector<Cell> found;
    int cell = 0;
    for (const Run& run : runs) {
        if (cursors.size() + outlines.size() > 2) return 0;
        if (cellSized(run)) {
            bool inPrevious = false;
            std::uint32_t colour = 0;
            auto colours = recolouring(run);
            const bool outline = !colours && outlined(run, &inPrevious, &colour);
            if (colours) cursors.push_back(std::move(*colours));
            if (outline) outlines.emplace_back(inPrevious, colour);
            if (colours || outline) {
                if (cells) found.push_back({edge + run.first, edge + run.last + 1, plainInCurrent(run)});
                cell = std::max(cell, run.last - run.first + 1);
                continue;
            }
        }
        // Other changes only in the bands' reach at either edge (a title line, a ruler).
        if (edge + run.first >= reach && edge + run.last < height - reach) return 0;
    }
    if (outlines.size() == 2 && cursors.empty()) {
        // An outline left one cell and came to the other, in the same colour.
        const bool moved = outlines[0].first != outlines[1].first && outlines[0].second == outlines[1].second;
        if (moved && cells) *cells = std::move(found);
        return moved ? height / cell : 0;
    }
    if (cursors.size() != 2) return 0;
    // Where it left, the cursor's colours go back to the cell's own; where it came, the other
    // way round: one cell's pairs, turned round, agree with the other's on a colour they share
    // and on every one.
    bool shared = false;
    for (const auto& [from, to] : cursors[0])
        for (const auto& [back, forth] : cursors[1]) {
            if ((from == forth) != (to == back)) return 0;
            shared = shared || from == forth;
        }
    if (shared && cells) *cells = std::move(found);
    return shared ? height / cell : 0;
}

}  // namespace brevalto
