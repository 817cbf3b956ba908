#include "Platform/Linux/TesseractMissedLines.h"

#include "Platform/Linux/TesseractBands.h"

#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>

#include <algorithm>
#include <set>
#include <utility>

namespace brevalto::ocr {

namespace {

// A line that only the layout at 1x finds is kept when the engine reads it with at least this
// confidence.
constexpr float kMissedLineConfidence = 0.5f;

// Whether the ink of `box` of the grey image at 1x is the same on every row and fills a third of
// a line's height or more: a shape (a block cursor, a bar), which the engine can read as a sign
// or two when the layout puts it in a block of text. Rows of the box without ink (the engine's
// box may reach past the shape) are left out; a box without any is judged whole.
bool solidShape(const QImage& grey, QRect box, int lineHeight) {
    box = box.intersected(grey.rect());
    const int right = std::min(box.right() + 1, grey.width() - 1);
    const auto steps = [&](int y, int x) {
        const uchar* row = grey.constScanLine(y);
        return std::abs(int(row[x]) - int(row[x - 1])) > 48;
    };
    const auto inked = [&](int y) {
        for (int x = std::max(1, box.left()); x <= right; ++x)
            if (steps(y, x)) return true;
        return false;
    };
    QRect ink = box;
    while (!ink.isEmpty() && !inked(ink.top())) ink.setTop(ink.top() + 1);
    while (!ink.isEmpty() && !inked(ink.bottom())) ink.setBottom(ink.bottom() - 1);
    if (!ink.isEmpty()) box = ink;
    if (box.height() < std::max(3, lineHeight / 3)) return false;
    for (int y = box.top() + 1; y <= box.bottom(); ++y)
        for (int x = std::max(1, box.left()); x <= right; ++x)
            if (steps(y, x) != steps(box.top(), x)) return false;
    return true;
}

// The engine can read the end of a row apart from its start (a few signs after a blank, in a
// block of their own or as a line of their own): parts of one row less than two lines' height
// apart (a blank or two of a fixed-width font) are one line, in the place of its first part.
void joinRows(std::vector<RecognizedLine>& lines, int lineHeight) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        for (std::size_t j = i + 1; j < lines.size();) {
            if (oneRow(lines[i], lines[j], 2 * lineHeight)) {
                lines[i] = joined(std::move(lines[i]), std::move(lines[j]));
                lines.erase(lines.begin() + std::ptrdiff_t(j));
                j = i + 1;
            } else {
                ++j;
            }
        }
    }
}

// A line read alone, put in reading order: after the last line above it in its column, else
// before the first one below it. Its column is its own extent joined with that of the blocks of
// the layout that stand over one another with it (`blocks`: their horizontal extents, those that
// overlap joined into one).
void insertInReadingOrder(std::vector<RecognizedLine>& lines, RecognizedLine found,
                          const std::vector<std::pair<int, int>>& blocks) {
    int left = found.box.left(), right = found.box.right();
    for (const auto& [from, to] : blocks) {
        if (to < found.box.left() || found.box.right() < from) continue;
        left = std::min(left, from);
        right = std::max(right, to);
    }
    const auto sharesColumns = [&](const RecognizedLine& other) {
        return other.box.left() <= right && left <= other.box.right();
    };
    auto at = std::find_if(lines.rbegin(), lines.rend(), [&](const RecognizedLine& other) {
                  return other.box.top() < found.box.top() && sharesColumns(other);
              }).base();
    if (at == lines.begin()) {
        at = std::find_if(lines.begin(), lines.end(), [&](const RecognizedLine& other) {
            return other.box.top() > found.box.top() && sharesColumns(other);
        });
    }
    lines.insert(at, std::move(found));
}

// Reads each of `parts` (rectangles of the area at 1x, each the rows of one text line and the
// columns of its ink) alone from the page as the engine reads it, its rows seen with a margin of
// plain background, and puts the lines found on its rows in reading order. False when the engine
// failed or was stopped.
bool readAlone(Engine& engine, const QImage& page, int scale, const std::vector<QRect>& parts,
               const std::vector<std::pair<int, int>>& blocks, int lineHeight, QPoint origin,
               tesseract::ETEXT_DESC& monitor,
               std::vector<RecognizedLine>& lines) {
    if (parts.empty()) return true;
    engine.SetPageSegMode(tesseract::PSM_SINGLE_BLOCK);
    for (const QRect& part : parts) {
        std::vector<RecognizedLine> read;
        if (!readPart(engine, page, scale, part, lineHeight, origin, monitor, read)) return false;
        for (RecognizedLine& found : read) {
            // Pictures and frames read alone come back as a few unsure characters.
            if (found.confidence < kMissedLineConfidence) continue;
            // A line that stands where one was read already is read twice.
            const bool twice = std::any_of(lines.begin(), lines.end(), [&found](const RecognizedLine& other) {
                const QRect common = other.box.intersected(found.box);
                return !common.isEmpty() && common.height() * 2 >= std::min(other.box.height(), found.box.height()) &&
                       common.width() * 2 >= std::min(other.box.width(), found.box.width());
            });
            if (twice) continue;
            // The rest of a line read in part (the engine's layout cut it short) joins it.
            const auto begun = std::find_if(lines.begin(), lines.end(), [&](const RecognizedLine& other) {
                return oneRow(other, found, 2 * lineHeight);
            });
            if (begun != lines.end()) {
                *begun = joined(std::move(*begun), std::move(found));
                continue;
            }
            insertInReadingOrder(lines, std::move(found), blocks);
        }
    }
    engine.SetPageSegMode(tesseract::PSM_AUTO);
    return true;
}

// The lines of the layout at 1x that the reading of the enlarged page left out (the layout of
// the enlarged page can take a line beside a dark area for part of a picture).
std::vector<QRect> missedLayoutLines(const std::vector<std::vector<QRect>>& layout, int lineHeight, QPoint origin,
                                     const std::vector<RecognizedLine>& lines) {
    std::vector<QRect> missed;
    for (const auto& block : layout)
        for (const QRect& line : block) {
            // Taller boxes outline pictures.
            if (line.height() > 3 * lineHeight) continue;
            // Read when lines read cover half its rows (a box of the layout can hold two lines
            // that touch).
            const QRect box = line.translated(origin);
            std::vector<char> covered(std::size_t(box.height()), 0);
            for (const RecognizedLine& other : lines) {
                const QRect common = other.box.intersected(box);
                for (int y = common.top(); !common.isEmpty() && y <= common.bottom(); ++y)
                    covered[std::size_t(y - box.top())] = 1;
            }
            if (std::count(covered.begin(), covered.end(), 1) * 2 < box.height()) missed.push_back(line);
        }
    return missed;
}

// The inked rows of the area at 1x that no line read accounts for. The engine's layout leaves out
// text it takes for something else: a line of dashes and capitals for a rule, a line of one brace
// for a speck. A run of rows holding more ink than the rows around it (a window's frame crosses
// every row), no taller than two lines, is one line of text; the columns of its ink that lie a
// line's height or more from every line read on those rows, unless their ink is the same on every
// row, are a part of it not read.
std::vector<QRect> unreadInkRows(const QImage& grey, int lineHeight, QPoint origin,
                                 const std::vector<RecognizedLine>& lines) {
    constexpr int kStep = 48;  // as RowInk counts
    const RowInk ink(grey, grey.rect());
    const int height = grey.height(), width = grey.width();
    // The ink of a row beyond the least of the rows around it.
    const int reach = 2 * lineHeight;
    std::vector<int> floor(std::size_t(height), 0);
    for (int y = 0; y < height; ++y) {
        int least = ink.at(y);
        for (int o = std::max(0, y - reach); o <= std::min(height - 1, y + reach); ++o) least = std::min(least, ink.at(o));
        floor[std::size_t(y)] = least;
    }
    const auto inked = [&](int y) { return y >= 0 && y < height && ink.at(y) > floor[std::size_t(y)]; };
    const auto stepAt = [&](int x, int y) {
        if (y < 0 || y >= height || x <= 0) return false;
        const uchar* row = grey.constScanLine(y);
        return std::abs(int(row[x]) - int(row[x - 1])) > kStep;
    };
    std::vector<QRect> unread;
    std::vector<char> columns(static_cast<std::size_t>(width));
    for (int top = 0; top < height;) {
        if (!inked(top)) {
            ++top;
            continue;
        }
        int bottom = top;
        while (inked(bottom)) ++bottom;
        const int rows = bottom - top;
        if (rows <= 2 * lineHeight) {
            // Columns with ink on the run's rows and none on the rows that bound it.
            for (int x = 0; x < width; ++x) {
                bool any = false;
                for (int y = top; y < bottom && !any; ++y) any = stepAt(x, y);
                columns[std::size_t(x)] = any && !stepAt(x, top - 1) && !stepAt(x, bottom);
            }
            for (const RecognizedLine& line : lines) {
                const QRect box = line.box.translated(-origin);
                const int common = std::min(box.bottom() + 1, bottom) - std::max(box.top(), top);
                if (common * 2 < std::min(rows, box.height())) continue;
                for (int x = std::max(0, box.left() - lineHeight); x <= std::min(width - 1, box.right() + lineHeight); ++x)
                    columns[std::size_t(x)] = 0;
            }
            // Runs of such columns, words a line's height apart or less taken together.
            for (int x = 0; x < width;) {
                if (!columns[std::size_t(x)]) {
                    ++x;
                    continue;
                }
                int right = x, gap = 0;
                for (int c = x + 1; c < width && gap <= lineHeight; ++c) {
                    if (columns[std::size_t(c)]) {
                        right = c;
                        gap = 0;
                    } else {
                        ++gap;
                    }
                }
                // Ink that is the same on every row (a block cursor, a bar) is a shape, not text.
                bool same = true;
                for (int y = top + 1; y < bottom && same; ++y)
                    for (int c = x; c <= right && same; ++c) same = stepAt(c, y) == stepAt(c, top);
                if (!same) unread.push_back(QRect(QPoint(x - 1, top), QPoint(right, bottom - 1)));
                x = right + 1;
            }
        }
        top = bottom;
    }
    return unread;
}

}  // namespace

bool oneRow(const RecognizedLine& a, const RecognizedLine& b, int gap) {
    const int shared = std::min(a.box.bottom(), b.box.bottom()) - std::max(a.box.top(), b.box.top()) + 1;
    const int apart = std::max(a.box.left(), b.box.left()) - std::min(a.box.right(), b.box.right()) - 1;
    return shared * 2 >= std::min(a.box.height(), b.box.height()) && apart < gap;
}

RecognizedLine joined(RecognizedLine a, RecognizedLine b) {
    if (b.box.left() < a.box.left()) std::swap(a, b);
    const std::size_t shift = a.text.size() + 1;
    a.text += ' ' + b.text;
    a.box |= b.box;
    a.confidence = std::min(a.confidence, b.confidence);
    for (RecognizedGlyph glyph : b.glyphs) {
        glyph.begin += shift;
        glyph.end += shift;
        a.glyphs.push_back(glyph);
    }
    return a;
}

bool readPart(Engine& engine, const QImage& page, int scale, const QRect& part, int lineHeight, QPoint origin,
              tesseract::ETEXT_DESC& monitor, std::vector<RecognizedLine>& found) {
    const int margin = std::max(2, lineHeight / 2);
    Band band;
    band.top = part.top() * scale;
    band.bottom = (part.bottom() + 1) * scale;
    const QRect around = part.adjusted(-margin, -margin, margin, margin);
    band.area = QRect(around.topLeft() * scale, around.size() * scale).intersected(page.rect());
    found.clear();
    if (band.area.isEmpty()) return true;
    setImage(engine, bandImage(page, band), scale);
    if (engine.Recognize(&monitor) != 0) return false;
    found = linesOf(engine, scale, origin + band.area.topLeft() / scale);
    // Parts of the lines above and below that reach into the margin.
    std::erase_if(found, [&](const RecognizedLine& line) {
        const int middle = line.box.center().y() - origin.y();
        return middle < part.top() || middle > part.bottom();
    });
    return true;
}

QRect withInkBeside(const QImage& grey, const std::vector<RecognizedLine>& lines, std::size_t index, QPoint origin) {
    QRect box = lines[index].box.translated(-origin).intersected(grey.rect());
    if (box.isEmpty()) return box;
    // The columns of the line's rows that other lines hold.
    std::vector<char> held(std::size_t(grey.width()), 0);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const QRect other = lines[i].box.translated(-origin).intersected(grey.rect());
        if (i == index || other.isEmpty() || other.top() > box.bottom() || other.bottom() < box.top()) continue;
        std::fill(held.begin() + other.left(), held.begin() + other.right() + 1, 1);
    }
    // A column shows ink where a row of the line steps plainly from its left neighbour's shade.
    const auto inked = [&](int x) {
        for (int y = box.top(); y <= box.bottom() && x > 0; ++y) {
            const uchar* row = grey.constScanLine(y);
            if (std::abs(int(row[x]) - int(row[x - 1])) > 48) return true;
        }
        return false;
    };
    const int gap = std::max(2, box.height() / 2);
    for (const int step : {-1, 1}) {
        int edge = step < 0 ? box.left() : box.right();
        for (int x = edge + step, blank = 0; x >= 0 && x < grey.width() && !held[std::size_t(x)] && blank <= gap;
             x += step) {
            if (inked(x)) {
                edge = x;
                blank = 0;
            } else {
                ++blank;
            }
        }
        if (step < 0) {
            box.setLeft(edge);
        } else {
            box.setRight(edge);
        }
    }
    return box;
}

bool readUnread(Engine& engine, const QImage& grey, const QImage& page, int scale,
                const std::vector<std::vector<QRect>>& layout, int lineHeight, QPoint origin,
                tesseract::ETEXT_DESC& monitor, std::vector<RecognizedLine>& lines) {
    std::erase_if(lines, [&](const RecognizedLine& line) {
        return solidShape(grey, line.box.translated(-origin), lineHeight);
    });
    joinRows(lines, lineHeight);
    std::vector<std::pair<int, int>> extents, blocks;
    std::vector<std::vector<QRect>> joined = layout;
    joinBlocksSideBySide(joined, lineHeight);
    for (const auto& block : joined) {
        QRect whole;
        for (const QRect& line : block) whole |= line;
        extents.emplace_back(whole.left() + origin.x(), whole.right() + origin.x());
    }
    std::sort(extents.begin(), extents.end());
    for (const auto& extent : extents) {
        if (!blocks.empty() && extent.first <= blocks.back().second) {
            blocks.back().second = std::max(blocks.back().second, extent.second);
        } else {
            blocks.push_back(extent);
        }
    }
    if (scale > 1 && !readAlone(engine, page, scale, missedLayoutLines(layout, lineHeight, origin, lines), blocks,
                                lineHeight, origin, monitor, lines)) {
        return false;
    }
    return readAlone(engine, page, scale, unreadInkRows(grey, lineHeight, origin, lines), blocks, lineHeight, origin,
                     monitor, lines);
}

void putInReadingOrder(std::vector<RecognizedLine>& lines) {
    const std::size_t n = lines.size();
    const auto overlap = [&](std::size_t a, std::size_t b) {
        return lines[a].box.left() <= lines[b].box.right() && lines[b].box.left() <= lines[a].box.right();
    };
    const auto sameRow = [&](std::size_t a, std::size_t b) {
        const QRect &x = lines[a].box, &y = lines[b].box;
        return (std::min(x.bottom(), y.bottom()) - std::max(x.top(), y.top()) + 1) * 2 >= std::min(x.height(), y.height());
    };
    const auto first = [&](std::size_t a, std::size_t b) {
        return sameRow(a, b) ? lines[a].box.left() < lines[b].box.left()
                             : lines[a].box.center().y() < lines[b].box.center().y();
    };
    // Columns: runs of lines whose extents overlap one another, one after the other.
    std::vector<std::size_t> byLeft(n), column(n);
    for (std::size_t i = 0; i < n; ++i) byLeft[i] = i;
    std::sort(byLeft.begin(), byLeft.end(), [&](std::size_t a, std::size_t b) { return lines[a].box.left() < lines[b].box.left(); });
    std::size_t columns = 0;
    for (std::size_t k = 0, right = 0; k < n; ++k) {
        const std::size_t i = byLeft[k];
        if (k > 0 && lines[i].box.left() > int(right)) ++columns;
        right = k == 0 ? std::size_t(std::max(0, lines[i].box.right()))
                       : std::max(right, std::size_t(std::max(0, lines[i].box.right())));
        column[i] = columns;
    }
    std::vector<std::vector<std::size_t>> members(n == 0 ? 0 : columns + 1);
    for (std::size_t i = 0; i < n; ++i) members[column[i]].push_back(i);
    // after[a]: the lines that come after line a; waiting[b]: the lines that come before b.
    std::vector<std::vector<std::size_t>> after(n);
    std::vector<std::size_t> waiting(n, 0);
    const auto edge = [&](std::size_t a, std::size_t b) {
        after[a].push_back(b);
        ++waiting[b];
    };
    for (std::vector<std::size_t>& lined : members) {
        // A column with lines beside one another on three rows or more holds columns of its own (a
        // table, columns under a heading across them): there only lines that share columns are
        // ordered by rows. Lines on one row overlap in their rows: counted going down, each beside
        // the lines still open above it.
        std::sort(lined.begin(), lined.end(), [&](std::size_t a, std::size_t b) {
            return std::pair(lines[a].box.top(), a) < std::pair(lines[b].box.top(), b);
        });
        int beside = 0;
        std::vector<std::size_t> open;
        for (std::size_t k = 0; k < lined.size() && beside < 3; ++k) {
            const std::size_t b = lined[k];
            std::erase_if(open, [&](std::size_t a) { return lines[a].box.bottom() < lines[b].box.top(); });
            for (const std::size_t a : open) beside += !overlap(a, b) && sameRow(a, b);
            open.push_back(b);
        }
        if (beside >= 3) {
            for (const std::size_t a : lined)
                for (const std::size_t b : lined)
                    if (a != b && overlap(a, b) && first(a, b)) edge(a, b);
            continue;
        }
        // Otherwise the column is read row by row, each row from the left: one chain.
        std::sort(lined.begin(), lined.end(), [&](std::size_t a, std::size_t b) {
            return std::pair(lines[a].box.center().y(), a) < std::pair(lines[b].box.center().y(), b);
        });
        for (std::size_t start = 0; start < lined.size();) {
            std::size_t end = start + 1;
            while (end < lined.size() && sameRow(lined[start], lined[end])) ++end;
            std::sort(lined.begin() + std::ptrdiff_t(start), lined.begin() + std::ptrdiff_t(end), [&](std::size_t a, std::size_t b) {
                return std::pair(lines[a].box.left(), a) < std::pair(lines[b].box.left(), b);
            });
            start = end;
        }
        for (std::size_t k = 1; k < lined.size(); ++k) edge(lined[k - 1], lined[k]);
    }
    // Each time the first line, in the order read, that no line before it still waits for.
    std::set<std::size_t> ready;
    for (std::size_t i = 0; i < n; ++i)
        if (waiting[i] == 0) ready.insert(i);
    std::vector<RecognizedLine> ordered;
    ordered.reserve(n);
    while (!ready.empty()) {
        const std::size_t next = *ready.begin();
        ready.erase(ready.begin());
        ordered.push_back(std::move(lines[next]));
        for (const std::size_t b : after[next])
            if (--waiting[b] == 0) ready.insert(b);
    }
    // Lines on one row that overlap are one line (the joining of rows leaves none); were there a
    // cycle, the lines in it keep the order read.
    for (std::size_t i = 0; i < n && ordered.size() < n; ++i)
        if (waiting[i] > 0) ordered.push_back(std::move(lines[i]));
    lines = std::move(ordered);
}

}  // namespace brevalto::ocr
