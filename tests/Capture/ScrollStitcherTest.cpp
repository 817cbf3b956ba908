#include "Capture/CaptureError.h"
#include "Capture/ScrollStitcher.h"
#include "Errors/AIError.h"
#include "Platform/AtomicFile.h"
#include "ScrollStitcherPages.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>

namespace brevalto {
namespace {

using namespace stitchertest;

TEST(ScrollStitcher, StitchesKnownPagesBackIntoTheirPixels) {
    const struct {
        Page page;
        std::vector<int> tops;  // frame tops on the page, in grab order
        std::vector<int> rows;  // new rows stored per grab after the first
    } cases[] = {
        {Page::text, {0, 70, 150, 148, 300, 450}, {70, 80, 0, 150, 150}},
        {Page::photo, {600, 530, 400, 300}, {70, 130, 100}},  // up past the first grab
        {Page::noise, {200, 320, 250, 210, 360}, {120, 0, 0, 40}},
        {Page::numbered, {0, 30, 150, 90, 240}, {30, 120, 0, 90}},
        {Page::sparse, {600, 570, 450, 560, 420, 300}, {30, 120, 0, 30, 120}},  // up, as a terminal's history
    };
    for (const auto& c : cases) {
        const QImage page = makePage(c.page, 320, 1200);
        Capture capture;
        auto& s = capture.stitcher;
        std::vector<int> rows;
        for (std::size_t i = 0; i < c.tops.size(); ++i) {
            const auto outcome = s.append(frameAt(page, c.tops[i], 200));
            ASSERT_EQ(outcome.kind, i ? Kind::accepted : Kind::first) << c.tops[i] << ": " << s.status();
            if (i) {
                rows.push_back(outcome.rows);
                EXPECT_GT(outcome.confidence, 0.55);
            }
        }
        EXPECT_EQ(rows, c.rows);
        const int top = *std::min_element(c.tops.begin(), c.tops.end());
        const int bottom = *std::max_element(c.tops.begin(), c.tops.end()) + 200;
        EXPECT_EQ(s.minY(), top - c.tops[0]);
        EXPECT_EQ(s.maxY(), bottom - c.tops[0]);
        EXPECT_EQ(s.frames(), int(c.tops.size()));
        EXPECT_FALSE(s.partial());
        EXPECT_TRUE(samePixels(s.compose(), page.copy(0, top, 320, bottom - top))) << c.tops.size() << " grabs";
    }
}

TEST(ScrollStitcher, RefusalsKeepTheAcceptedPartAndSayWhy) {
    const std::string lost = "Lost overlap near output row 250. Scroll back toward the last accepted frame, then retry.";
    const std::string resized = "Viewport size changed. Finish this capture and select again.";
    const struct {
        const char* name;
        std::function<QImage(const QImage&)> grab;
        std::optional<int> manual;
        Kind kind;
        std::string status;
    } cases[] = {
        {"same grab", [](const QImage& p) { return frameAt(p, 150, 200); }, {}, Kind::noNewContent, "No new content; waiting for scroll"},
        {"same view, edges changed", [](const QImage& p) {
             QImage g = frameAt(p, 150, 200);  // a shade drawn along the bottom, a scroll bar along the side
             for (int x = 0; x < 320; ++x) g.setPixel(x, 199, qRgb(90, 90, 90)), g.setPixel(x, 198, qRgb(x % 7 * 30, 0, 0));
             for (int y = 0; y < 200; ++y) g.setPixel(316, y, qRgb(0, 0, 255));
             return g;
         }, {}, Kind::noNewContent, "No new content; waiting for scroll"},
        {"a caret blinks", [](const QImage& p) {
             QImage g = frameAt(p, 150, 200);
             for (int y = 60; y < 74; ++y) g.setPixel(100, y, qRgb(0, 0, 0)), g.setPixel(101, y, qRgb(0, 0, 0));
             return g;
         }, {}, Kind::noNewContent, "No new content; waiting for scroll"},
        {"changed in place where signatures do not look: not still, the capture goes on", [](const QImage& p) {
             QImage g = frameAt(p, 150, 200);  // marks in the leftmost columns
             for (int y = 60; y < 72; ++y) g.setPixel(1, y, qRgb(0, 0, 0)), g.setPixel(1, y + 40, qRgb(0, 0, 0));
             return g;
         }, {}, Kind::noNewContent, "2 accepted frames; 250 px high"},
        {"changed beyond a quarter of the rows without a shift", [](const QImage& p) {
             QImage g = frameAt(p, 150, 200);
             QPainter(&g).fillRect(40, 30, 200, 100, Qt::black);
             return g;
         }, {}, Kind::stopped, lost},
        {"taller", [](const QImage& p) { return frameAt(p, 150, 201); }, {}, Kind::stopped, resized},
        {"narrower", [](const QImage& p) { return p.copy(0, 150, 300, 200); }, {}, Kind::stopped, resized},
        {"one row", [](const QImage& p) { return frameAt(p, 151, 200); }, {}, Kind::stopped, lost},
        {"too far", [](const QImage& p) { return frameAt(p, 500, 200); }, {}, Kind::stopped, lost},
        {"one colour", [](const QImage&) { return makePage(Page::flat, 320, 200); }, {}, Kind::stopped, lost},
        {"stripes", [](const QImage&) { return makePage(Page::stripes, 320, 200); }, {}, Kind::stopped, lost},
        {"manual 1", [](const QImage& p) { return frameAt(p, 151, 200); }, 1, Kind::stopped, lost},
        {"manual -1", [](const QImage& p) { return frameAt(p, 149, 200); }, -1, Kind::stopped, lost},
        {"manual 85 %", [](const QImage& p) { return frameAt(p, 320, 200); }, 170, Kind::stopped, lost},
        {"manual -161", [](const QImage& p) { return frameAt(p, 0, 200); }, -161, Kind::stopped, lost},
    };
    const QImage page = makePage(Page::text, 320, 1200);
    for (const auto& c : cases) {
        Capture capture;
        auto& s = capture.stitcher;
        ASSERT_EQ(s.append(frameAt(page, 100, 200)).kind, Kind::first);
        ASSERT_EQ(s.append(frameAt(page, 150, 200)).kind, Kind::accepted);
        const auto stored = std::tuple(s.frames(), s.maxY(), s.strips().size(), s.diskBytes());
        EXPECT_EQ(s.append(c.grab(page), c.manual).kind, c.kind) << c.name;
        EXPECT_EQ(s.status(), c.status) << c.name;
        EXPECT_EQ(s.partial(), c.kind != Kind::noNewContent) << c.name;
        EXPECT_EQ(std::tuple(s.frames(), s.maxY(), s.strips().size(), s.diskBytes()), stored) << c.name;
        EXPECT_EQ(s.maxY(), 250) << c.name;
        EXPECT_EQ(s.append(frameAt(page, 230, 200)).kind, Kind::accepted) << c.name << ": still compared with the last";
        EXPECT_TRUE(samePixels(s.compose(), page.copy(0, 100, 320, 330))) << c.name;
    }
}

// A program may answer the wheel by moving its block cursor down the view before the view
// follows: such a grab is no still view and leaves the status as it was, for as many grabs in a
// row as a cursor needs to cross the view a line of 8 rows at a time; a view that still changes
// then has lost the overlap, never ended. A view that stopped changing is still.
TEST(ScrollStitcher, ACursorThatMovesAloneIsNoStillViewForAsManyStepsAsTheViewHasLines) {
    const QImage page = makePage(Page::text, 320, 1200);
    const auto withCursor = [&](int top, int line) {  // a block cursor inverting a cell of the line
        QImage frame = frameAt(page, top, 200);
        for (int y = 18 * line + 2; y < 18 * line + 16; ++y)
            for (int x = 4; x < 12; ++x) frame.setPixel(x, y, frame.pixel(x, y) ^ 0xffffffu);
        return frame;
    };
    const int lines = 200 / 8;  // a cursor crossing the view a line at a time
    Capture capture;
    auto& s = capture.stitcher;
    ASSERT_EQ(s.append(withCursor(100, 1)).kind, Kind::first);
    ASSERT_EQ(s.append(withCursor(150, 1)).kind, Kind::accepted);
    const std::string status = s.status();
    for (int step = 1; step <= lines; ++step) {
        const auto outcome = s.append(withCursor(150, 1 + 2 * (step % 4 + 1)));
        EXPECT_EQ(outcome.kind, Kind::noNewContent) << step;
        EXPECT_TRUE(outcome.cursorMoved) << step;
        EXPECT_EQ(s.status(), status) << step;
    }
    EXPECT_FALSE(s.partial());
    EXPECT_EQ(s.append(withCursor(150, 10)).kind, Kind::stopped) << "still changing past the bound";
    EXPECT_TRUE(s.status().starts_with("Lost overlap near output row 250.")) << s.status();
    EXPECT_EQ(s.frames(), 2);
    ASSERT_EQ(s.append(withCursor(230, 9)).kind, Kind::accepted) << s.status();
    EXPECT_TRUE(s.append(withCursor(230, 3)).cursorMoved) << "the count starts again from the accepted grab";
    EXPECT_TRUE(s.append(withCursor(230, 10)).cursorMoved);
    // Stopped where it went: still, and the view as it stands is the one held.
    const auto still = s.append(withCursor(230, 10));
    EXPECT_EQ(std::tuple(still.kind, still.cursorMoved), std::tuple(Kind::noNewContent, false));
    EXPECT_EQ(s.status(), "No new content; waiting for scroll");
    const QImage composed = s.compose();
    EXPECT_TRUE(samePixels(composed.copy(0, composed.height() - 20, 320, 20), withCursor(230, 10).copy(0, 180, 320, 20)));
}

// A block cursor that stays near the bottom of the view as the page scrolls (an editor that moves
// its cursor down first) is stored once, where the newest grab shows it: the rows a grab showed
// under its cursor come from the next grab, which shows them plainly.
// The image with a block cursor 8 x 14 pixels at the left edge from row `top`, over whatever lies there.
QImage cursorAt(QImage image, int top) {
    for (int y = top; y < top + 14; ++y)
        for (int x = 4; x < 12; ++x) image.setPixel(x, y, image.pixel(x, y) ^ 0xffffffu);
    return image;
}

TEST(ScrollStitcher, ACursorLeftBehindIsNotStoredWithThePage) {
    const QImage page = scrollTextPageImage(ScrollText::numbered, 320, 1200, 18);
    Capture capture;
    auto& s = capture.stitcher;
    const std::vector<int> tops = {0, 54, 108, 162, 216};
    for (const int top : tops) ASSERT_NE(s.append(cursorAt(frameAt(page, top, 200), 164)).kind, Kind::stopped) << top << ": " << s.status();
    EXPECT_TRUE(samePixels(s.compose(), cursorAt(page.copy(0, 0, 320, 416), 216 + 164)));
}

// A block cursor that stays on its line of text while the view scrolls, on the numbered page:
// where a later grab shows that line plainly as content, the cursor is not in an image called
// complete. The cursor on a line the grabs store at once (mid-view) or on one they hold back first
// (at the bottom), then gone: the image holds the page, or the join is refused.
TEST(ScrollStitcher, ABlockCursorIsNotStoredWhereALaterGrabShowsItsLinePlainly) {
    const QImage page = scrollTextPageImage(ScrollText::numbered, 320, 1200, 18);
    for (const int line : {100, 182}) {  // the cursor's page row
        SCOPED_TRACE(line);
        Capture capture;
        auto& s = capture.stitcher;
        const std::vector<int> tops = {0, 36, 72, 108};
        for (std::size_t i = 0; i < tops.size(); ++i) {
            const QImage grab = frameAt(page, tops[i], 200);
            if (s.append(i < 2 ? cursorAt(grab, line - tops[i]) : grab).kind == Kind::stopped) break;
        }
        const QImage composed = s.compose();
        EXPECT_TRUE(s.partial() || samePixels(composed, page.copy(0, 0, 320, composed.height()))) << s.status();
    }
}

// Real grabs of a pager on a header that repeats a block of lines for each processor
// (Frames/README.md): the view moved 325 rows down the page, and the block's showing 260 rows the
// other way fits the rows as well. After a wheel step the step's way decides, down the page and,
// the grabs taken the other way round, up it; with no step known (the user scrolls) two shifts
// fit and the join is refused.
TEST(ScrollStitcher, ABlockThePageRepeatsJoinsTheWayTheWheelStepped) {
    const QImage prev(BREVALTO_SOURCE_DIR "/tests/Capture/Frames/xterm-repeated-block-prev.png");
    const QImage next(BREVALTO_SOURCE_DIR "/tests/Capture/Frames/xterm-repeated-block-next.png");
    ASSERT_FALSE(prev.isNull() || next.isNull());
    using Step = ScrollStitcher::Step;
    const struct {
        const char* name;
        const QImage &first, &second;
        Step step;
        bool joined;
    } cases[] = {{"a step down", prev, next, Step::down, true},
                 {"a step up", next, prev, Step::up, true},
                 {"no step known", prev, next, Step::unknown, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Capture capture;
        auto& s = capture.stitcher;
        ASSERT_EQ(s.append(c.first).kind, Kind::first);
        const auto outcome = s.append(c.second, std::nullopt, {}, c.step);
        if (!c.joined) {
            EXPECT_EQ(outcome.kind, Kind::stopped);
            EXPECT_TRUE(s.partial());
            continue;
        }
        ASSERT_EQ(outcome.kind, Kind::accepted) << s.status();
        EXPECT_EQ(outcome.rows, 325);
        const QImage composed = s.compose();
        ASSERT_EQ(composed.height(), 593 + 325);
        const int reach = 593 / 6;
        EXPECT_TRUE(samePixels(composed.copy(0, reach, 596, 593 - 2 * reach), prev.copy(0, reach, 596, 593 - 2 * reach)));
        EXPECT_TRUE(samePixels(composed.copy(0, 325 + reach, 596, 593 - 2 * reach), next.copy(0, reach, 596, 593 - 2 * reach)));
    }
}

// Real grabs of an editor that underlines the cursor's line across the view (Frames/README.md):
// the underline moves against the page at every step, from the view's fifth text row to the top
// at the file's end, where the true shift and a line off each way otherwise fit alike. Each join takes the true shift; every row a grab shows away from its edges is
// stored as that grab shows it, but for the grab's own underlined line, which is stored only
// where no other grab shows that line plainly; the image ends with the newest grab's bottom rows
// (the ruler as the screen shows it last).
TEST(ScrollStitcher, AnUnderlinedLineFollowingTheCursorJoinsAtTheTrueShiftAndIsStoredPlain) {
    const auto frame = [](const char* name) { return QImage(QStringLiteral(BREVALTO_SOURCE_DIR "/tests/Capture/Frames/") + name); };
    const auto underlined = [](const QImage& image, int y) {  // fewer than an eighth of the row white
        const int w = image.width() * 43 / 48;
        int white = 0;
        for (int x = 0; x < w; ++x) white += image.pixel(x, y) == 0xffffffffu;
        return 8 * white < w;
    };
    const struct {
        const char* name;
        std::vector<QImage> grabs;
        std::vector<int> rows;  // each join's shift
    } cases[] = {
        {"100x46, to the file's end",
         {frame("xterm-cursorline-end-1.png"), frame("xterm-cursorline-end-2.png"), frame("xterm-cursorline-end-3.png")},
         {312, 286}},
        {"80x24, onto a blank line", {frame("xterm-cursorline-small-prev.png"), frame("xterm-cursorline-small-next.png")}, {156}},
        {"80x24, the cursor's column shaded",
         {frame("xterm-cursorcolumn-small-prev.png"), frame("xterm-cursorcolumn-small-next.png")}, {156}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Capture capture;
        auto& s = capture.stitcher;
        std::vector<int> tops = {0};
        for (std::size_t i = 0; i < c.grabs.size(); ++i) {
            ASSERT_FALSE(c.grabs[i].isNull());
            const auto outcome = s.append(c.grabs[i]);
            ASSERT_EQ(outcome.kind, i ? Kind::accepted : Kind::first) << "grab " << i << ": " << s.status();
            if (i == 0) continue;
            EXPECT_EQ(outcome.rows, c.rows[i - 1]);
            tops.push_back(tops.back() + c.rows[i - 1]);
        }
        EXPECT_FALSE(s.partial());
        const QImage composed = s.compose().convertToFormat(QImage::Format_RGB32);
        const int h = c.grabs[0].height(), reach = h / 6;
        ASSERT_EQ(composed.height(), tops.back() + h);
        for (std::size_t i = 0; i < c.grabs.size(); ++i) {
            const QImage grab = c.grabs[i].convertToFormat(QImage::Format_RGB32);
            int line = -100;  // the grab's underline row
            for (int y = 0; y < h; ++y)
                if (underlined(grab, y)) line = y;
            for (int y = reach; y < h - reach; ++y)
                if (y > line || y < line - 12) {
                    EXPECT_TRUE(samePixels(composed.copy(0, tops[i] + y, grab.width(), 1), grab.copy(0, y, grab.width(), 1)))
                        << "grab " << i << ", row " << y;
                }
        }
        int lines = 0;  // the first grab's own, which no other grab shows
        for (int y = 0; y < composed.height(); ++y) lines += underlined(composed, y);
        EXPECT_EQ(lines, 1);
        EXPECT_TRUE(samePixels(composed.copy(0, composed.height() - reach, composed.width(), reach),
                               c.grabs.back().copy(0, h - reach, composed.width(), reach)));
    }
}

// Real grabs of xterm at its default font (Frames/README.md), each row a grab shows away from its
// edges stored as that grab shows it, but for the grab's own block cursor: an editor that moves
// its cursor on before it recentres the view, a cursor the newest grab no longer shows stored
// from the accepted grab; the same at 80 x 24, where the overlap holds the cursor the accepted
// grab showed and the status line, with only a row short of the rows a cell asks for; and a text
// browser whose cursor at the top edge changes a pixel of a table's rule that stands still in
// every grab, in a column the comparison leaves out. An editor that numbers each line by its
// distance from the cursor changes the number on every line at every step: no grab may store
// numbers the next one contradicts, and the join is refused. At a file's end, an editor that
// scrolls its last line to the top over filler rows, the cursor on it, shows that line only in
// the edge rows the comparison leaves out, where every shift a line apart fits the filler alike:
// the edge rows there take the true one, and the same view again is the end.
TEST(ScrollStitcher, EveryRowIsStoredAsTheGrabsShowItAwayFromTheirEdgesButForTheirCursor) {
    const auto frame = [](const char* name) {
        return QImage(QStringLiteral(BREVALTO_SOURCE_DIR "/tests/Capture/Frames/") + name).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    };
    const auto cursor = [](const QImage& image, int y) {  // a block over the first cell
        for (int x = 1; x < 5; ++x)
            if (image.pixel(x, y) != 0xff000000u) return false;
        return true;
    };
    using Step = std::pair<Kind, int>;  // each grab's outcome, and how far it grew the image
    const struct {
        const char* name;
        std::vector<const char*> grabs;
        std::vector<Step> steps;
    } cases[] = {
        {"the cursor moved on before the next shift",
         {"xterm-recentre-1.png", "xterm-recentre-2.png", "xterm-recentre-3.png", "xterm-recentre-4.png"},
         {{Kind::first, 0}, {Kind::accepted, 299}, {Kind::noNewContent, 0}, {Kind::accepted, 325}}},
        {"80 x 24, the cursor left in the overlap",
         {"xterm-recentre-small-1.png", "xterm-recentre-small-2.png", "xterm-recentre-small-3.png"},
         {{Kind::first, 0}, {Kind::noNewContent, 0}, {Kind::accepted, 182}}},
        {"a cursor at the top edge over a table's rule",
         {"xterm-table-rule-1.png", "xterm-table-rule-2.png", "xterm-table-rule-3.png"},
         {{Kind::first, 0}, {Kind::accepted, 325}, {Kind::accepted, 325}}},
        {"the last line at the top over filler rows",
         {"xterm-filler-end-1.png", "xterm-filler-end-2.png", "xterm-filler-end-2.png"},
         {{Kind::first, 0}, {Kind::accepted, 260}, {Kind::noNewContent, 0}}},
        {"numbers that change on every line",
         {"xterm-relative-numbers-1.png", "xterm-relative-numbers-2.png"},
         {{Kind::first, 0}, {Kind::stopped, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Capture capture;
        auto& s = capture.stitcher;
        std::vector<QImage> grabs;
        std::vector<int> tops;
        for (std::size_t i = 0; i < c.grabs.size(); ++i) {
            grabs.push_back(frame(c.grabs[i]));
            ASSERT_FALSE(grabs.back().isNull());
            const auto outcome = s.append(grabs.back());
            ASSERT_EQ(Step(outcome.kind, outcome.rows), c.steps[i]) << "grab " << i << ": " << s.status();
            if (outcome.kind == Kind::stopped) {
                EXPECT_TRUE(s.status().starts_with("Lost overlap")) << s.status();
                grabs.pop_back();
                break;
            }
            tops.push_back(tops.empty() ? 0 : tops.back() + outcome.rows);
        }
        EXPECT_EQ(s.partial(), grabs.size() < c.grabs.size());
        const QImage composed = s.compose().convertToFormat(QImage::Format_RGB32);
        const int h = grabs[0].height(), w = grabs[0].width(), reach = h / 6;
        for (std::size_t i = 0; i < grabs.size(); ++i) {
            const QImage grab = grabs[i].convertToFormat(QImage::Format_RGB32);
            for (int y = reach; y < h - reach; ++y)
                if (!cursor(grab, y)) {
                    EXPECT_TRUE(samePixels(composed.copy(0, tops[i] + y, w, 1), grab.copy(0, y, w, 1))) << "grab " << i << ", row " << y;
                }
        }
    }
}

// An editor that highlights the bracket matching the one under its cursor: the first grab shows
// the highlighted bracket mid-view, the next, after a shift, shows it plainly near its top. A look
// that follows the cursor is stored plainly where a grab shows it so, as a cursor's cell is.
TEST(ScrollStitcher, ALookThatFollowsTheCursorIsStoredPlainlyWhereAGrabShowsItSo) {
    const auto frame = [](const char* name) {
        return QImage(QStringLiteral(BREVALTO_SOURCE_DIR "/tests/Capture/Frames/") + name).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    };
    const QImage first = frame("xterm-bracket-match-1.png"), next = frame("xterm-bracket-match-2.png");
    ASSERT_FALSE(first.isNull() || next.isNull());
    Capture capture;
    auto& s = capture.stitcher;
    ASSERT_EQ(s.append(first).kind, Kind::first);
    const auto outcome = s.append(next);
    ASSERT_EQ(outcome.kind, Kind::accepted) << s.status();
    const QImage composed = s.compose().convertToFormat(QImage::Format_RGB32), plain = next.convertToFormat(QImage::Format_RGB32);
    // Below the title bar and the cursor's line, down to the band the search leaves at the top.
    for (int y = 26; y < next.height() / 6; ++y)
        EXPECT_TRUE(samePixels(composed.copy(0, outcome.rows + y, next.width(), 1), plain.copy(0, y, next.width(), 1))) << "row " << y;
}

TEST(ScrollStitcher, AManualDisplacementHoldsWhereTheSearchFindsNothing) {
    const QImage top = makePage(Page::text, 320, 200, 1), below = makePage(Page::noise, 320, 200, 2);
    Capture capture;
    auto& s = capture.stitcher;
    s.append(top);
    EXPECT_EQ(s.append(below).kind, Kind::stopped) << "unrelated grabs: nothing to find";
    const auto outcome = s.append(below, 160);  // the most a grab may move: 4/5 of 200
    EXPECT_EQ(std::tuple(outcome.kind, outcome.rows, outcome.confidence), std::tuple(Kind::accepted, 160, 0.0));
    EXPECT_EQ(s.status(), "Manual alignment: inspect the seam before sharing.");
    EXPECT_TRUE(s.partial());
    // The rows of the first grab that the second shows away from its edges (from its row 33 on)
    // are the second's: no stored row contradicts a grab, whoever placed it.
    const QImage composed = s.compose();
    EXPECT_TRUE(samePixels(composed.copy(0, 0, 320, 193), top.copy(0, 0, 320, 193)));
    EXPECT_TRUE(samePixels(composed.copy(0, 193, 320, 167), below.copy(0, 33, 320, 167)));
    EXPECT_EQ(s.append(below, -2).kind, Kind::stopped) << "a grab placed by hand where the stored rows contradict it";
    EXPECT_TRUE(samePixels(s.compose(), composed));
}

TEST(ScrollStitcher, EachBudgetHoldsAtItsLimitAndRefusesOneRowPast) {
    const struct {
        const char* name;
        ScrollBudget budget;
        int width, height, limitRows;
    } cases[] = {
        {"height", {16 << 20, 1 << 20, 500}, 64, 100, 500},
        {"memory", {16 << 20, 64 << 20, 100'000}, 2048, 100, 924},       // 8 x 2048 x (100 + 924) = 16 MiB
        {"area", {1'000'000'000, 64 << 20, 100'000}, 40'000, 100, 1000},  // 40,000,000 pixels
    };
    for (const auto& c : cases) {
        Capture capture(c.budget);
        auto& s = capture.stitcher;
        ASSERT_EQ(s.append(pageRows(c.width, 0, c.height)).kind, Kind::first) << c.name;
        int top = 0;
        for (int step; (step = std::min(80, c.limitRows - 2 - c.height - top)) > 0; top += step)
            ASSERT_EQ(s.append(pageRows(c.width, top + step, c.height), step).kind, Kind::accepted) << c.name;
        EXPECT_EQ(s.append(pageRows(c.width, top + 3, c.height), 3).kind, Kind::budgetReached) << c.name;
        EXPECT_EQ(s.status(), "Memory/height budget reached. Finish to save the valid part.") << c.name;
        EXPECT_EQ(s.maxY(), c.limitRows - 2) << c.name;
        ASSERT_EQ(s.append(pageRows(c.width, top + 2, c.height), 2).kind, Kind::accepted) << c.name;
        if (c.width * c.limitRows <= 4'000'000) {
            EXPECT_TRUE(samePixels(s.compose(), pageRows(c.width, 0, c.limitRows)));
        }
    }
    // The first grab: 16 x w x h within the memory, h within the height and its strip within the
    // disk budget; and the budget itself.
    const std::string memory = "The first frame exceeds the scrolling memory budget. Select a smaller viewport.";
    const struct {
        ScrollBudget budget;
        QImage grab;
        std::string error;
    } firsts[] = {
        {{16 << 20, 8 << 20, 100'000}, pageRows(1024, 0, 1024), "no error"},
        {{16 << 20, 8 << 20, 100'000}, pageRows(1024, 0, 1025), memory},
        {{16 << 20, 1 << 20, 99}, pageRows(64, 0, 100), memory},
        {{16 << 20, 1 << 20, 100'000}, makePage(Page::noise, 600, 600), "The first frame exceeds the disk budget"},
    };
    for (const auto& c : firsts) {
        Capture capture(c.budget);
        EXPECT_EQ(messageOf<AIError>([&] { capture.stitcher.append(c.grab); }), c.error);
        EXPECT_EQ(capture.stitcher.frames(), c.error == "no error" ? 1 : 0);
        EXPECT_TRUE(capture.stitcher.strips().empty()) << "a first grab is held until a second shows its rows";
    }
    TestFolder dir;
    for (const ScrollBudget bad : {ScrollBudget{(16 << 20) - 1, 1 << 20, 1}, ScrollBudget{16 << 20, (1 << 20) - 1, 1},
                                   ScrollBudget{16 << 20, 1 << 20, 0}})
        EXPECT_EQ(messageOf<AIError>([&] { ScrollStitcher(dir / "staging", bad); }), "Invalid scrolling memory/disk budget");
    EXPECT_FALSE(fs::exists(dir / "staging"));
}

TEST(ScrollStitcher, TheDiskBudgetCountsStripBytesExactly) {
    // After the second grab, 400 rows down: the rows that both show are stored, from 400 plus
    // the edge rows (600 / 64) down to 600 less them; the rows above and below are held, and
    // counted as the strips they would make when the grab is accepted, so that composing never
    // refuses them.
    const QImage page = makePage(Page::noise, 600, 1400);  // noise does not compress
    const std::int64_t stored = ScrollStitcher::encodeStrip(frameAt(page, 0, 409)).size() +
                                   ScrollStitcher::encodeStrip(page.copy(0, 409, 600, 182)).size() +
                                   ScrollStitcher::encodeStrip(page.copy(0, 591, 600, 409)).size();
    ASSERT_GE(stored, 1 << 20);
    for (const std::int64_t disk : {stored, stored - 1}) {
        Capture capture({64 << 20, disk, 100'000});
        auto& s = capture.stitcher;
        s.append(frameAt(page, 0, 600));
        const bool fits = s.append(frameAt(page, 400, 600)).kind == Kind::accepted;
        EXPECT_EQ(fits, disk == stored);
        EXPECT_EQ(s.append(frameAt(page, fits ? 800 : 400, 600)).kind, Kind::budgetReached);
        EXPECT_EQ(s.status(), "Disk budget reached. Finish to save the valid part.");
        EXPECT_LE(s.diskBytes(), disk);
        EXPECT_TRUE(samePixels(s.compose(), page.copy(0, 0, 600, fits ? 1000 : 600))) << "the stored part";
    }
}

TEST(ScrollStitcher, LostStagingNeverYieldsACorruptImage) {
    const std::string unavailable = "A staging strip is unavailable. No output was committed.";
    const QImage page = makePage(Page::text, 320, 1200);
    for (const char* loss : {"folder", "strip", "damaged strip", "staging removed"}) {
        Capture capture;
        auto& s = capture.stitcher;
        s.append(frameAt(page, 0, 200));
        ASSERT_EQ(s.append(frameAt(page, 90, 200)).kind, Kind::accepted);
        const std::string what = loss;
        if (what == "folder") {  // the next write fails and nothing moves
            fs::remove_all(s.folder());
            EXPECT_THROW(s.append(frameAt(page, 180, 200)), FileError);
            EXPECT_EQ(std::tuple(s.frames(), s.maxY(), s.strips().size()), std::tuple(2, 290, 1u));
        } else if (what == "staging removed") {
            s.removeStaging();
        } else if (what == "strip") {
            fs::remove(s.strips().back().url);
        } else {
            AtomicFile::write(s.strips().back().url, ScrollStitcher::encodeStrip(frameAt(page, 0, 89)));
        }
        EXPECT_EQ(messageOf<AIError>([&] { s.compose(); }), unavailable) << loss;
    }
    Capture capture;
    EXPECT_EQ(messageOf<AIError>([&] { capture.stitcher.compose(); }),
              "Scrolling needs at least one accepted frame within the memory budget.");
    std::stop_source cancelled;
    cancelled.request_stop();
    EXPECT_THROW(capture.stitcher.append(frameAt(page, 0, 200), {}, cancelled.get_token()), CaptureCancelled);
    EXPECT_EQ(capture.stitcher.frames(), 0);
    capture.stitcher.append(frameAt(page, 0, 200));
    EXPECT_THROW(capture.stitcher.compose(cancelled.get_token()), CaptureCancelled);
}

TEST(ScrollStitcher, StripsAreBarePNGOfTheGrabPixels) {
    QImage grab = makePage(Page::photo, 120, 80);
    grab.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
    grab.setText(QStringLiteral("Title"), QStringLiteral("secret"));
    const QByteArray png = ScrollStitcher::encodeStrip(grab);
    for (const char* chunk : {"iCCP", "gAMA", "cHRM", "sRGB", "tEXt", "zTXt", "iTXt"}) EXPECT_FALSE(png.contains(chunk)) << chunk;
    EXPECT_TRUE(samePixels(QImage::fromData(png, "png"), grab));
    Capture capture;
    capture.stitcher.append(grab);
    const QImage composed = capture.stitcher.compose();
    EXPECT_EQ(composed.colorSpace(), QColorSpace(QColorSpace::DisplayP3));
    EXPECT_TRUE(samePixels(composed, grab)) << "a single grab composes to itself, unconverted";
}

// Strips of every pixel format read back as the general PNG writer's files do: opaque pixels
// exactly, translucent ones through the same straight-alpha round trip.
TEST(ScrollStitcher, StripsReadBackAsTheGeneralWriterStoresThem) {
    const QImage photo = makePage(Page::photo, 97, 40);
    QImage translucent = photo.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < translucent.height(); ++y)
        for (int x = 0; x < translucent.width(); ++x)
            translucent.setPixel(x, y, (translucent.pixel(x, y) & 0xffffffu) | (std::uint32_t((x * 7 + y * 3) % 256) << 24));
    const QImage cases[] = {photo, photo.convertToFormat(QImage::Format_ARGB32_Premultiplied), translucent,
                            translucent.convertToFormat(QImage::Format_ARGB32_Premultiplied),
                            photo.convertToFormat(QImage::Format_RGB888), makePage(Page::flat, 1, 1)};
    for (const QImage& image : cases) {
        QByteArray reference;
        QBuffer buffer(&reference);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(QImageWriter(&buffer, "png").write(image));
        const QImage strip = QImage::fromData(ScrollStitcher::encodeStrip(image), "png");
        ASSERT_FALSE(strip.isNull()) << image.format();
        EXPECT_TRUE(samePixels(strip, QImage::fromData(reference, "png"))) << image.format();
        EXPECT_EQ(strip.hasAlphaChannel(), image.format() != QImage::Format_RGB888 && image.pixel(5 % image.width(), 0) >> 24 != 255);
    }
}

}  // namespace
}  // namespace brevalto
