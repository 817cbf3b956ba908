// A screen grab takes our windows out of the shot without taking the keyboard from the one that
// holds it, or was just asked to hold it (the panel opened by its hot key), even around a window
// manager that is late (held still here with SIGSTOP, as a loaded machine holds it).
#include "Platform/Linux/X11CaptureOwnWindows.h"
#include "Platform/Linux/X11ScreenCapture.h"
#include "HideCounter.h"
#include "QtWait.h"

#include <QFile>
#include <QPalette>
#include <QWidget>
#include <QWindow>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <thread>

namespace brevalto {
namespace {

class CaptureKeyboardX11Test : public ::testing::Test {
protected:
    void SetUp() override {
        c_ = xcb_connect(nullptr, nullptr);
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        manager_ = qEnvironmentVariableIntValue("BREVALTO_TEST_WM_PID");
        ASSERT_GT(manager_, 0);
        // A frameless red window with a notch cut from its bottom corners, as the panel's outline.
        panel_.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        QPalette palette;
        palette.setColor(QPalette::Window, QColor(255, 0, 0));
        panel_.setPalette(palette);
        panel_.setAutoFillBackground(true);
        panel_.setGeometry(area_.x() + 100, area_.y() + 50, 300, 200);
        panel_.setMask(QRegion(0, 0, 300, 180) + QRegion(20, 180, 260, 20));
    }
    void TearDown() override {
        ::kill(manager_, SIGCONT);
        xcb_disconnect(c_);
        // A window manager that stopped answering fails every later x11 test of the run: say
        // what became of it.
        if (HasFailure()) {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(manager_));
            std::cerr << "window manager: " << (stat.open(QIODevice::ReadOnly) ? stat.readLine(200).toStdString() : "gone")
                      << '\n';
        }
    }

    xcb_window_t panelId() { return xcb_window_t(panel_.winId()); }
    xcb_window_t focus() {
        auto* reply = xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr);
        const xcb_window_t window = reply ? reply->focus : XCB_NONE;
        std::free(reply);
        return window;
    }
    // The window's shape as the server holds it, in its own pixels.
    QRegion shape(xcb_window_t window) {
        auto* reply = xcb_shape_get_rectangles_reply(
            c_, xcb_shape_get_rectangles(c_, window, XCB_SHAPE_SK_BOUNDING), nullptr);
        QRegion region;
        if (!reply) return region;
        const xcb_rectangle_t* r = xcb_shape_get_rectangles_rectangles(reply);
        for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(reply); ++i)
            region += QRect(r[i].x, r[i].y, r[i].width, r[i].height);
        std::free(reply);
        return region;
    }
    bool viewable(xcb_window_t window) {
        auto* a = xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, window), nullptr);
        const bool result = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(a);
        return result;
    }
    // The window manager lists the window among those it manages.
    bool managed(xcb_window_t window) {
        auto* atom = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, 16, "_NET_CLIENT_LIST"), nullptr);
        auto* list = atom ? xcb_get_property_reply(
                                c_, xcb_get_property(c_, 0, root_, atom->atom, XCB_ATOM_WINDOW, 0, 4096), nullptr)
                          : nullptr;
        const auto* windows = list ? static_cast<const xcb_window_t*>(xcb_get_property_value(list)) : nullptr;
        const bool found = windows && std::count(windows, windows + xcb_get_property_value_length(list) / 4, window);
        std::free(list);
        std::free(atom);
        return found;
    }
    // Shown, painted, and with the keyboard as the server sees it: where keys go. (After a stall
    // of the window manager Qt may go on taking it for inactive for seconds.)
    bool panelHoldsTheKeyboard() {
        return viewable(panelId()) && panel_.windowHandle()->isExposed() && focus() == panelId();
    }
    void showActivePanel() {
        panel_.show();
        panel_.activateWindow();
        ASSERT_TRUE(waitUntil([&] { return panelHoldsTheKeyboard() && panel_.isActiveWindow(); }))
            << "the panel never had the keyboard";
    }
    // Whether a grab of the area shows any pixel of the panel's red.
    bool shotShowsThePanel() {
        const QImage shot = capture_.grabDisplay(capture_.displays().front().id, area_, false);
        EXPECT_FALSE(shot.isNull());
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if (shot.pixel(x, y) == qRgb(255, 0, 0)) return true;
        return false;
    }

    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = XCB_NONE;
    pid_t manager_ = 0;
    const QRect area_{300, 200, 800, 500};
    X11ScreenCapture capture_;
    QWidget panel_;
};

// Out of the shot, the panel keeps its place, its shape and the keyboard. A grab the window
// manager is late for takes it down (its frame would show it) and asks the keyboard back; the
// window manager back, later grabs keep the panel mapped again.
TEST_F(CaptureKeyboardX11Test, ThePanelKeepsItsShapeAndKeyboardThroughGrabsEvenAfterALateWindowManager) {
    ASSERT_NO_FATAL_FAILURE(showActivePanel());
    ASSERT_EQ(shape(panelId()), panel_.mask());
    EXPECT_FALSE(shotShowsThePanel());
    EXPECT_EQ(shape(panelId()), panel_.mask()) << "the panel's shape did not come back";
    EXPECT_TRUE(waitUntil([&] { return panelHoldsTheKeyboard(); })) << "the panel lost the keyboard";

    ::kill(manager_, SIGSTOP);
    { X11CaptureOwnWindows hidden(area_, std::chrono::milliseconds(0)); }
    ::kill(manager_, SIGCONT);
    ASSERT_TRUE(waitUntil([&] { return panelHoldsTheKeyboard(); })) << "the keyboard was not asked back";

    // A grab may still find the window manager late on a loaded machine, and then goes the same
    // way; one that finds it in time keeps the panel mapped and leaves it the keyboard.
    HideCounter hides(panel_);
    int kept = 0;
    for (int grab = 0; grab < 3; ++grab) {
        const int before = hides.count;
        EXPECT_FALSE(shotShowsThePanel()) << "grab " << grab;
        if (hides.count > before) continue;
        ++kept;
        EXPECT_EQ(focus(), panelId()) << "grab " << grab;
    }
    EXPECT_GE(kept, 1) << "every later grab unmapped the panel";
    EXPECT_EQ(shape(panelId()), panel_.mask());
}

// The order a loaded machine makes: the app asks the window manager to activate the panel (its
// hot key), and a grab lands before the manager has done so. The panel stays mapped through the
// grab, and the activation, once handled, leaves the keyboard with it.
TEST_F(CaptureKeyboardX11Test, AGrabBetweenThePanelsActivationAndTheWindowManagersAnswerLeavesItTheKeyboard) {
    // Another client's window holds the keyboard, the panel shown beside it.
    const xcb_window_t other = xcb_generate_id(c_);
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, other, root_, 1200, 100, 300, 200, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_map_window(c_, other);
    xcb_flush(c_);
    ASSERT_NO_FATAL_FAILURE(showActivePanel());
    auto* atom = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, 18, "_NET_ACTIVE_WINDOW"), nullptr);
    ASSERT_TRUE(atom);
    xcb_client_message_event_t activate{};  // as a pager asks the window manager
    activate.response_type = XCB_CLIENT_MESSAGE;
    activate.format = 32;
    activate.window = other;
    activate.type = atom->atom;
    activate.data.data32[0] = 2;
    std::free(atom);
    xcb_send_event(c_, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&activate));
    xcb_flush(c_);
    ASSERT_TRUE(waitUntil([&] { return focus() == other && !panel_.isActiveWindow(); })) << "the other kept no keyboard";

    ::kill(manager_, SIGSTOP);
    panel_.activateWindow();
    std::thread resume([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ::kill(manager_, SIGCONT);
    });
    HideCounter hides(panel_);
    { X11CaptureOwnWindows hidden(area_, std::chrono::milliseconds(0)); }
    resume.join();
    EXPECT_EQ(hides.count, 0) << "the grab unmapped the panel";
    EXPECT_TRUE(waitUntil([&] { return panelHoldsTheKeyboard(); }, 5000)) << "the panel never got the keyboard";
    EXPECT_EQ(shape(panelId()), panel_.mask());
    // Gone before the next test's windows come, so that a window manager still catching up
    // does not take one of them (its id given again) for this one.
    xcb_destroy_window(c_, other);
    xcb_flush(c_);
    EXPECT_TRUE(waitUntil([&] { return !managed(other); }));
}

}  // namespace
}  // namespace brevalto
