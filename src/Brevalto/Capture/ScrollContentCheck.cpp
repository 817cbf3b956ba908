#include "Capture/ScrollContentCheck.h"

#include <algorithm>
#include <cstdint>

namespace brevalto {

ScrollContentCheck::ScrollContentCheck(const QImage& grab, int top, const ScrollPixelRows::Rows& rows, ScrollPixelRows& pixels,
                                       bool proven)
    : grab_(grab), top_(top), contentTop_(rows.top), contentBottom_(rows.bottom), cells_(rows.cells) {
    if (!proven) {
        const int reach = ScrollPixelRows::bandRows(grab.height());
        contentTop_ = std::max(contentTop_, reach), contentBottom_ = std::max(contentBottom_, reach);
    }
    std::tie(from_, to_) = pixels.comparedColumns();
    compared_.assign(static_cast<std::size_t>(std::max(to_, 0)), true);
    for (const int x : pixels.stillLines())
        if (x >= 0 && x < to_) compared_[static_cast<std::size_t>(x)] = false;
}

ScrollContentCheck::Source ScrollContentCheck::checked(int first, int end, Source source, bool firstSeen, bool endSeen) {
    std::vector<bool> taken(static_cast<std::size_t>(std::max(end - first, 0)), false);
    scan(first, end, source, firstSeen, endSeen, [&](int from, int to, Found found) {
        torn_ = torn_ || found == Found::torn;
        for (int y = from; y < to; ++y) taken[static_cast<std::size_t>(y - first)] = true;
        taken_ += to - from;
    });
    return [this, first, taken = std::move(taken), source = std::move(source)](int y) -> std::pair<const QImage*, int> {
        if (y >= first && y - first < static_cast<int>(taken.size()) && taken[static_cast<std::size_t>(y - first)])
            return {&grab_, y - top_};
        return source(y);
    };
}

bool ScrollContentCheck::agrees(const QImage& rows, int from, int first, int end) const {
    bool agreed = true;
    scan(first, end, [&](int y) { return std::pair(&rows, y - from); }, false, false, [&](int, int, Found) { agreed = false; });
    return agreed;
}

void ScrollContentCheck::scan(int first, int end, const Source& source, bool firstSeen, bool endSeen,
                              const std::function<void(int, int, Found)>& found) const {
    const int h = grab_.height(), cellRows = ScrollPixelRows::cellRows(h), cellPixels = ScrollPixelRows::cellPixels(grab_.width());
    const int contentFirst = top_ + contentTop_, contentEnd = top_ + h - contentBottom_;
    const int from = std::max(first, contentFirst), to = std::min(end, contentEnd);
    // Whether a run that begins at `from` (or ends at `to`) may go on past it unseen.
    const bool openAbove = !(from == first && firstSeen && first > contentFirst);
    const bool openBelow = !(to == end && endSeen && end < contentEnd);
    struct Run {
        int first, past, left, right;
    };
    std::vector<Run> cells;
    int runFirst = -1, runLeft = 0, runRight = 0;
    const auto contradicted = [&](int runStart, int past) {
        found(runStart, past, (runStart == from && openAbove) || (past == to && openBelow) ? Found::torn : Found::contradiction);
    };
    const auto close = [&](int past) {
        const int height = past - runFirst;
        if (runFirst >= 0 && height > 2) {
            const bool wide = runRight - runLeft > cellPixels;
            if ((height >= cellRows || wide) && !(height <= cellRows && restyled(runFirst, past, source)))
                contradicted(runFirst, past);
            else if (height < cellRows && !wide)
                cells.push_back({runFirst, past, runLeft, runRight});
        }
        runFirst = -1;
    };
    for (int y = from; y < to; ++y) {
        const auto [image, row] = source(y);
        const auto [left, right] = image == &grab_ || inCell(y) ? std::pair(0, 0) : differing(*image, row, y - top_);
        if (left >= right) {
            close(y);
            continue;
        }
        if (runFirst < 0) runFirst = y, runLeft = left, runRight = right;
        runLeft = std::min(runLeft, left), runRight = std::max(runRight, right);
    }
    close(std::max(to, from));
    for (const Run& cell : cells)
        if (cells.size() > 2) contradicted(cell.first, cell.past);
        else if (blockWhereGrabIsPlain(cell.first, cell.past, cell.left, cell.right, source))
            found(cell.first, cell.past, Found::plainCell);
}

bool ScrollContentCheck::restyled(int first, int past, const Source& source) const {
    if (grab_.depth() != 32) return false;
    std::vector<QImage> converted(static_cast<std::size_t>(past - first));
    ScrollPixelRows::RowPairs rows;
    for (int y = first; y < past; ++y) {
        const auto* q = reinterpret_cast<const std::uint32_t*>(grab_.constScanLine(y - top_));
        const auto [image, row] = source(y);
        if (image == &grab_ || inCell(y)) {
            rows.emplace_back(q, q);
            continue;
        }
        const std::uint32_t* p = rowAsGrab(*image, row, converted[static_cast<std::size_t>(y - first)]);
        if (!p) return false;
        rows.emplace_back(p, q);
    }
    return ScrollPixelRows::restyledLine(rows, to_, ScrollPixelRows::cellPixels(grab_.width()), &compared_);
}

bool ScrollContentCheck::blockWhereGrabIsPlain(int first, int past, int left, int right, const Source& source) const {
    // Whether the colour most of the run's columns show is the one most of the rows' other compared columns show.
    const auto plain = [&](const std::function<const std::uint32_t*(int y)>& rowAt) {
        std::vector<std::pair<std::uint32_t, int>> inside, outside;
        const auto count = [](std::vector<std::pair<std::uint32_t, int>>& counts, std::uint32_t colour) {
            const auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == colour; });
            if (it != counts.end()) ++it->second;
            else if (counts.size() < 64) counts.emplace_back(colour, 1);
        };
        for (int y = first; y < past; ++y) {
            const std::uint32_t* row = rowAt(y);
            if (!row) return false;
            for (int x = from_; x < to_; ++x)
                if (compared_[static_cast<std::size_t>(x)]) count(x >= left && x < right ? inside : outside, row[x]);
        }
        const auto most = [](const auto& counts) {
            return std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
        };
        return !inside.empty() && !outside.empty() && most(inside)->first == most(outside)->first;
    };
    std::vector<QImage> converted(static_cast<std::size_t>(past - first));
    const bool grabPlain = plain([&](int y) { return reinterpret_cast<const std::uint32_t*>(grab_.constScanLine(y - top_)); });
    return grabPlain && !plain([&](int y) {
        const auto [image, row] = source(y);
        return rowAsGrab(*image, row, converted[static_cast<std::size_t>(y - first)]);
    });
}

bool ScrollContentCheck::inCell(int y) const {
    return std::any_of(cells_.begin(), cells_.end(), [&](const auto& c) { return !c.current && y >= top_ + c.first && y < top_ + c.end; });
}

const std::uint32_t* ScrollContentCheck::rowAsGrab(const QImage& image, int row, QImage& converted) const {
    if (grab_.depth() != 32 || row < 0 || row >= image.height() || image.width() != grab_.width()) return nullptr;
    if (image.format() == grab_.format() && image.depth() == 32)
        return reinterpret_cast<const std::uint32_t*>(image.constScanLine(row));
    converted = image.copy(0, row, image.width(), 1).convertToFormat(grab_.format());
    return converted.isNull() ? nullptr : reinterpret_cast<const std::uint32_t*>(converted.constScanLine(0));
}

std::pair<int, int> ScrollContentCheck::differing(const QImage& image, int row, int r) const {
    QImage converted;
    const std::uint32_t* p = rowAsGrab(image, row, converted);
    if (!p) return {0, 0};
    const auto* q = reinterpret_cast<const std::uint32_t*>(grab_.constScanLine(r));
    const auto same = [&](int x) { return p[x] == q[x] || !compared_[static_cast<std::size_t>(x)]; };
    int left = from_, right = to_;
    while (left < right && same(left)) ++left;
    while (right > left && same(right - 1)) --right;
    return {left, right};
}

}  // namespace brevalto
