// The first frame of a scrolling capture is the view once it settled, not the one grab the
// viewport was chosen on: a program that had not drawn yet when the selection ended (a window
// just mapped, a busy machine) is waited for, and a user who scrolls at once is followed.
#include "ScrollingCaptureFixture.h"

namespace brevalto {
namespace {

using FirstFrame = ScrollingCaptureTest;

TEST_F(FirstFrame, AProgramThatDrawsAfterTheSelectionGivesTheWholePageFromItsTop) {
    struct Case {
        const char* name;
        double drawsAfter;  // seconds after the selection ended; the view is blank until then
        bool automatic;
        int scrolledByHand;  // clicks the user scrolls right after the selection, by hand
    };
    for (const Case& c : {Case{"drawn already", 0.0, true, 0}, Case{"draws late", 0.3, true, 0},
                          Case{"draws just before a step would be answered", 0.5, true, 0},
                          Case{"scrolled by hand at once", 0.0, false, 3}}) {
        SCOPED_TRACE(c.name);
        shots.clear(), partials.clear(), closed = 0, wheel.calls.clear();
        make();
        set([&](auto& s) { s.automatic = c.automatic; });
        scrollTo(0);
        const QImage drawn = screen.displayImages[display];
        bool shown = c.drawsAfter == 0;
        if (!shown) screen.displayImages[display].fill(Qt::white);
        wheel.onScroll = [&](int clicks) {
            scrollTo(offset + clicks * kScrollPageStep);
            if (!shown) screen.displayImages[display].fill(Qt::white);
        };
        ASSERT_TRUE(startSelecting());
        const double drawAt = clock.now() + c.drawsAfter;
        screen.onGrab = [&] {
            if (!shown && clock.now() >= drawAt) shown = true, scrollTo(offset);
        };
        ui.complete(CaptureCoordinator::Selection::region(QRectF(50, 0, 200, 300)));
        QCoreApplication::processEvents();
        if (c.scrolledByHand) {
            wheel.scroll({150, 150}, c.scrolledByHand);
            runUntil([&] { return capture->frames() > 1; }, 5);
            for (int i = 0; i < 40 && offset < page.height() - 300; ++i) {
                wheel.scroll({150, 150}, 3);
                const int frames = capture->frames();
                runUntil([&] { return capture->frames() > frames || capture->paused(); }, 5);
            }
            capture->stopAndSave();
        }
        ASSERT_TRUE(runUntil([&] { return closed > 0 || capture->paused(); }, 60)) << status();
        ASSERT_EQ(closed, 1) << status();
        EXPECT_FALSE(partials.at(0));
        EXPECT_TRUE(sameRgb(shots.at(0).image, page.copy(50, 0, 200, 1000)));
        screen.onGrab = nullptr;
    }
}

}  // namespace
}  // namespace brevalto
