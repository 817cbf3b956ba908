// How two grabs are compared: a frame's signature and the search for the shift between two.
#include "Capture/CaptureError.h"
#include "Capture/ScrollStitcher.h"
#include "Errors/AIError.h"
#include "ScrollStitcherPages.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>

namespace brevalto {
namespace {

using namespace stitchertest;

TEST(ScrollFrameSignature, SqueezesColumnsOverWhiteAndKeepsEveryRow) {
    const struct {
        const char* name;
        int width;
        std::function<QRgb(int)> pixel;    // by frame column
        std::function<int(int)> expected;  // by signature column
    } cases[] = {
        {"one pixel a column", 48, [](int x) { return qRgb(x * 5, 255 - x * 5, x); },
         [](int j) { return int(scrollLuma(j * 5, 255 - j * 5, j)); }},
        {"pairs averaged, half up", 96, [](int x) { return x % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0); }, [](int) { return 128; }},
        {"1000 pixels a column", 48'000, [](int x) { return x % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0); }, [](int) { return 128; }},
        {"stretched", 24, [](int x) { return qRgb(x * 10, x * 10, x * 10); }, [](int j) { return (j / 2) * 10; }},
        {"a pixel split by two columns", 72, [](int x) { return x % 3 == 1 ? qRgb(0, 0, 0) : qRgb(255, 255, 255); },
         [](int) { return 170; }},
        {"transparent is white", 48, [](int) { return qRgba(0, 0, 0, 0); }, [](int) { return 255; }},
        {"half transparent black", 48, [](int) { return qRgba(0, 0, 0, 128); }, [](int) { return 127; }},
    };
    for (const auto& c : cases) {
        QImage frame(c.width, 3, c.width > 100 ? QImage::Format_RGB32 : QImage::Format_ARGB32);
        for (int x = 0; x < c.width; ++x)
            for (int y = 0; y < 3; ++y) frame.setPixel(x, y, c.pixel(x));
        const ScrollFrameSignature signature(frame);
        ASSERT_EQ(signature.values.size(), 48u * 3) << c.name;
        for (int j = 0; j < 48; ++j) EXPECT_NEAR(signature.values[96 + j], c.expected(j), 1) << c.name << " " << j;
    }
    for (const QImage& bad : {QImage(), QImage(10, 16'385, QImage::Format_RGB32)})
        EXPECT_EQ(messageOf<AIError>([&] { ScrollFrameSignature{bad}; }), "Could not inspect the scrolling frame");
    EXPECT_EQ(ScrollFrameSignature(pageRows(2, 0, 16'384)).height, 16'384);

    // The difference of two grabs looks at the middle 80 % of the rows only.
    const QImage page = makePage(Page::text, 400, 600);
    const ScrollFrameSignature a(frameAt(page, 0, 300));
    const auto difference = [&](const QImage& b) { return ScrollFrameSignature::difference(a, ScrollFrameSignature(b)); };
    EXPECT_EQ(difference(frameAt(page, 0, 300)), 0.0);
    EXPECT_EQ(difference(frameAt(page, 0, 299)), 1.0);
    EXPECT_GT(difference(frameAt(page, 40, 300)), 0.003);
    QImage toolbar = frameAt(page, 0, 300);  // a change in the top tenth does not count
    for (int y = 0; y < 29; ++y) std::fill_n(reinterpret_cast<QRgb*>(toolbar.scanLine(y)), 400, 0xff000000u);
    EXPECT_EQ(difference(toolbar), 0.0);
    // A signature of the compared rows alone measures the same, at any height.
    for (const int top : {0, 40, 133}) {
        const QImage b = frameAt(page, top, 300 - top / 2);
        const ScrollFrameSignature compared(b, ScrollFrameSignature::Rows::compared), whole(b), first(frameAt(page, 0, b.height()));
        EXPECT_EQ(ScrollFrameSignature::difference(first, compared), ScrollFrameSignature::difference(first, whole)) << top;
        EXPECT_EQ(compared.values, ScrollFrameSignature::comparedRowsOf(whole.values, whole.height)) << top;
    }
}

TEST(ScrollOverlapSearch, FindsKnownDisplacementsAndRefusesWeakEvidence) {
    const struct {
        const char* name;
        Page page;
        int width, height, previousTop, currentTop;
        std::optional<int> expected;
    } cases[] = {
        {"text down", Page::text, 640, 300, 100, 173, 73},         {"text up", Page::text, 640, 300, 400, 310, -90},
        {"largest shift", Page::text, 640, 300, 0, 240, 240},      {"past it", Page::text, 640, 300, 0, 241, {}},
        {"photo", Page::photo, 500, 240, 50, 111, 61},             {"photo up 2", Page::photo, 500, 240, 300, 298, -2},
        {"noise", Page::noise, 300, 200, 10, 47, 37},              {"narrow noise", Page::noise, 30, 200, 90, 10, -80},
        {"one row", Page::text, 640, 300, 100, 101, {}},
        {"no movement", Page::text, 640, 300, 100, 100, {}},       {"stripes", Page::stripes, 400, 300, 0, 37, {}},
        {"repeated table rows", Page::table, 400, 300, 0, 50, {}}, {"one colour", Page::flat, 400, 300, 0, 50, {}},
        {"64 rows, 16", Page::noise, 200, 64, 100, 116, 16},       {"64 rows, 17", Page::noise, 200, 64, 100, 117, {}},
        {"63 rows", Page::noise, 200, 63, 100, 110, {}},
    };
    for (const auto& c : cases) {
        const QImage page = makePage(c.page, c.width, 1200);
        EXPECT_EQ(searched(frameAt(page, c.previousTop, c.height), frameAt(page, c.currentTop, c.height)), c.expected)
            << c.name;
    }
    const QImage page = makePage(Page::noise, 300, 600);
    EXPECT_EQ(searched(frameAt(page, 0, 200), page.copy(0, 30, 299, 200)), std::nullopt) << "widths differ";
    EXPECT_EQ(searched(frameAt(page, 0, 200), frameAt(page, 30, 201)), std::nullopt) << "heights differ";

    // A quarter of the rows spoiled (a tooltip) is left out of the band scores.
    const ScrollFrameSignature previous(frameAt(page, 100, 300));
    QImage spoiled = frameAt(page, 160, 300);
    for (int y = 0; y < 240; y += 20)
        for (int r = y; r < y + 4; ++r) std::fill_n(reinterpret_cast<QRgb*>(spoiled.scanLine(r)), 300, 0xffff00ffu);
    const ScrollFrameSignature current(spoiled);
    EXPECT_EQ(ScrollStitcher::overlapScore(60, 48, 300, previous.values.data(), 60, 240, current.values.data()), 0.0);
}

// Lines that differ only by their number score alike a line height apart, and numbers in the
// leftmost few percent hardly show in a signature: the pixels decide, and only a shift that alone
// matches them is taken. A page of identical lines proves no shift at all.
TEST(ScrollOverlapSearch, PixelsDecideOnLookAlikeAndSparseLinesAndIdenticalLinesProveNothing) {
    for (const ScrollText kind : {ScrollText::numbered, ScrollText::sparse, ScrollText::identical})
        for (const int line : {16, 19, 24}) {
            const QImage page = scrollTextPageImage(kind, 640, 1200, line);
            for (const int d : {5, line - 1, line, line + 3, 2 * line, 5 * line + 7, -3, -line, -3 * line - 2}) {
                const auto expected = kind == ScrollText::identical ? std::nullopt : std::optional<int>(d);
                EXPECT_EQ(searched(frameAt(page, 400, 300), frameAt(page, 400 + d, 300)), expected)
                    << int(kind) << ", lines of " << line << ", shift " << d;
            }
        }
}

// Code fills the left part of a view and leaves bands of the signature without texture, so the
// scores may favour a wrong shift or none: wherever exactly one shift makes the rows match, that
// one is taken, and no other shift ever is.
TEST(ScrollOverlapSearch, CodeIsJoinedWhereTheRowsProveOneShiftAndNeverWrongly) {
    const QImage prev(BREVALTO_SOURCE_DIR "/tests/Capture/Frames/xterm-code-prev.png");
    const QImage next(BREVALTO_SOURCE_DIR "/tests/Capture/Frames/xterm-code-next.png");
    ASSERT_EQ(prev.size(), QSize(596, 581));
    EXPECT_EQ(searched(prev, next), 260) << "two grabs of a terminal";

    const struct {
        int width, lineHeight, height;
    } listings[] = {{596, 13, 581}, {900, 16, 400}, {1000, 18, 300}};  // the last: scores alone take 149 for 150
    int cases = 0, proven = 0;  // of the sweep: how many the rows proved
    for (const auto& listing : listings) {
        const int h = listing.height, shift = h - std::max(h / 5, 48);
        const QImage page = scrollCodePageImage(listing.width, 3 * h + listing.lineHeight, listing.lineHeight);
        for (int offset = 0; offset < listing.lineHeight; ++offset)
            for (const int step : {h / 4, h / 2, int(0.55 * h), shift})
                for (const int d : {step, -step}) {
                    const QImage previous = frameAt(page, h + offset, h), current = frameAt(page, h + offset + d, h);
                    std::vector<int> matching;
                    for (int k = -shift; k <= shift && matching.size() < 2; ++k)
                        if (ScrollStitcher::overlapMatchesExactly(previous, k, h, current)) matching.push_back(k);
                    const auto found = searched(previous, current);
                    const std::string where = std::to_string(listing.width) + " wide, lines of " +
                                              std::to_string(listing.lineHeight) + ", offset " + std::to_string(offset) +
                                              ", shift " + std::to_string(d);
                    ++cases;
                    if (matching == std::vector<int>{d}) {
                        ++proven;
                        EXPECT_EQ(found, d) << where;
                    } else if (found) {
                        EXPECT_EQ(*found, d) << where;
                    }
                }
    }
    // These listings have no two lines alike, so the rows prove every shift of the sweep: a sweep
    // whose proof failed would check nothing.
    EXPECT_EQ(proven, cases) << proven << " of " << cases << " proven";
}

// Content that changes between grabs proves no shift on the pixels, and the scores' choice holds;
// a band that stays still at the viewport's edge (a sticky header, a toolbar at the bottom) or
// changes in place at its bottom (a status line), and a cursor cell at one place on the screen,
// do not spoil the proof; lines alike but for their number never join a line off.
TEST(ScrollOverlapSearch, ChangedContentKeepsTheScoresChoiceAndStillBandsDoNotSpoilTheProof) {
    const QImage text = makePage(Page::text, 640, 1200);
    QImage caret = frameAt(text, 173, 300);
    for (int y = 40; y < 280; y += 60)  // carets in four places: more than a cursor's cells
        for (int r = y; r < y + 14; ++r) caret.setPixel(300, r, 0xff000000u), caret.setPixel(301, r, 0xff000000u);
    const auto kept = ScrollStitcher::findDisplacement(ScrollFrameSignature(frameAt(text, 100, 300)), ScrollFrameSignature(caret));
    ASSERT_TRUE(kept) << "carets";
    EXPECT_EQ(kept->displacement, 73);
    EXPECT_GT(kept->confidence, 0.55);

    // A bar with a title across rows top ... top + rows; a block cursor at one place on the screen.
    const auto band = [](QImage frame, int top, int rows, const QString& title = QStringLiteral("Manual: Contents")) {
        QPainter painter(&frame);
        painter.fillRect(0, top, frame.width(), rows, QColor(40, 60, 90));
        painter.setPen(Qt::white);
        painter.drawText(QRect(10, top, 300, rows), Qt::AlignVCenter, title);
        return frame;
    };
    const auto cursor = [](QImage frame, int top) {
        for (int y = top; y < top + 14; ++y)
            for (int x = 4; x < 13; ++x) frame.setPixel(x, y, frame.pixel(x, y) ^ 0xffffffu);
        return frame;
    };
    const struct {
        ScrollText kind;
        int top, rows;  // of the band
        bool status;    // the band's text changes from grab to grab, else it stays still
        bool cursor;
        std::vector<int> shifts;
        int proven;  // the shifts up to this far are proven; farther ones keep their shift or find none
        int cursorTop = 90;
    } cases[] = {
        {ScrollText::numbered, 0, 48, false, false, {18, 37, 90, 161, -54}, 161},
        {ScrollText::numbered, 4, 30, false, false, {36, -19}, 36},
        {ScrollText::sparse, 260, 40, false, false, {55, -90}, 90},
        {ScrollText::identical, 0, 48, false, false, {18, 37}, 0},
        {ScrollText::numbered, 274, 26, true, false, {18, 37, 90, 161, -54}, 161},
        {ScrollText::numbered, 276, 24, true, true, {18, 37, 90, 161, -54}, 161},
        // A block cursor right above a status line is no row of it.
        {ScrollText::numbered, 276, 24, true, true, {18, -19, -54, -90}, 90, 246},
        // Past 200 rows too few are compared for a cell to be let differ.
        {ScrollText::numbered, 0, 0, false, true, {18, 36, 90, 180, 230, -54, -226}, 180},
    };
    for (const auto& c : cases) {
        const QImage page = scrollTextPageImage(c.kind, 640, 1200, 18);
        for (const int d : c.shifts) {
            QImage frames[2] = {frameAt(page, 400, 300), frameAt(page, 400 + d, 300)};
            for (int i = 0; i < 2; ++i) {
                if (c.rows) frames[i] = band(frames[i], c.top, c.rows, c.status ? QStringLiteral("Ln %1, Col 1").arg(400 + i * d) : QStringLiteral("Manual: Contents"));
                if (c.cursor) frames[i] = cursor(frames[i], c.cursorTop);
            }
            const auto found = searched(frames[0], frames[1]);
            const std::string where = std::to_string(int(c.kind)) + " under a band at " + std::to_string(c.top) + ", shift " + std::to_string(d);
            if (std::abs(d) <= c.proven) {
                EXPECT_EQ(found, std::optional<int>(d)) << where;
            } else {
                EXPECT_TRUE(!found || *found == d) << where << ": " << *found;
            }
        }
    }

    // Look-alike lines under a sticky header stitch back into the header and the lines below it.
    const QImage page = scrollTextPageImage(ScrollText::numbered, 320, 1200, 18);
    Capture capture;
    auto& s = capture.stitcher;
    for (const int top : {0, 90, 222, 354, 290})
        ASSERT_NE(s.append(band(frameAt(page, top, 240), 0, 40)).kind, Kind::stopped) << top << ": " << s.status();
    QImage expected(320, 594, QImage::Format_RGB32);
    QPainter(&expected).drawImage(0, 0, band(frameAt(page, 0, 240), 0, 40));
    QPainter(&expected).drawImage(0, 240, page.copy(0, 240, 320, 354));
    EXPECT_TRUE(samePixels(s.compose(), expected));
}

// The end of a file as a terminal editor shows it: the last line, then rows of one filler mark
// down to the bottom. Shifts whole lines apart line the filler rows up alike and differ only in
// the cell where the cursor sits; the true shift alone shows the same shapes there, the cursor's
// colours aside, and is taken. A last line that is itself a filler mark leaves them alike: none.
TEST(ScrollOverlapSearch, AtAFilesEndOverFillerRowsTheTrueShiftIsTaken) {
    const auto cursorAt = [](QImage frame, int line) {  // a block cursor inverting the line's first cell
        for (int y = 18 * line; y < 18 * line + 18; ++y)
            for (int x = 4; x < 12; ++x) frame.setPixel(x, y, frame.pixel(x, y) ^ 0xffffffu);
        return frame;
    };
    const struct {
        const char* last;  // the file's last line
        bool cursor;
        std::optional<int> found;
        int line = 5;  // of the previous view that shows the cursor
    } cases[] = {{"}", true, 126}, {"", true, 126}, {"}", false, 126}, {"~", true, std::nullopt},
                 // on the last line in both views: a line off, the one above would pass as a band at the top
                 {"}", true, 126, 7}};
    for (const auto& c : cases) {
        QStringList lines;
        for (int n = 1; n <= 40; ++n) lines << (n % 7 ? QStringLiteral("    value_%1 = check(data, %2);").arg(n).arg(3 * n) : QString());
        lines << QString::fromLatin1(c.last);
        for (int k = 0; k < 20; ++k) lines << QStringLiteral("~");
        const QImage page = scrollLinesImage(480, 61 * 18, 18, 13, 4, lines);
        // The view shows lines 34 ... 41 and filler with the cursor on one line, then line 41 at its top.
        QImage previous = frameAt(page, 33 * 18, 300), current = frameAt(page, 40 * 18, 300);
        if (c.cursor) previous = cursorAt(previous, c.line), current = cursorAt(current, 0);
        EXPECT_EQ(searched(previous, current), c.found) << "last line \"" << c.last << "\", cursor " << c.cursor;
    }
}

TEST(ScrollOverlapSearch, TheExactCheckRescuesAWeakMatchAndRejectsANearOne) {
    // Text repeating every 16 rows, each repeat a shade darker or lighter: a shift one period off
    // scores almost as well as the true one, so only the pixels can decide.
    const QImage unit = makePage(Page::text, 480, 16, 3);
    QImage page(480, 900, QImage::Format_RGB32);
    std::mt19937 rng(11);
    for (int y = 0, shade = 0; y < page.height(); ++y) {
        if (y % 16 == 0) shade = int(rng() % 5);
        for (int x = 0; x < 480; ++x) {
            const QRgb p = unit.pixel(x, y % 16);
            page.setPixel(x, y, qRgb(std::max(qRed(p) - shade, 0), std::max(qGreen(p) - shade, 0), std::max(qBlue(p) - shade, 0)));
        }
    }
    const QImage previous = frameAt(page, 100, 300), current = frameAt(page, 140, 300);
    const auto found = ScrollStitcher::findDisplacement(ScrollFrameSignature(previous), ScrollFrameSignature(current));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->displacement, 40);
    EXPECT_EQ(found->confidence, 1.0);
    QImage touched = current;
    touched.setPixel(200, 150, touched.pixel(200, 150) ^ 1);
    EXPECT_EQ(searched(previous, touched), 40) << "one pixel off in the overlap: a cell";
    touched.setPixel(20, 60, touched.pixel(20, 60) ^ 1);
    touched.setPixel(400, 100, touched.pixel(400, 100) ^ 1);
    EXPECT_EQ(searched(previous, touched), std::nullopt) << "three pixels off, rows apart";

    // The check itself: the overlapping rows only, byte for byte, whatever the pixel layout.
    const QImage photo = makePage(Page::photo, 200, 400), before = frameAt(photo, 50, 100);
    QImage after = frameAt(photo, 80, 100).convertToFormat(QImage::Format_RGB888);
    const auto exact = [&](int d, const QImage& b) { return ScrollStitcher::overlapMatchesExactly(before, d, 100, b); };
    EXPECT_TRUE(exact(-30, frameAt(photo, 20, 100)));
    EXPECT_FALSE(exact(100, frameAt(photo, 150, 100))) << "no overlap";
    after.setPixel(150, 70, 0);  // below the overlap
    EXPECT_TRUE(exact(30, after));
    for (int y = 0; y < 70; ++y) after.setPixel(199, y, 0);  // a scroll bar at the edge stays put
    EXPECT_TRUE(exact(30, after));
    after.setPixel(150, 69, 0);  // the overlap's last row, at the edge of `before`
    EXPECT_TRUE(exact(30, after));
    after.setPixel(150, 67, 0);  // within the overlap
    EXPECT_FALSE(exact(30, after));
}

}  // namespace
}  // namespace brevalto
