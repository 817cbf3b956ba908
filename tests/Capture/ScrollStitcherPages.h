// Pages, grabs and checks shared by the stitcher's tests.
#pragma once

#include "Capture/ScrollStitcher.h"
#include "ScrollPage.h"
#include "TestFolder.h"

#include <QImage>
#include <QRect>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace brevalto::stitchertest {

namespace fs = std::filesystem;
using Kind = ScrollStitcher::Outcome::Kind;

enum class Page { text, photo, noise, stripes, table, flat, numbered, sparse };

// Synthetic pages: lines of "words" (runs of dark pixels with glyph-like gaps) on white, a smooth
// picture with grain, noise, stripes 4 rows dark and 4 light, one table row repeated every 24
// rows, one colour.
inline QImage makePage(Page kind, int width, int height, unsigned seed = 7) {
    if (kind == Page::numbered || kind == Page::sparse)
        return scrollTextPageImage(kind == Page::numbered ? ScrollText::numbered : ScrollText::sparse, width, height, 18);
    QImage page(width, height, QImage::Format_RGB32), row(width, 24, QImage::Format_RGB32);
    page.fill(kind == Page::flat ? 0xff285ac8u : 0xffffffffu);
    row.fill(0xffffffffu);
    std::mt19937 rng(seed);
    for (QImage* text : {&row, &page}) {
        if (text == &page && kind != Page::text) break;
        for (int line = text == &row ? 4 : 3; line + 12 <= text->height(); line += text == &row ? 24 : 18)
            for (int x = 4 + int(rng() % 16), word = 0; x < width - 8; x += word + 4 + int(rng() % 14)) {
                word = 6 + int(rng() % 40);
                const QRgb ink = qRgb(int(rng() % 80), int(rng() % 80), int(rng() % 120));
                for (int y = line; y < line + 12; ++y)
                    for (int i = x; i < std::min(x + word, width); ++i)
                        if (rng() % 3) text->setPixel(i, y, ink);
            }
    }
    const auto grain = [&](double c) { return std::clamp(int(std::lround(c + int(rng() % 9) - 4)), 0, 255); };
    for (int y = 0; y < height && kind != Page::text && kind != Page::flat; ++y)
        for (int x = 0; x < width; ++x) {
            const double u = x / 90.0, v = y / 70.0;
            const int level = (y / 4) % 2 ? 230 : 30;
            page.setPixel(x, y, kind == Page::photo ? qRgb(grain(128 + 90 * std::sin(u + 1.7 * v)), grain(120 + 80 * std::cos(0.6 * u - v)),
                                                           grain(110 + 70 * std::sin(2.3 * v + 0.4 * u)))
                                : kind == Page::noise   ? qRgb(rng() & 255, rng() & 255, rng() & 255)
                                : kind == Page::stripes ? qRgb(level, level, level)
                                                        : (y % 24 == 23 ? 0xff787878u : row.pixel(x, y % 24)));
        }
    return page;
}

inline QImage frameAt(const QImage& page, int top, int height) { return page.copy(0, top, page.width(), height); }

// Rows that are all different and have no texture: row y is one colour.
inline QImage pageRows(int width, int top, int height) {
    QImage rows(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        std::fill_n(reinterpret_cast<QRgb*>(rows.scanLine(y)), width, qRgb((top + y) & 255, ((top + y) >> 8) & 255, 77));
    return rows;
}

// The same premultiplied pixels, whatever the layout or colour space tag.
inline bool samePixels(QImage a, QImage b) {
    a = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    b = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; a.size() == b.size() && y < a.height(); ++y)
        if (std::memcmp(a.constScanLine(y), b.constScanLine(y), std::size_t(a.width()) * 4) != 0) return false;
    return a.size() == b.size();
}

inline std::optional<int> searched(const QImage& previous, const QImage& current) {
    const auto found = ScrollStitcher::findDisplacement(ScrollFrameSignature(previous), ScrollFrameSignature(current));
    return found ? std::optional<int>(found->displacement) : std::nullopt;
}

template <class Error>
inline std::string messageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const Error& e) {
        return e.what();
    }
    return "no error";
}

// How a terminal draws its text cursor over a cell: not at all, as a block (the cell's colours
// inverted), or as an outline box one pixel wide (a terminal without the keyboard), an underline
// or a bar at the cell's left (the outline's bottom and left rows alone).
enum class CursorLook { none, block, hollow, underline, bar };

inline QImage withCursor(QImage image, QRect cell, CursorLook look, QRgb ink = 0xff000000u) {
    cell &= image.rect();
    for (int y = cell.top(); y <= cell.bottom(); ++y)
        for (int x = cell.left(); x <= cell.right(); ++x) {
            const bool left = x == cell.left(), bottom = y == cell.bottom();
            const bool edge = left || bottom || x == cell.right() || y == cell.top();
            if (look == CursorLook::block) image.setPixel(x, y, image.pixel(x, y) ^ 0xffffffu);
            else if ((look == CursorLook::hollow && edge) || (look == CursorLook::underline && bottom) || (look == CursorLook::bar && left))
                image.setPixel(x, y, ink);
        }
    return image;
}

// An editor scrolled past the end of a source file, `lines` lines 18 rows apart, the last a lone
// brace, then filler lines ("~") for a view more: the grabs of a view 360 rows high from `tops`,
// the cursor on the view's sixth line (the editor keeps five above it) or, where fewer lines of
// text are left, on the last.
inline std::vector<QImage> editorEndGrabs(const std::vector<int>& tops, CursorLook look, int lines = 41) {
    constexpr int lineHeight = 18, height = 360, width = 400;
    QStringList text;
    for (int n = 1; n < lines; ++n)
        text << (n % 6 == 0 ? QString() : QStringLiteral("    int field_%1 = lookup(table, %2);").arg(n).arg(n * 13 % 97));
    text << QStringLiteral("}");
    for (int n = 0; n < height / lineHeight; ++n) text << QStringLiteral("~");
    const QImage page = scrollLinesImage(width, int(text.size()) * lineHeight, lineHeight, 13, 0, text);
    std::vector<QImage> grabs;
    for (const int top : tops) {
        const int line = std::min(top / lineHeight + 5, lines - 1);
        grabs.push_back(withCursor(page.copy(0, top, width, height), QRect(0, line * lineHeight - top, 8, lineHeight), look));
    }
    return grabs;
}

struct Capture {
    TestFolder dir;
    ScrollStitcher stitcher;
    explicit Capture(ScrollBudget budget = {512 << 20, 512 << 20, 100'000}) : stitcher(dir / "staging", budget) {}
};

}  // namespace brevalto::stitchertest
