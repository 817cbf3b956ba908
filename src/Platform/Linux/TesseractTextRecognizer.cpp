#include "Platform/Linux/TesseractTextRecognizer.h"

#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <QCoreApplication>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <array>
#include <atomic>
#include <dlfcn.h>
#include <malloc.h>
#include <cstdlib>
#include <cstring>
#include <list>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

namespace brevalto {

namespace {

// Text lines whose boxes are lower than this many pixels are read from an enlarged copy: the
// engine's thresholding loses the strokes of small on-screen text at 1x.
constexpr int kSmallLineHeight = 14;
constexpr int kUpscale = 2;
// Enlarged copies stay below this many pixels.
constexpr qint64 kMaxUpscaledPixels = 32'000'000;
// Initialised engines kept for reuse, over all language lists.
constexpr std::size_t kMaxIdleEngines = 4;
// Pixels per inch of a screen image at 1x.
constexpr int kScreenResolution = 96;
// A line that only the layout at 1x finds is kept when the engine reads it with at least this
// confidence.
constexpr float kMissedLineConfidence = 0.5f;

using Engine = tesseract::TessBaseAPI;

// A grey copy of the image, transparent parts laid over white (text drawn on a transparent
// background stays dark on light).
QImage greyscale(const QImage& image) {
    if (!image.hasAlphaChannel()) return image.convertToFormat(QImage::Format_Grayscale8);
    QImage opaque(image.size(), QImage::Format_RGB32);
    opaque.fill(Qt::white);
    QPainter painter(&opaque);
    painter.drawImage(0, 0, image);
    painter.end();
    return opaque.convertToFormat(QImage::Format_Grayscale8);
}

void setImage(Engine& engine, const QImage& grey, int scale) {
    engine.SetImage(grey.constBits(), grey.width(), grey.height(), 1, static_cast<int>(grey.bytesPerLine()));
    engine.SetSourceResolution(kScreenResolution * scale);
}

// The text lines of the engine's layout analysis, block by block in reading order.
std::vector<std::vector<QRect>> textLines(Engine& engine) {
    std::vector<std::vector<QRect>> blocks;
    std::unique_ptr<tesseract::PageIterator> it(engine.AnalyseLayout());
    if (!it) return blocks;
    do {
        int left = 0, top = 0, right = 0, bottom = 0;
        if (!it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom)) continue;
        if (blocks.empty() || it->IsAtBeginningOf(tesseract::RIL_BLOCK)) blocks.emplace_back();
        blocks.back().push_back(QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)));
    } while (it->Next(tesseract::RIL_TEXTLINE));
    return blocks;
}

// The median height of the lines; 0 when there are none.
int medianLineHeight(const std::vector<std::vector<QRect>>& blocks) {
    std::vector<int> heights;
    for (const auto& block : blocks)
        for (const QRect& line : block) heights.push_back(line.height());
    if (heights.empty()) return 0;
    std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
    return heights[heights.size() / 2];
}

// The layout takes text set in a fixed-width font apart at columns of blanks that run down
// several lines (the stars of a list, words that happen to stand one under another), and the
// engine then reads such a narrow block down its column as one line. Blocks beside one another on
// the same rows less than a line's height apart, or over one another less than half a line apart,
// are one text: joined here, row by row, each row one line. Whether any were joined.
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

// A page with more text lines than a band holds is read in bands of at most that many lines of
// one block, each band by an engine of its own, several at once. The bands depend on the page
// alone, so the result is the same however many engines read them.
//
// A band is a part of the page (pixels of the image the engine reads) holding a run of lines of
// one block: its own rows, cut where the block's rows hold the least ink between its lines and
// those of the neighbouring bands, and a margin around them that the engine sees as plain
// background, so that no part of a neighbour's line is read as a line of its own. Lines of other
// blocks that reach into it are blanked.
struct Band {
    QRect area;
    int top = 0, bottom = 0;     // the own rows [top, bottom) of the page
    std::vector<QRect> blanked;  // within the area
};

// The number of grey steps between neighbouring pixels of each row of `rows` on the page (rows
// past the page count none): zero for a row of plain background, whatever its shade.
struct RowInk {
    int first = 0;
    std::vector<int> steps;

    RowInk(const QImage& page, const QRect& rows)
        : first(rows.top()), steps(std::size_t(std::max(0, rows.height())), 0) {
        const int left = std::max(rows.left(), 0), right = std::min(rows.right(), page.width() - 1);
        for (int y = std::max(rows.top(), 0); y <= std::min(rows.bottom(), page.height() - 1); ++y) {
            const uchar* row = page.constScanLine(y);
            int count = 0;
            for (int x = left + 1; x <= right; ++x) count += std::abs(int(row[x]) - int(row[x - 1])) > 48;
            steps[std::size_t(y - first)] = count;
        }
    }
    int at(int y) const {
        const int i = y - first;
        return i >= 0 && i < int(steps.size()) ? steps[std::size_t(i)] : 0;
    }

    // The row of [from, to) with the least ink, the one nearest `aim` among equals; `aim` when
    // the range is empty. Where a band ends and the next begins.
    int cut(int from, int to, int aim) const {
        int best = std::clamp(aim, from, std::max(from, to - 1));
        for (int y = from; y < to; ++y) {
            if (at(y) < at(best) || (at(y) == at(best) && std::abs(y - aim) < std::abs(best - aim))) best = y;
        }
        return best;
    }
};

// The bands of the page; none when it is small enough to be read whole and the engine's layout
// needs no joining. Areas start on multiples of `scale`, so that their boxes map back to whole
// pixels of the original image. The own rows of a block's bands follow one another without gap
// or overlap, so every line of the block lies in exactly one band.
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

// The band's part of the page: the rows beyond its own made plain background (the commonest
// shade of its own rows), lines of other blocks blanked to that shade too.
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

// The grey image at twice its size through a cubic (Catmull-Rom) filter. Bilinear enlargement
// softens the edges of small screen text, and the engine's layout analysis then takes letters
// that stand close to a dark area (the desktop around a window, a frame) for part of a picture.
QImage doubled(const QImage& grey) {
    const int w = grey.width(), h = grey.height();
    // The weights, in 128ths, of the source pixels at -2, -1, 0, +1 (even output pixel) and at
    // -1, 0, +1, +2 (odd output pixel) around the pixel an output pixel enlarges.
    static constexpr int kEven[4] = {-3, 29, 111, -9};
    static constexpr int kOdd[4] = {-9, 111, 29, -3};
    const auto at = [](int i, int n) { return std::clamp(i, 0, n - 1); };
    // Horizontal pass into rows of twice the width, kept at 128 times their value.
    std::vector<int> wide(std::size_t(2 * w) * h);
    for (int y = 0; y < h; ++y) {
        const uchar* in = grey.constScanLine(y);
        int* out = wide.data() + std::size_t(y) * 2 * w;
        for (int x = 0; x < w; ++x) {
            int even = 0, odd = 0;
            for (int k = 0; k < 4; ++k) {
                even += kEven[k] * in[at(x - 2 + k, w)];
                odd += kOdd[k] * in[at(x - 1 + k, w)];
            }
            out[2 * x] = even;
            out[2 * x + 1] = odd;
        }
    }
    QImage result(2 * w, 2 * h, QImage::Format_Grayscale8);
    for (int y = 0; y < 2 * h; ++y) {
        const int* weights = y % 2 == 0 ? kEven : kOdd;
        const int first = y / 2 - (y % 2 == 0 ? 2 : 1);
        const int* rows[4];
        for (int k = 0; k < 4; ++k) rows[k] = wide.data() + std::size_t(at(first + k, h)) * 2 * w;
        uchar* out = result.scanLine(y);
        for (int x = 0; x < 2 * w; ++x) {
            int sum = 0;
            for (int k = 0; k < 4; ++k) sum += weights[k] * rows[k][x];
            out[x] = uchar(std::clamp((sum + 8192) >> 14, 0, 255));
        }
    }
    return result;
}

char32_t firstCodePoint(std::string_view s) {
    if (s.empty()) return 0;
    const auto b = static_cast<unsigned char>(s[0]);
    int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
    char32_t c = extra == 0 ? b : b & (0x3F >> extra);
    for (int i = 1; i <= extra && i < static_cast<int>(s.size()); ++i) c = (c << 6) | (s[i] & 0x3F);
    return c;
}

char32_t lastCodePoint(std::string_view s) {
    std::size_t start = s.size();
    while (start > 0) {
        --start;
        if ((static_cast<unsigned char>(s[start]) & 0xC0) != 0x80) break;
    }
    return firstCodePoint(s.substr(start));
}

// Scripts written without spaces between words: Han, kana and their punctuation.
bool unspaced(char32_t c) {
    return (c >= 0x3000 && c <= 0x30FF) || (c >= 0x31F0 && c <= 0x31FF) || (c >= 0x3400 && c <= 0x4DBF) ||
           (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF) ||
           (c >= 0x20000 && c <= 0x2FFFF);
}

// A box of the engine's image in pixels of the whole image: the engine reads the area, enlarged
// `scale` times, from `origin`.
QRect boxOf(const tesseract::PageIterator& it, tesseract::PageIteratorLevel level, int scale, QPoint origin) {
    int left = 0, top = 0, right = 0, bottom = 0;
    if (!it.BoundingBox(level, &left, &top, &right, &bottom)) return {};
    const int l = left / scale, t = top / scale;
    const int r = (right + scale - 1) / scale, b = (bottom + scale - 1) / scale;
    return QRect(QPoint(l, t), QSize(r - l, b - t)).translated(origin);
}

std::string textOf(const tesseract::ResultIterator& it, tesseract::PageIteratorLevel level) {
    std::unique_ptr<char[]> text(it.GetUTF8Text(level));
    return text ? std::string(text.get()) : std::string();
}

// Lines of the recognised page: words joined by one space (none between two words of an unspaced
// script), each character with its box.
std::vector<RecognizedLine> linesOf(Engine& engine, int scale, QPoint origin) {
    std::vector<RecognizedLine> lines;
    std::unique_ptr<tesseract::ResultIterator> it(engine.GetIterator());
    if (!it) return lines;
    auto finish = [&lines] {
        // A picture the layout took for text reads as spaces alone.
        if (!lines.empty() && lines.back().text.find_first_not_of(' ') == std::string::npos) lines.pop_back();
    };
    do {
        if (it->Empty(tesseract::RIL_SYMBOL)) continue;
        if (lines.empty() || it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) {
            finish();
            RecognizedLine line;
            line.box = boxOf(*it, tesseract::RIL_TEXTLINE, scale, origin);
            line.confidence = std::clamp(it->Confidence(tesseract::RIL_TEXTLINE) / 100.0f, 0.0f, 1.0f);
            lines.push_back(std::move(line));
        }
        RecognizedLine& line = lines.back();
        const std::string symbol = textOf(*it, tesseract::RIL_SYMBOL);
        if (symbol.empty()) continue;
        if (it->IsAtBeginningOf(tesseract::RIL_WORD) && !line.text.empty() &&
            !(unspaced(lastCodePoint(line.text)) && unspaced(firstCodePoint(symbol)))) {
            line.text += ' ';
        }
        RecognizedGlyph glyph;
        glyph.begin = line.text.size();
        line.text += symbol;
        glyph.end = line.text.size();
        glyph.box = boxOf(*it, tesseract::RIL_SYMBOL, scale, origin);
        if (!glyph.box.isEmpty()) line.glyphs.push_back(glyph);
    } while (it->Next(tesseract::RIL_SYMBOL));
    finish();
    return lines;
}

// Whether two lines read stand on one row (they share half the rows of the lower one), less than
// `gap` pixels apart.
bool oneRow(const RecognizedLine& a, const RecognizedLine& b, int gap) {
    const int shared = std::min(a.box.bottom(), b.box.bottom()) - std::max(a.box.top(), b.box.top()) + 1;
    const int apart = std::max(a.box.left(), b.box.left()) - std::min(a.box.right(), b.box.right()) - 1;
    return shared * 2 >= std::min(a.box.height(), b.box.height()) && apart < gap;
}

// Two parts of one row read as one line, the left one first.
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
    const int margin = std::max(2, lineHeight / 2);
    for (const QRect& part : parts) {
        Band band;
        band.top = part.top() * scale;
        band.bottom = (part.bottom() + 1) * scale;
        const QRect around = part.adjusted(-margin, -margin, margin, margin);
        band.area = QRect(around.topLeft() * scale, around.size() * scale).intersected(page.rect());
        if (band.area.isEmpty()) continue;
        setImage(engine, bandImage(page, band), scale);
        if (engine.Recognize(&monitor) != 0) return false;
        for (RecognizedLine& found : linesOf(engine, scale, origin + band.area.topLeft() / scale)) {
            // Parts of the lines above and below that reach into the margin.
            const int middle = found.box.center().y() - origin.y();
            if (middle < part.top() || middle > part.bottom()) continue;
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

// Makes the lines read the rows of the page: shapes read as signs dropped, parts of one row
// joined, then read alone what the reading of the page left out: the lines of the layout at 1x
// that the reading of the enlarged page lacks, then the inked rows that no line read accounts
// for. False when the engine failed or was stopped.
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

// The engine runs parts of its work on OpenMP teams of a fixed size, whatever the thread count
// asked for. Our own engines already read independent parts of a page at once, and several engines
// each starting a team spin against each other for the cores: on an idle machine a page took eight
// times as long as when each engine runs its loops on its own thread, which reads a page alone no
// slower. With no active parallel level allowed, every loop runs on the thread that reaches it. The
// function is looked up because the engine may be built without OpenMP.
void oneOpenMPThreadPerEngine() {
    using SetNumber = void (*)(int);
    static const auto setLevels = reinterpret_cast<SetNumber>(::dlsym(RTLD_DEFAULT, "omp_set_max_active_levels"));
    if (setLevels) setLevels(0);  // every parallel loop of the engine runs on the thread that calls it
}

bool stopRequested(void* stop, int) {
    return static_cast<std::stop_token*>(stop)->stop_requested();
}

}  // namespace

struct TesseractTextRecognizer::Pool : std::enable_shared_from_this<Pool> {
    explicit Pool(std::chrono::milliseconds releaseAfter) : releaseAfter(releaseAfter) {}

    const std::chrono::milliseconds releaseAfter;
    mutable std::mutex mutex;
    std::list<std::pair<std::string, std::unique_ptr<Engine>>> idle;  // most recently used first
    std::uint64_t uses = 0;  // engines put back so far

    std::unique_ptr<Engine> take(const std::string& key) {
        std::lock_guard lock(mutex);
        for (auto it = idle.begin(); it != idle.end(); ++it) {
            if (it->first != key) continue;
            auto engine = std::move(it->second);
            idle.erase(it);
            return engine;
        }
        return nullptr;
    }

    void put(const std::string& key, std::unique_ptr<Engine> engine) {
        engine->Clear();
        std::uint64_t use = 0;
        {
            std::lock_guard lock(mutex);
            idle.emplace_front(key, std::move(engine));
            while (idle.size() > kMaxIdleEngines) idle.pop_back();
            use = ++uses;
        }
        releaseLater(use);
    }

    // An engine holds tens of megabytes: the idle ones go, and their memory back to the system,
    // once no engine was put back for a while (on the application's thread, which owns the timer).
    void releaseLater(std::uint64_t use) {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) return;
        const std::weak_ptr<Pool> weak = weak_from_this();
        const auto delay = releaseAfter;
        QMetaObject::invokeMethod(
            app,
            [weak, use, delay] {
                QTimer::singleShot(delay, QCoreApplication::instance(), [weak, use] {
                    const auto pool = weak.lock();
                    if (!pool) return;
                    std::list<std::pair<std::string, std::unique_ptr<Engine>>> released;
                    {
                        std::lock_guard lock(pool->mutex);
                        if (pool->uses != use) return;  // used again since: its own release follows
                        released.swap(pool->idle);
                    }
                    released.clear();
                    ::malloc_trim(0);
                });
            },
            Qt::QueuedConnection);
    }
};

TesseractTextRecognizer::TesseractTextRecognizer(std::filesystem::path dataFolder, int workers,
                                                 std::chrono::milliseconds releaseIdleAfter, int bandLines)
    : dataFolder_(std::move(dataFolder)),
      pool_(std::make_shared<Pool>(releaseIdleAfter)),
      workers_(std::max(1, workers)),
      bandLines_(std::max(0, bandLines)) {}

int TesseractTextRecognizer::defaultWorkers() {
    return int(std::clamp(std::thread::hardware_concurrency() / 2, 1u, unsigned(kMaxIdleEngines)));
}

TesseractTextRecognizer::~TesseractTextRecognizer() = default;

std::filesystem::path TesseractTextRecognizer::defaultDataFolder() {
    if (const char* prefix = std::getenv("TESSDATA_PREFIX"); prefix && *prefix) return prefix;
    return "/usr/share/tesseract-ocr/5/tessdata";
}

const std::vector<TesseractTextRecognizer::Language>& TesseractTextRecognizer::languageTable() {
    static const std::vector<Language> table = {
        {"en-US", "eng"},   {"fr-FR", "fra"}, {"it-IT", "ita"}, {"de-DE", "deu"},   {"es-ES", "spa"},
        {"pt-BR", "por"},   {"zh-Hans", "chi_sim"}, {"zh-Hant", "chi_tra"}, {"ko-KR", "kor"},
        {"ja-JP", "jpn"},   {"ru-RU", "rus"}, {"uk-UA", "ukr"}, {"th-TH", "tha"},   {"vi-VN", "vie"},
        {"ar-SA", "ara"},   {"tr-TR", "tur"}, {"id-ID", "ind"}, {"cs-CZ", "ces"},   {"da-DK", "dan"},
        {"nl-NL", "nld"},   {"no-NO", "nor"}, {"ms-MY", "msa"}, {"pl-PL", "pol"},   {"ro-RO", "ron"},
        {"sv-SE", "swe"},
    };
    return table;
}

std::optional<std::string> TesseractTextRecognizer::dataName(const QString& identifier) {
    for (const auto& language : languageTable()) {
        if (identifier == QLatin1String(language.identifier)) return std::string(language.data);
    }
    return std::nullopt;
}

std::vector<QString> TesseractTextRecognizer::supportedLanguages() {
    std::vector<QString> supported;
    for (const auto& language : languageTable()) {
        std::error_code error;
        const auto file = dataFolder_ / (std::string(language.data) + ".traineddata");
        if (std::filesystem::is_regular_file(file, error)) supported.push_back(QString::fromLatin1(language.identifier));
    }
    return supported;
}

std::vector<RecognizedLine> TesseractTextRecognizer::readText(const QImage& image, const QRect& area,
                                                              const std::vector<QString>& languages,
                                                              std::stop_token stop) {
    if (languages.empty()) throw std::invalid_argument("No recognition language.");
    const auto supported = supportedLanguages();
    std::string key;
    for (const auto& language : languages) {
        const auto name = dataName(language);
        if (!name || std::find(supported.begin(), supported.end(), language) == supported.end()) {
            throw std::invalid_argument("Unsupported recognition language.");
        }
        if (!key.empty()) key += '+';
        key += *name;
    }
    const QRect inside = area.intersected(image.rect());
    if (image.isNull() || inside.isEmpty()) return {};
    if (stop.stop_requested()) throw RecognitionCancelled();

    oneOpenMPThreadPerEngine();
    auto engine = takeEngine(key);

    // The engine reads a copy of the area: its own rectangle setting misplaces the text lines of
    // any rectangle smaller than the image.
    const QImage grey = greyscale(inside == image.rect() ? image : image.copy(inside));
    setImage(*engine, grey, 1);
    const std::vector<std::vector<QRect>> layout = textLines(*engine);
    const int lineHeight = medianLineHeight(layout);
    if (lineHeight == 0) {
        pool_->put(key, std::move(engine));
        return {};
    }
    QImage enlarged;
    int scale = 1;
    if (lineHeight < kSmallLineHeight &&
        qint64(grey.width()) * grey.height() * kUpscale * kUpscale <= kMaxUpscaledPixels) {
        scale = kUpscale;
        enlarged = doubled(grey);
    }
    const QImage& page = scale == 1 ? grey : enlarged;

    tesseract::ETEXT_DESC monitor;
    monitor.cancel = &stopRequested;
    monitor.cancel_this = &stop;
    // The bands come from the layout of the page as the engine reads it (enlarged or not).
    std::vector<Band> bands;
    if (scale == 1) {
        bands = textBands(grey, layout, lineHeight, 1, bandLines_);
    } else {
        setImage(*engine, page, scale);
        bands = textBands(page, textLines(*engine), lineHeight * scale, scale, bandLines_);
    }
    if (bands.empty()) {
        setImage(*engine, page, scale);
        const bool failed = engine->Recognize(&monitor) != 0;
        // A stopped engine is dropped rather than reused: it ended in the middle of a page.
        if (stop.stop_requested()) throw RecognitionCancelled();
        if (failed) throw std::runtime_error("Text recognition failed.");
        std::vector<RecognizedLine> lines = linesOf(*engine, scale, inside.topLeft());
        const bool added = readUnread(*engine, grey, page, scale, layout, lineHeight, inside.topLeft(), monitor, lines);
        if (stop.stop_requested()) throw RecognitionCancelled();
        if (!added) throw std::runtime_error("Text recognition failed.");
        pool_->put(key, std::move(engine));
        return lines;
    }

    // Independent bands, read by up to `workers_` engines at once, each band's lines kept in
    // place: the same lines in the same order as one engine reading the bands one by one.
    std::vector<std::vector<RecognizedLine>> read(bands.size());
    std::atomic<std::size_t> next = 0;
    std::atomic<bool> failed = false;
    auto work = [&](std::unique_ptr<Engine> own) {
        oneOpenMPThreadPerEngine();
        try {
            if (!own) own = takeEngine(key);
            own->SetPageSegMode(tesseract::PSM_SINGLE_BLOCK);
            for (std::size_t i = next++; i < bands.size() && !failed && !stop.stop_requested(); i = next++) {
                const QImage part = bandImage(page, bands[i]);
                setImage(*own, part, scale);
                tesseract::ETEXT_DESC bandMonitor;
                bandMonitor.cancel = &stopRequested;
                bandMonitor.cancel_this = &stop;
                if (own->Recognize(&bandMonitor) != 0) {
                    failed = true;
                    break;
                }
                read[i] = linesOf(*own, scale, inside.topLeft() + bands[i].area.topLeft() / scale);
                // Only the band's own rows hold ink; a line whose middle lies past them is the
                // engine's reading of its margin.
                std::erase_if(read[i], [&](const RecognizedLine& line) {
                    const int middle = (line.box.top() - inside.top()) * scale + line.box.height() * scale / 2;
                    return middle < bands[i].top || middle >= bands[i].bottom;
                });
            }
            own->SetPageSegMode(tesseract::PSM_AUTO);
            if (!failed && !stop.stop_requested()) pool_->put(key, std::move(own));
        } catch (...) {
            failed = true;
        }
    };
    std::vector<std::thread> helpers;
    const int helping = std::min<int>(workers_, int(bands.size())) - 1;
    for (int i = 0; i < helping; ++i) helpers.emplace_back(work, nullptr);
    work(std::move(engine));
    for (std::thread& helper : helpers) helper.join();
    if (stop.stop_requested()) throw RecognitionCancelled();
    if (failed) throw std::runtime_error("Text recognition failed.");
    std::vector<RecognizedLine> lines;
    for (auto& band : read) std::move(band.begin(), band.end(), std::back_inserter(lines));
    auto last = takeEngine(key);
    const bool added = readUnread(*last, grey, page, scale, layout, lineHeight, inside.topLeft(), monitor, lines);
    if (stop.stop_requested()) throw RecognitionCancelled();
    if (!added) throw std::runtime_error("Text recognition failed.");
    pool_->put(key, std::move(last));
    return lines;
}

std::unique_ptr<tesseract::TessBaseAPI> TesseractTextRecognizer::takeEngine(const std::string& key) {
    if (auto engine = pool_->take(key)) {
        engine->SetPageSegMode(tesseract::PSM_AUTO);
        return engine;
    }
    auto engine = std::make_unique<Engine>();
    if (engine->Init(dataFolder_.c_str(), key.c_str(), tesseract::OEM_LSTM_ONLY) != 0) {
        throw std::runtime_error("The text recognition engine could not start.");
    }
    engine->SetVariable("debug_file", "/dev/null");
    engine->SetPageSegMode(tesseract::PSM_AUTO);
    return engine;
}

std::vector<QString> TesseractTextRecognizer::readQRCodes(const QImage& image, const QRect& area,
                                                          std::stop_token stop) {
    if (stop.stop_requested()) throw RecognitionCancelled();
    const QRect inside = area.intersected(image.rect());
    if (image.isNull() || inside.isEmpty()) return {};
    const QImage grey = greyscale(inside == image.rect() ? image : image.copy(inside));
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    hints.setTryHarder(true);
    hints.setTryRotate(true);
    const ZXing::ImageView view(grey.constBits(), grey.width(), grey.height(), ZXing::ImageFormat::Lum,
                                static_cast<int>(grey.bytesPerLine()));
    const auto results = ZXing::ReadBarcodes(view, hints);
    if (stop.stop_requested()) throw RecognitionCancelled();
    std::vector<QString> payloads;
    for (const auto& result : results) {
        if (!result.isValid() || result.contentType() == ZXing::ContentType::Binary) continue;
        payloads.push_back(QString::fromStdString(result.text()));
    }
    return payloads;
}

int TesseractTextRecognizer::idleEngines() const {
    std::lock_guard lock(pool_->mutex);
    return static_cast<int>(pool_->idle.size());
}

}  // namespace brevalto
