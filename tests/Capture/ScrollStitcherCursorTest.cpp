// A terminal's text cursor in each look it draws it in (a block, an outline box when the terminal
// does not hold the keyboard, an underline, a bar), over a source file as an editor scrolls it to
// its end: the last grab holds the file's last line alone, the cursor on it, over filler lines
// that fit shifts a line apart alike.
#include "Capture/ScrollPixelRows.h"
#include "ScrollStitcherPages.h"

#include <gtest/gtest.h>

namespace brevalto {
namespace {

using namespace stitchertest;

// Every look joins each grab where no cursor does, and stores the page as no cursor does but for
// the cursor of the first grab, which no other grab shows that line: no cursor a later grab shows
// plainly, and the last line plain, as the grab before the last shows it.
TEST(ScrollStitcherCursor, EveryLookOfTheCursorStitchesTheFileToItsEndAsNoCursorDoes) {
    const std::vector<int> tops = {0, 180, 360, 540, 720};
    const auto stitched = [&](CursorLook look, std::vector<std::pair<Kind, int>>& steps) {
        Capture capture;
        for (const QImage& grab : editorEndGrabs(tops, look)) {
            const auto outcome = capture.stitcher.append(grab);
            steps.emplace_back(outcome.kind, outcome.rows);
        }
        EXPECT_FALSE(capture.stitcher.partial()) << capture.stitcher.status();
        return capture.stitcher.compose();
    };
    std::vector<std::pair<Kind, int>> plainSteps;
    const QImage plain = stitched(CursorLook::none, plainSteps);
    ASSERT_EQ(plainSteps, (std::vector<std::pair<Kind, int>>{{Kind::first, 0}, {Kind::accepted, 180}, {Kind::accepted, 180},
                                                             {Kind::accepted, 180}, {Kind::accepted, 180}}));
    for (const CursorLook look : {CursorLook::block, CursorLook::hollow, CursorLook::underline, CursorLook::bar}) {
        SCOPED_TRACE(int(look));
        std::vector<std::pair<Kind, int>> steps;
        const QImage composed = stitched(look, steps);
        EXPECT_EQ(steps, plainSteps);
        EXPECT_TRUE(samePixels(composed, withCursor(plain, QRect(0, 90, 8, 18), look)));
    }
}

// Real grabs of an editor at a file's end, scrolling its last line up to the top over filler rows
// with the cursor on it (Frames/README.md): the outline cursor xterm draws when it does not hold
// the keyboard joins as its block cursor does, and the same view again is the end.
TEST(ScrollStitcherCursor, RealGrabsOfAFilesEndJoinWithTheCursorAsAnOutline) {
    const auto frame = [](const char* name) {
        return QImage(QStringLiteral(BREVALTO_SOURCE_DIR "/tests/Capture/Frames/") + name).convertToFormat(QImage::Format_RGB32);
    };
    const struct {
        const char* name;
        QImage first, last;
    } cases[] = {
        {"xterm's outline", frame("xterm-outline-end-1.png"), frame("xterm-outline-end-2.png")},
        {"xterm's block", frame("xterm-outline-end-1-focused.png"), frame("xterm-outline-end-2-focused.png")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.first.isNull() || c.last.isNull());
        Capture capture;
        auto& s = capture.stitcher;
        ASSERT_EQ(s.append(c.first).kind, Kind::first);
        const auto joined = s.append(c.last);
        EXPECT_EQ(std::pair(joined.kind, joined.rows), std::pair(Kind::accepted, 304)) << s.status();
        EXPECT_EQ(s.append(c.last).kind, Kind::noNewContent);
        EXPECT_FALSE(s.partial());
    }
}

// An editor may answer the wheel by moving its cursor down the view before the view follows: in
// every look, such a grab is the cursor moving alone (no still view, no lost overlap), and the
// cell it left is stored plainly, as the newest grab shows it.
TEST(ScrollStitcherCursor, EveryLookOfTheCursorMovesAloneAsABlockDoes) {
    QImage plain;
    for (const CursorLook look : {CursorLook::none, CursorLook::block, CursorLook::hollow, CursorLook::underline, CursorLook::bar}) {
        SCOPED_TRACE(int(look));
        const std::vector<QImage> grabs = editorEndGrabs({0, 180, 360}, look);
        // The view at 180 again, the cursor four lines further down, near the held rows' top.
        const QImage moved = withCursor(editorEndGrabs({180}, CursorLook::none)[0], QRect(0, 9 * 18, 8, 18), look);
        EXPECT_EQ(ScrollPixelRows(grabs[1], moved).movedCursor() > 0, look != CursorLook::none);
        Capture capture;
        auto& s = capture.stitcher;
        ASSERT_EQ(s.append(grabs[0]).kind, Kind::first);
        ASSERT_EQ(s.append(grabs[1]).kind, Kind::accepted);
        const auto outcome = s.append(moved);
        EXPECT_EQ(std::pair(outcome.kind, outcome.cursorMoved), std::pair(Kind::noNewContent, look != CursorLook::none));
        ASSERT_EQ(s.append(grabs[2]).kind, Kind::accepted) << s.status();
        const QImage composed = s.compose();
        if (look == CursorLook::none) plain = composed;
        EXPECT_TRUE(samePixels(composed, withCursor(plain, QRect(0, 90, 8, 18), look)));
    }
}

// An outline is a cursor only where the grabs differ on it alone: the last line showing a stroke
// inside the box that the line does not have leaves the filler's shifts a line apart as alike as
// before, and the join is refused.
TEST(ScrollStitcherCursor, AnOutlineOverOtherTextIsNoCursor) {
    std::vector<QImage> grabs = editorEndGrabs({0, 180, 360, 540, 720}, CursorLook::none);
    QImage& last = grabs.back();
    for (int y = 3; y < 15; ++y) last.setPixel(4, y, 0xff000000u);
    last = withCursor(last, QRect(0, 0, 8, 18), CursorLook::hollow);
    Capture capture;
    auto& s = capture.stitcher;
    for (std::size_t i = 0; i + 1 < grabs.size(); ++i) ASSERT_EQ(s.append(grabs[i]).kind, i ? Kind::accepted : Kind::first);
    EXPECT_EQ(s.append(last).kind, Kind::stopped);
    EXPECT_TRUE(s.status().starts_with("Lost overlap")) << s.status();
}

}  // namespace
}  // namespace brevalto
