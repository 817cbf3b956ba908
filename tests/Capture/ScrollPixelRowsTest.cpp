// The full-resolution row search on views where nothing but a cursor moved: every shift has to be
// tried there, and the search must still answer as it always did (no shift, or the one that
// alone fits), the cursor rule count the view's lines, and the stitcher keep the capture going.
#include "Capture/ScrollPixelRows.h"
#include "Capture/ScrollStitcher.h"
#include "TestFolder.h"

#include <gtest/gtest.h>

#include <QImage>

#include <random>

namespace brevalto {
namespace {

constexpr int kWidth = 640, kHeight = 400, kCellWidth = 10, kCellHeight = 20;

// A terminal-like view: white, `text` lines of dark words from the top, the first of them the
// page's line `scrolled`, and a block cursor at text line `line` and column `column`.
QImage view(int text, int line, int column, int scrolled = 0) {
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    for (int l = 0; l < text; ++l) {
        std::mt19937 rng(l + scrolled);
        for (int y = 4 + l * kCellHeight + 4; y < 4 + l * kCellHeight + 16; ++y)
            for (int x = 4; x < kWidth - 60; ++x)
                if (rng() % 3 == 0) image.setPixel(x, y, qRgb(20, 20, 40));
    }
    for (int y = 4 + line * kCellHeight; y < 4 + (line + 1) * kCellHeight; ++y)
        for (int x = 4 + column * kCellWidth; x < 4 + (column + 1) * kCellWidth; ++x)
            image.setPixel(x, y, ~image.pixel(x, y) | 0xff000000u);
    return image;
}

struct Case {
    const char* name;
    int text;                    // lines of text from the top
    int fromLine, fromColumn;    // the cursor in the older grab
    int toLine, toColumn;        // and in the newer one
    int scrolled;                // lines the page moved up between them
    std::optional<int> search;   // the shift the search finds
    std::optional<int> only;     // the one shift the rows alone fit
    int fitting;                 // how many shifts fit the rows
    int lines;                   // the view's lines as the cursor rule counts them; 0: no cursor moved alone
    bool sameView;
    ScrollStitcher::Outcome::Kind outcome;
    bool cursorMoved;
};

TEST(ScrollPixelRows, ViewsWhereOnlyACursorMovedAreDecidedAsBefore) {
    using Kind = ScrollStitcher::Outcome::Kind;
    const Case cases[] = {
        {"a page scrolled, the cursor stays", 19, 5, 3, 5, 3, 3, 60, 60, 1, 0, false, Kind::accepted, false},
        {"blank, two lines down", 0, 2, 3, 4, 3, 0, std::nullopt, std::nullopt, 442, 20, false, Kind::noNewContent, true},
        {"blank, down and over", 0, 2, 3, 4, 5, 0, std::nullopt, std::nullopt, 436, 20, false, Kind::noNewContent, true},
        {"blank, along the line", 0, 6, 3, 6, 4, 0, std::nullopt, std::nullopt, 511, 0, true, Kind::noNewContent, false},
        {"one line, down and over", 1, 2, 3, 5, 6, 0, std::nullopt, std::nullopt, 409, 20, false, Kind::noNewContent, true},
        {"a page, down and over", 19, 4, 3, 7, 9, 0, std::nullopt, std::nullopt, 0, 20, false, Kind::noNewContent, true},
        {"a page, to the top line", 19, 9, 1, 0, 1, 0, std::nullopt, 0, 1, 20, true, Kind::noNewContent, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage before = view(c.text, c.fromLine, c.fromColumn), after = view(c.text, c.toLine, c.toColumn, c.scrolled);
        const int shift = kHeight - std::max(kHeight / 5, 48);
        ScrollPixelRows rows(before, after);
        const auto found = ScrollStitcher::findDisplacement(ScrollFrameSignature(before), ScrollFrameSignature(after), rows);
        const auto only = rows.onlyShift(shift);
        const int fitting = int(rows.matchingShifts(shift, 2 * shift + 1).size());
        EXPECT_EQ(found ? std::optional(found->displacement) : std::nullopt, c.search);
        EXPECT_EQ(only, c.only);
        EXPECT_EQ(fitting, c.fitting);
        EXPECT_EQ(rows.movedCursor(), c.lines);
        EXPECT_EQ(rows.sameView(), c.sameView);
        if (c.search) {
            // The cursor's cells in both grabs are let differ, and their rows come from the grab
            // that shows the page plainly there.
            const auto compared = rows.comparedRows(*c.search);
            ASSERT_EQ(compared.cells.size(), 2u);
            EXPECT_EQ(compared.cells[0].first, 4 + c.toLine * kCellHeight - *c.search);
            EXPECT_TRUE(compared.cells[0].current);
            EXPECT_EQ(compared.cells[1].first, 4 + c.toLine * kCellHeight);
            EXPECT_FALSE(compared.cells[1].current);
        }
        TestFolder folder;
        ScrollStitcher stitcher(folder.path(), {256 << 20, 512 << 20, 30000});
        stitcher.append(before);
        const auto outcome = stitcher.append(after);
        EXPECT_EQ(outcome.kind, c.outcome);
        EXPECT_EQ(outcome.cursorMoved, c.cursorMoved);
    }
}

// A file's end: the view moved nine lines, the file's last lines over filler rows (a mark at the
// start of each) that reach the bottom edge, alike in place in both grabs, and a block cursor in
// the few text lines the grabs share. The rows compared are fewer than let cells differ on a page,
// but the still filler took the rest from the overlap and the cursor's cell is a block's (the same
// shapes in other colours): the true shift alone fits, and the stitcher joins there.
TEST(ScrollPixelRows, AFilesEndOverFillerRowsJoinsWithABlockCursorInTheFewLinesShared) {
    const auto fileEnd = [](int scrolled, int cursorLine) {
        constexpr int lines = 14;  // of text; filler after
        QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        for (int l = 0; l < kHeight / kCellHeight; ++l) {
            const int top = 4 + l * kCellHeight;
            std::mt19937 rng(l + scrolled);
            for (int y = top + 4; y < top + 16; ++y)
                for (int x = 4; x < (l + scrolled < lines ? kWidth - 60 : 4 + kCellWidth); ++x)
                    if (l + scrolled >= lines ? y >= top + 8 && y < top + 11 : rng() % 3 == 0) image.setPixel(x, y, qRgb(20, 20, 40));
        }
        for (int y = 4 + cursorLine * kCellHeight; cursorLine >= 0 && y < 4 + (cursorLine + 1) * kCellHeight; ++y)
            for (int x = 4; x < 4 + kCellWidth; ++x) image.setPixel(x, y, ~image.pixel(x, y) | 0xff000000u);
        return image;
    };
    const QImage before = fileEnd(0, -1), after = fileEnd(9, 2);
    const int moved = 9 * kCellHeight, shift = kHeight - std::max(kHeight / 5, 48);
    ScrollPixelRows rows(before, after);
    EXPECT_EQ(rows.onlyShift(shift), moved);
    const auto found = ScrollStitcher::findDisplacement(ScrollFrameSignature(before), ScrollFrameSignature(after), rows);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->displacement, moved);
    TestFolder folder;
    ScrollStitcher stitcher(folder.path(), {256 << 20, 512 << 20, 30000});
    stitcher.append(before);
    const auto outcome = stitcher.append(after);
    EXPECT_EQ(outcome.kind, ScrollStitcher::Outcome::Kind::accepted) << stitcher.status();
    EXPECT_EQ(outcome.rows, moved);
}

// One text line 13 rows high as two grabs show it: the same text in another look (a highlighted
// background, an underline in one colour or in each glyph's, a block cursor in it) or other text.
// Only the same text, block cursor and underline aside, passes.
TEST(ScrollPixelRows, ALineIsTheSameTextRestyledOnlyWhereItsInkIsTheSame) {
    constexpr int width = 300, cell = 25;
    // Glyphs 6 pixels wide in dark colours on white, rows 2 to 10, descenders in rows 11 and 12.
    const auto text = [](unsigned seed) {
        QImage line(width, 13, QImage::Format_RGB32);
        line.fill(Qt::white);
        std::mt19937 rng(seed);
        for (int x = 0; x < width; ++x) {
            const QRgb ink = (x / 6) % 3 ? qRgb(0, 0, 0) : qRgb(40, 40, 200);
            for (int y = 2; y < 13; ++y)
                if (x % 6 != 5 && rng() % (y < 11 ? 3 : 9) == 0) line.setPixel(x, y, ink);
        }
        return line;
    };
    const auto background = [](QImage line, QRgb colour) {
        for (int y = 0; y < line.height(); ++y)
            for (int x = 0; x < line.width(); ++x)
                if (line.pixel(x, y) == 0xffffffffu) line.setPixel(x, y, colour);
        return line;
    };
    const auto underline = [](QImage line, bool glyphColours) {
        for (int x = 0; x < line.width(); ++x) line.setPixel(x, 11, glyphColours && (x / 6) % 3 == 0 ? qRgb(40, 40, 200) : qRgb(0, 0, 0));
        return line;
    };
    // A block cursor in one cell, as a terminal draws it: the cell's background in the cursor's
    // colour, its ink in the background's.
    const auto cursor = [](QImage line, int column, QRgb background = 0xffffffffu) {
        for (int y = 0; y < line.height(); ++y)
            for (int x = 6 * column; x < 6 * column + 6; ++x) line.setPixel(x, y, line.pixel(x, y) == background ? qRgb(0, 0, 0) : background);
        return line;
    };
    const auto glyph = [&](QImage line, int column, unsigned seed) {  // another glyph in one cell
        const QImage other = text(seed);
        for (int y = 0; y < line.height(); ++y)
            for (int x = 6 * column; x < 6 * column + 6; ++x) line.setPixel(x, y, other.pixel(x, y));
        return line;
    };
    const QImage plain = text(1);
    const struct {
        const char* name;
        QImage current;
        bool restyled;
    } cases[] = {
        {"highlighted", background(plain, qRgb(214, 222, 240)), true},
        {"highlighted, with the cursor", cursor(background(plain, qRgb(214, 222, 240)), 4, qRgb(214, 222, 240)), true},
        {"underlined over its descenders, with the cursor", cursor(underline(plain, false), 0), true},
        {"underlined in each glyph's colour", underline(plain, true), true},
        {"other text, highlighted", background(text(2), qRgb(214, 222, 240)), false},
        {"the cursor over another glyph", cursor(glyph(plain, 4, 3), 4), false},
        {"another glyph, no cursor", glyph(plain, 4, 3), false},
        {"a prompt on a bar", background(text(4), qRgb(30, 50, 80)), false},
    };
    const auto restyled = [&](const QImage& previous, const QImage& current) {
        ScrollPixelRows::RowPairs rows;
        for (int y = 0; y < previous.height(); ++y)
            rows.emplace_back(reinterpret_cast<const std::uint32_t*>(previous.constScanLine(y)),
                              reinterpret_cast<const std::uint32_t*>(current.constScanLine(y)));
        return ScrollPixelRows::restyledLine(rows, width, cell);
    };
    for (const auto& c : cases) EXPECT_EQ(restyled(plain, c.current), c.restyled) << c.name;
    // A shaded column (the cursor's), the block cursor arriving in it on an underlined line.
    const QRgb grey = qRgb(229, 229, 229);
    QImage shaded = plain;
    for (int y = 0; y < shaded.height(); ++y)
        for (int x = 24; x < 30; ++x)
            if (shaded.pixel(x, y) == 0xffffffffu) shaded.setPixel(x, y, grey);
    EXPECT_TRUE(restyled(shaded, cursor(underline(shaded, false), 4, grey)));
    EXPECT_FALSE(restyled(shaded, cursor(underline(glyph(shaded, 4, 3), false), 4, grey)));
}

}  // namespace
}  // namespace brevalto
