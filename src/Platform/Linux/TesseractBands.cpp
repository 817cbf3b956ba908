#include "Platform/Linux/TesseractBands.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace brevalto::ocr {

int medianLineHeight(const std::vector<std::vector<QRect>>& blocks) {
    std::vector<int> heights;
    for (const auto& block : blocks)
        for (const QRect& line : block) heights.push_back(line.height());
    if (heights.empty()) return 0;
    std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
    return heights[heights.size() / 2];
}

bool joinBlocksSideBySide(std::vector<std::vector<QRect>>& blocks, int lineHeight) {
    // Boxes taller and wider than two lines outline pictures: a block that holds one is left as
    // the layout made it.
    const auto picture = [lineHeight](const QRect& box) {
        return box.height() > 2 * lineHeight && box.width() > 2 * lineHeight;
    };
    const auto outline = [&](const std::vector<QRect>& block) {
        QRect whole;
        for (const QRect& line : block) {
            if (picture(line)) return QRect();
            whole |= line;
        }
        return whole;
    };
    const auto sharedRows = [](const QRect& a, const QRect& b) {
        return std::min(a.bottom(), b.bottom()) - std::max(a.top(), b.top()) + 1;
    };
    bool joined = false;
    for (bool again = true; again;) {
        again = false;
        for (std::size_t a = 0; a < blocks.size() && !again; ++a) {
            for (std::size_t b = a + 1; b < blocks.size() && !again; ++b) {
                const QRect one = outline(blocks[a]), other = outline(blocks[b]);
                if (one.isEmpty() || other.isEmpty()) continue;
                const int gap = std::max(one.left(), other.left()) - std::min(one.right(), other.right()) - 1;
                const int shared = sharedRows(one, other);
                const bool beside = gap < lineHeight && shared * 2 >= std::min({lineHeight, one.height(), other.height()});
                // Or one close over the other, less than half a line apart (the bars of a line of
                // equals signs).
                const bool over = gap < 0 && shared > -lineHeight / 2;
                if (!beside && !over) continue;
                std::vector<QRect> lines = blocks[a];
                lines.insert(lines.end(), blocks[b].begin(), blocks[b].end());
                // A narrow line taller than two is a column read down: its part of each row goes
                // to the lines beside it.
                std::erase_if(lines, [&](const QRect& column) {
                    if (column.height() <= 2 * lineHeight) return false;
                    bool beside = false;
                    for (QRect& line : lines) {
                        if (line.height() > 2 * lineHeight || sharedRows(line, column) * 2 < line.height()) continue;
                        line.setLeft(std::min(line.left(), column.left()));
                        line.setRight(std::max(line.right(), column.right()));
                        beside = true;
                    }
                    return beside;
                });
                std::sort(lines.begin(), lines.end(), [](const QRect& x, const QRect& y) { return x.top() < y.top(); });
                std::vector<QRect> rows;
                for (const QRect& line : lines) {
                    if (!rows.empty() && sharedRows(rows.back(), line) * 2 >= std::min(rows.back().height(), line.height())) {
                        rows.back() |= line;
                    } else {
                        rows.push_back(line);
                    }
                }
                // In the place of the block of more lines (the layout puts a narrow column's
                // block before or after the text it belongs to).
                const std::size_t kept = blocks[a].size() >= blocks[b].size() ? a : b;
                blocks[kept] = std::move(rows);
                blocks.erase(blocks.begin() + std::ptrdiff_t(kept == a ? b : a));
                joined = again = true;
            }
        }
    }
    return joined;
}

std::vector<Band> textBands(const QImage& page, std::vector<std::vector<QRect>> blocks, int lineHeight,
                            int scale, int bandLines) {
    // Blocks beside one another are read as one (a page read whole keeps the engine's layout).
    const bool joined = bandLines > 0 && joinBlocksSideBySide(blocks, lineHeight);
    std::size_t lines = 0;
    for (const auto& block : blocks) lines += block.size();
    if (bandLines <= 0 || (lines <= std::size_t(bandLines) && !joined)) return {};
    const int margin = std::max(2, lineHeight);
    std::vector<Band> bands;
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        const auto& block = blocks[b];
        QRect whole;
        for (const QRect& line : block) whole |= line;
        const RowInk ink(page, whole.adjusted(0, -margin, 0, margin));
        // Cuts before the block's first line, between every run of `bandLines` lines, and after
        // its last line.
        std::vector<int> cuts;
        const int above = block.front().top();
        cuts.push_back(std::max(0, ink.cut(above - margin, above, above - margin / 2)));
        for (std::size_t next = bandLines; next < block.size(); next += bandLines) {
            const int end = block[next - 1].bottom() + 1, start = block[next].top();
            const int from = std::min(end, start), to = std::max(end, start);
            cuts.push_back(std::max(ink.cut(from, to, (from + to) / 2), cuts.back()));
        }
        const int below = block.back().bottom() + 1;
        cuts.push_back(std::clamp(ink.cut(below, below + margin, below + margin / 2), cuts.back(), page.height()));
        for (std::size_t first = 0, k = 0; first < block.size(); first += bandLines, ++k) {
            const std::size_t end = std::min(block.size(), first + bandLines);
            Band band;
            band.top = cuts[k];
            band.bottom = cuts[k + 1];
            QRect own;
            for (std::size_t i = first; i < end; ++i) {
                own |= block[i];
                // Lines that do not stand one under the other (a column of vertical writing)
                // cannot be cut into rows: such a page is read whole.
                const int middle = block[i].top() + block[i].height() / 2;
                if (middle < band.top || middle >= band.bottom) return {};
            }
            own.setTop(std::min(own.top(), band.top));
            own.setBottom(std::max(own.bottom(), band.bottom - 1));
            band.area = QRect(own.left() - margin, band.top - margin, own.width() + 2 * margin,
                              band.bottom - band.top + 2 * margin)
                            .intersected(page.rect());
            band.area.setLeft(band.area.left() / scale * scale);
            band.area.setTop(band.area.top() / scale * scale);
            for (std::size_t o = 0; o < blocks.size(); ++o) {
                if (o == b) continue;
                for (const QRect& line : blocks[o]) {
                    if (!line.intersects(band.area)) continue;
                    // Blocks that overlap would be read twice in part: such a page is read whole.
                    if (line.intersects(QRect(own.left(), band.top, own.width(), band.bottom - band.top))) return {};
                    band.blanked.push_back(line.intersected(band.area).translated(-band.area.topLeft()));
                }
            }
            bands.push_back(std::move(band));
        }
    }
    return bands;
}

QImage bandImage(const QImage& page, const Band& band) {
    QImage part = page.copy(band.area);
    const int top = band.top - band.area.top(), bottom = band.bottom - band.area.top();
    std::array<int, 256> shades{};
    for (int y = std::max(top, 0); y < std::min(bottom, part.height()); ++y) {
        const uchar* row = part.constScanLine(y);
        for (int x = 0; x < part.width(); ++x) ++shades[row[x]];
    }
    const auto background = uchar(std::max_element(shades.begin(), shades.end()) - shades.begin());
    for (int y = 0; y < part.height(); ++y)
        if (y < top || y >= bottom) std::memset(part.scanLine(y), background, std::size_t(part.width()));
    for (const QRect& other : band.blanked) {
        const QRect r = other.intersected(part.rect());
        for (int y = r.top(); y <= r.bottom(); ++y)
            std::memset(part.scanLine(y) + r.left(), background, std::size_t(r.width()));
    }
    return part;
}

}  // namespace brevalto::ocr
