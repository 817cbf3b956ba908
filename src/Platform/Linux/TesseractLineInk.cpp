#include "Platform/Linux/TesseractLineInk.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

namespace brevalto::ocr {

namespace {

struct Shape {
    int left = 0, top = 0, right = 0, bottom = 0;  // inclusive
    int width() const { return right - left + 1; }
    int height() const { return bottom - top + 1; }
};

// Whether a pixel differs plainly from the background shade.
bool inked(uchar pixel, int background) { return std::abs(int(pixel) - background) > 80; }

// The commonest shade of `box`.
int backgroundOf(const QImage& grey, const QRect& box) {
    std::array<int, 256> shades{};
    for (int y = box.top(); y <= box.bottom(); ++y) {
        const uchar* row = grey.constScanLine(y);
        for (int x = box.left(); x <= box.right(); ++x) ++shades[row[x]];
    }
    return int(std::max_element(shades.begin(), shades.end()) - shades.begin());
}

// The shapes of ink (8-connected) of `box` (its commonest shade the background, given back).
std::vector<Shape> inkShapes(const QImage& grey, const QRect& box, int& background) {
    const int w = box.width(), h = box.height();
    background = backgroundOf(grey, box);
    std::vector<char> ink(std::size_t(w) * h);
    for (int y = 0; y < h; ++y) {
        const uchar* row = grey.constScanLine(box.top() + y) + box.left();
        for (int x = 0; x < w; ++x) ink[std::size_t(y) * w + x] = inked(row[x], background);
    }
    std::vector<Shape> shapes;
    std::vector<int> stack;
    for (int start = 0; start < w * h; ++start) {
        if (!ink[std::size_t(start)]) continue;
        Shape shape{start % w, start / w, start % w, start / w};
        ink[std::size_t(start)] = 0;
        stack.assign(1, start);
        while (!stack.empty()) {
            const int at = stack.back();
            stack.pop_back();
            const int x = at % w, y = at / w;
            shape.left = std::min(shape.left, x);
            shape.right = std::max(shape.right, x);
            shape.top = std::min(shape.top, y);
            shape.bottom = std::max(shape.bottom, y);
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= w || ny >= h || !ink[std::size_t(ny) * w + nx]) continue;
                    ink[std::size_t(ny) * w + nx] = 0;
                    stack.push_back(ny * w + nx);
                }
        }
        shapes.push_back(shape);
    }
    return shapes;
}

// The ink of a recognised line's picture under each of its glyphs.
class LineInk {
public:
    // `grey` is the area at 1x, whose top left stands at `origin`.
    LineInk(const QImage& grey, const RecognizedLine& line, QPoint origin)
        : grey_(grey), line_(line), origin_(origin), box_(line.box.translated(-origin).intersected(grey.rect())) {
        if (!valid()) return;
        background_ = backgroundOf(grey, box_);
        lowest_.assign(std::size_t(box_.width()), -1);
        for (int y = box_.top(); y <= box_.bottom(); ++y) {
            const uchar* row = grey.constScanLine(y);
            for (int x = box_.left(); x <= box_.right(); ++x)
                if (inked(row[x], background_)) lowest_[std::size_t(x - box_.left())] = y;
        }
    }
    bool valid() const {
        return box_.height() >= 6 && grey_.format() == QImage::Format_Grayscale8 && !line_.glyphs.empty();
    }
    const QRect& box() const { return box_; }
    int background() const { return background_; }
    // The glyph's character when it is one ASCII character, else 0.
    char letterOf(const RecognizedGlyph& glyph) const {
        return glyph.end == glyph.begin + 1 && glyph.end <= line_.text.size() ? line_.text[glyph.begin] : '\0';
    }
    // The columns of a glyph within the line's box (none where left > right).
    std::pair<int, int> columns(const RecognizedGlyph& glyph) const {
        const QRect own = glyph.box.translated(-origin_);
        return std::pair(std::max(box_.left(), own.left()), std::min(box_.right(), own.right()));
    }
    // The lowest inked row of the columns [left, right], -1 where none is inked.
    int lowestInk(int left, int right) const {
        int lowest = -1;
        for (int x = left; x <= right; ++x) lowest = std::max(lowest, lowest_[std::size_t(x - box_.left())]);
        return lowest;
    }

private:
    const QImage& grey_;
    const RecognizedLine& line_;
    QPoint origin_;
    QRect box_;
    int background_ = 0;
    std::vector<int> lowest_;  // by column of the box
};

}  // namespace

bool showsMarks(const QImage& grey, const QRect& area) {
    const QRect box = area.intersected(grey.rect());
    if (box.height() < 6 || grey.format() != QImage::Format_Grayscale8) return false;
    const int height = box.height();
    int background = 0;
    const std::vector<Shape> shapes = inkShapes(grey, box, background);
    // The width of a shape's ink on its middle row.
    const auto middleWidth = [&](const Shape& s) {
        const uchar* row = grey.constScanLine(box.top() + (s.top + s.bottom) / 2) + box.left();
        int first = s.right + 1, last = s.left - 1;
        for (int x = s.left; x <= s.right; ++x) {
            if (!inked(row[x], background)) continue;
            first = std::min(first, x);
            last = std::max(last, x);
        }
        return last - first + 1;
    };
    // A letter's body: a third of the line high or more, as wide as a vowel (not a comma under a
    // dot), and more than a stroke across its middle (the stem of an i or a j, serifs and all,
    // carries a dot, not a mark).
    const auto body = [&](const Shape& s) {
        return s.height() * 10 >= height * 3 && s.width() * 10 >= height * 3 && s.width() * 20 >= s.height() * 9 &&
               middleWidth(s) * 5 >= s.height() * 2;
    };
    const auto small = [&](const Shape& s) { return s.height() * 20 <= height * 9 && s.width() * 10 <= height * 6; };
    const auto over = [&](const Shape& mark, const Shape& letter) {
        const int middle = (mark.left + mark.right) / 2;
        // The mark's width within the letter's: not a stroke of a wider sign.
        if (&letter == &mark || !body(letter) || middle < letter.left || middle > letter.right ||
            mark.width() > letter.width())
            return false;
        const int above = letter.top - mark.bottom, below = mark.top - letter.bottom;
        return (above > 0 && above * 20 <= height * 7) || (below > 0 && below * 20 <= height * 3);
    };
    // Whether a dot (no wider than a stem, where an accent is slanted and wider) stands over a stem
    // inked from the letter's foot up to just below the dot, half the letter high or more: the
    // dot of an i whose serif joins the letter before it (an r), or whose stem joins a taller one
    // (the t of "ti"), unless a second mark stands over the same letter (the dots of an umlaut
    // over the stems of a u).
    const auto dotOverStem = [&](const Shape& mark, const Shape& letter) {
        const int dot = std::max(2, height / 6);
        if (mark.width() > dot || mark.height() > dot) return false;
        bool stem = false;
        for (int x = std::max(mark.left, letter.left); x <= std::min(mark.right, letter.right) && !stem; ++x) {
            int y = letter.bottom;
            while (y >= letter.top && inked(grey.constScanLine(box.top() + y)[box.left() + x], background)) --y;
            const int run = letter.bottom - y;
            stem = run * 2 >= letter.height() && y < mark.bottom + std::max(2, height / 4);
        }
        return stem && std::none_of(shapes.begin(), shapes.end(), [&](const Shape& other) {
                   return &other != &mark && small(other) && !body(other) && over(other, letter);
               });
    };
    for (const Shape& mark : shapes) {
        if (!small(mark) || body(mark)) continue;
        for (const Shape& letter : shapes)
            if (over(mark, letter) && !dotOverStem(mark, letter)) return true;
    }
    return false;
}

bool showsCedilla(const QImage& grey, const RecognizedLine& line, QPoint origin) {
    const LineInk ink(grey, line, origin);
    if (!ink.valid()) return false;
    const QRect& box = ink.box();
    // The baseline: the lowest ink of most letters without descenders.
    std::vector<int> bottoms;
    for (const RecognizedGlyph& glyph : line.glyphs) {
        const char c = ink.letterOf(glyph);
        if (!c || !std::strchr("aemnorsuvwxzABDEFHIKLMNOPRSTUVWXZ", c)) continue;
        const auto [left, right] = ink.columns(glyph);
        if (left > right) continue;
        if (const int bottom = ink.lowestInk(left, right); bottom >= 0) bottoms.push_back(bottom);
    }
    if (bottoms.empty()) return false;
    std::nth_element(bottoms.begin(), bottoms.begin() + std::ptrdiff_t(bottoms.size() / 2), bottoms.end());
    const int baseline = bottoms[bottoms.size() / 2];
    for (const RecognizedGlyph& glyph : line.glyphs) {
        const char c = ink.letterOf(glyph);
        if (c != 'c' && c != 'C' && c != 'g' && c != 'G') continue;
        const auto [left, right] = ink.columns(glyph);
        if (left > right) continue;
        const int bottom = ink.lowestInk(left, right);
        if (bottom - baseline < 2 || (bottom - baseline) * 10 < box.height()) continue;
        // The ink under the baseline: a narrow tail clear of the letter's sides (a cedilla), not
        // the bowl or the tail of a g, which reach its side.
        int first = right + 1, last = left - 1;
        for (int y = baseline + 1; y <= bottom; ++y) {
            const uchar* row = grey.constScanLine(y);
            for (int x = left; x <= right; ++x) {
                if (!inked(row[x], ink.background())) continue;
                first = std::min(first, x);
                last = std::max(last, x);
            }
        }
        if ((last - first + 1) * 2 <= right - left + 1 && first > left && last < right) return true;
    }
    return false;
}

bool showsInkBelowDigits(const QImage& grey, const RecognizedLine& line, QPoint origin) {
    if (std::none_of(line.text.begin(), line.text.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
    const LineInk ink(grey, line, origin);
    if (!ink.valid()) return false;
    const QRect& box = ink.box();
    int background = 0;
    const std::vector<Shape> shapes = inkShapes(grey, box, background);
    // Each shape of ink belongs to the glyph whose columns hold its middle, the nearest one's
    // where several do.
    std::vector<const RecognizedGlyph*> owners(shapes.size(), nullptr);
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        const int middle = box.left() + (shapes[i].left + shapes[i].right) / 2;
        int nearest = 0;
        for (const RecognizedGlyph& glyph : line.glyphs) {
            const auto [from, to] = ink.columns(glyph);
            const int distance = std::abs(from + to - 2 * middle);
            if (middle < from || middle > to || (owners[i] && distance >= nearest)) continue;
            owners[i] = &glyph;
            nearest = distance;
        }
    }
    // The baseline: where most digits with a round bottom end (a round letter reaches as low),
    // else a row below where most digits end; the highest of those where as many end (a sign of
    // another writing read as a digit ends lower).
    std::map<const RecognizedGlyph*, int> digitBottoms;
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        if (!owners[i] || !QChar::isDigit(ink.letterOf(*owners[i]))) continue;
        int& bottom = digitBottoms.try_emplace(owners[i], -1).first->second;
        bottom = std::max(bottom, box.top() + shapes[i].bottom);
    }
    if (digitBottoms.empty()) return false;
    std::map<int, int> roundEnding, digitsEnding;
    for (const auto& [glyph, bottom] : digitBottoms) {
        ++digitsEnding[bottom];
        if (std::strchr("035689", ink.letterOf(*glyph))) ++roundEnding[bottom];
    }
    const auto commonest = [](const std::map<int, int>& ending) {
        int row = -1, most = 0;
        for (const auto& [bottom, count] : ending) {
            if (count <= most) continue;
            row = bottom;
            most = count;
        }
        return row;
    };
    const int baseline = roundEnding.empty() ? commonest(digitsEnding) + 1 : commonest(roundEnding);
    // A shape that reaches a little below the baseline (a descender reaches further) and stands
    // well above it (not a rule under the text, nor a comma's tail), of a glyph read as a sign that
    // stands on the baseline with a flat foot (a round or pointed one reaches lower than the
    // digits of some fonts), none of whose columns a glyph read as any other sign holds: the
    // reading does not account for it.
    const auto standing = [&](const RecognizedGlyph& glyph) {
        const char c = ink.letterOf(glyph);
        return c && std::strchr("0123456789ABDEFHIKLMNPRTXYZhiklmnrxz!#", c);
    };
    const int below = std::max(1, box.height() / 8);
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        const int bottom = box.top() + shapes[i].bottom, top = box.top() + shapes[i].top;
        if (!owners[i] || !standing(*owners[i]) || bottom <= baseline || bottom > baseline + below ||
            (baseline - top) * 8 < box.height() || baseline - top < 2)
            continue;
        const int left = box.left() + shapes[i].left, right = box.left() + shapes[i].right;
        if (std::none_of(line.glyphs.begin(), line.glyphs.end(), [&](const RecognizedGlyph& glyph) {
                const auto [from, to] = ink.columns(glyph);
                return !standing(glyph) && from <= right && to >= left;
            }))
            return true;
    }
    return false;
}

}  // namespace brevalto::ocr
