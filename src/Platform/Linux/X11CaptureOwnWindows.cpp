#include "Platform/Linux/X11CaptureOwnWindows.h"

#include "Platform/Task.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QPointer>
#include <QRegion>
#include <QSocketNotifier>
#include <QThread>
#include <QWindow>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <utility>

namespace brevalto {

namespace {

// Set once the GUI thread takes no more events: the app quits, or it ends at once (its display went).
std::atomic<bool> guiStopped = false;

// Runs fn on the GUI thread and waits for it. Once the GUI thread takes no more events fn does not
// run: a worker that asks then does not wait for ever for a thread that waits for the worker.
void onGuiThread(const std::function<void()>& fn) {
    QCoreApplication* app = QCoreApplication::instance();
    if (QThread::currentThread() == app->thread()) return fn();
    if (guiStopped || QCoreApplication::closingDown()) return;
    QMetaObject::invokeMethod(app, fn, Qt::BlockingQueuedConnection);
}

xcb_connection_t* qtConnection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// Makes sure the X server has handled everything Qt sent on its own connection.
void syncQt() {
    if (xcb_connection_t* c = qtConnection()) std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

// The child of the root that holds a window: the window manager's frame, or the window itself.
xcb_window_t topLevelOf(xcb_connection_t* c, xcb_window_t window) {
    for (int depth = 0; depth < 16; ++depth) {
        auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
        if (!tree) return XCB_NONE;
        const xcb_window_t parent = tree->parent, root = tree->root;
        std::free(tree);
        if (parent == root || parent == XCB_NONE) return window;
        window = parent;
    }
    return window;
}

// Where a child of the root lies, in root pixels (its border included).
QRect rootRectOf(xcb_connection_t* c, xcb_window_t window) {
    auto* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    if (!g) return {};
    const QRect rect(g->x, g->y, g->width + 2 * g->border_width, g->height + 2 * g->border_width);
    std::free(g);
    return rect;
}

bool viewable(xcb_connection_t* c, xcb_window_t window) {
    auto* a = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
    const bool result = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(a);
    return result;
}

// How long a grab waits for the window manager to take our frames down or to empty them. Each
// frame waited for has the whole of it: the waits run side by side.
constexpr int kFrameWaitMs = 1000;

// Nothing of the window reaches the screen: it is unmapped or its shape is empty.
bool showsNothing(xcb_connection_t* c, xcb_window_t window) {
    if (!viewable(c, window)) return true;
    const auto cookie = xcb_shape_get_rectangles(c, window, XCB_SHAPE_SK_BOUNDING);
    auto* shape = xcb_shape_get_rectangles_reply(c, cookie, nullptr);
    const bool empty = shape && xcb_shape_get_rectangles_rectangles_length(shape) == 0;
    std::free(shape);
    return empty;
}

// The bounding shape of a window lying at `rect` (root pixels), in root pixels: the whole
// rectangle when the server cannot say.
QRegion shapeOnRoot(xcb_connection_t* c, xcb_window_t window, const QRect& rect) {
    const auto cookie = xcb_shape_get_rectangles(c, window, XCB_SHAPE_SK_BOUNDING);
    auto* shape = xcb_shape_get_rectangles_reply(c, cookie, nullptr);
    if (!shape) return rect;
    QRegion region;
    const xcb_rectangle_t* r = xcb_shape_get_rectangles_rectangles(shape);
    for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(shape); ++i)
        region += QRect(r[i].x, r[i].y, r[i].width, r[i].height);
    std::free(shape);
    return region.translated(rect.topLeft());
}

// Whether any of the window, or of its frame around it, shows in the area. A window of ours cut
// around the area (kept off a scrolling capture's view) is left alone once its frame, if any,
// follows the cut.
bool showsIn(xcb_connection_t* c, xcb_window_t window, xcb_window_t frame, const QRect& area) {
    const QRect frameRect = rootRectOf(c, frame);
    if (!frameRect.intersects(area)) return false;
    auto* at = xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, frame, 0, 0), nullptr);
    if (!at) return true;
    const QPoint inside(at->dst_x, at->dst_y);
    std::free(at);
    auto* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    if (!g) return true;
    const QRect client(frameRect.topLeft() + inside, QSize(g->width, g->height));
    std::free(g);
    QRegion face = shapeOnRoot(c, window, client);
    if (frame != window) face = shapeOnRoot(c, frame, frameRect) & (face + (QRegion(frameRect) - client));
    return face.intersects(area);
}

// A window that its frame, if any, adds nothing to: emptied, it leaves nothing on screen.
bool unframed(xcb_connection_t* c, xcb_window_t window, xcb_window_t frame) {
    return frame == window || rootRectOf(c, frame).size() == rootRectOf(c, window).size();
}

// Remembers the window manager's frame of each top-level window of ours that goes away (hidden
// or closed: a prompt the user just answered, the panel put aside for a capture). The manager
// takes such a frame down only once it has handled the window's going, later still on a loaded
// machine, and until then the frame keeps showing the window's last pixels. The frames are
// watched on a connection of their own, so that once the server has told us one is down a grab
// need not ask again.
//
// The same connection sees the app ask the window manager to activate a window of ours (the
// panel opened by its hot key): until the manager has done so, and Qt has heard of it, that
// window counts as holding the keyboard, so that a grab in between does not take it away.
class WithdrawnFrames final : public QObject {
public:
    using QObject::QObject;
    ~WithdrawnFrames() override {
        if (watch_) xcb_disconnect(watch_);
    }

    static WithdrawnFrames* instance() {
        static QPointer<WithdrawnFrames> watcher;
        if (!watcher) {
            watcher = new WithdrawnFrames(QCoreApplication::instance());
            QCoreApplication::instance()->installEventFilter(watcher);
            if (qtConnection()) watcher->connectWatch();
        }
        return watcher;
    }

    struct Taken {
        std::vector<xcb_window_t> frames;  // not known to be down yet
        bool unsent = false;               // an unframed window of ours went since the last sync
    };

    // The frames remembered so far that may still be on screen, forgotten here.
    Taken take() {
        readEvents();
        Taken result;
        for (const Frame& f : frames_) {
            if (!f.down) result.frames.push_back(f.frame);
            forget(f);
        }
        frames_.clear();
        result.unsent = unsent_;
        unsent_ = false;
        return result;
    }

    // The window has the keyboard, or is about to: the server gave it the focus, as far as it
    // has told us (Qt hears of it late, seconds late after the window manager was held up), or
    // the app asked the window manager to activate it and Qt has not yet heard the answer.
    bool holdsKeyboard(xcb_window_t window) {
        readEvents();
        return window != XCB_NONE && (focus_ == window || std::ranges::count(asked_, window) > 0);
    }

    bool eventFilter(QObject* object, QEvent* event) override {
        const QEvent::Type type = event->type();
        const bool focus = type == QEvent::FocusIn || type == QEvent::FocusOut || type == QEvent::WindowActivate ||
                           type == QEvent::WindowDeactivate;
        if (type != QEvent::Hide && type != QEvent::Show && !focus) return false;
        auto* window = qobject_cast<QWindow*>(object);
        if (!window || !window->handle() || !window->isTopLevel() || window->type() == Qt::ForeignWindow) return false;
        const auto id = xcb_window_t(window->winId());
        // Qt has heard how the window manager answered, or the window went.
        if (type != QEvent::Show) std::erase(asked_, id);
        if (focus) return false;
        xcb_connection_t* c = qtConnection();
        if (!c) return false;
        if (type == QEvent::Show) followFocus(id);
        std::erase_if(frames_, [this, id](const Frame& f) {
            if (f.window != id) return false;
            forget(f);
            return true;
        });
        if (type == QEvent::Show) return false;
        // Asked right after the window's unmap reached the server: the window is still inside
        // the frame unless the manager let it go already, and then the frame is down too.
        const xcb_window_t frame = topLevelOf(c, id);
        if (frame == XCB_NONE || frame == id) {
            // A menu or a window without a frame: nothing tells us when its unmap is done.
            unsent_ = true;
            return false;
        }
        if (frames_.size() >= kKept) {
            forget(frames_.front());
            frames_.erase(frames_.begin());
        }
        frames_.push_back({id, frame});
        watch(frame);
        return false;
    }

private:
    struct Frame {
        xcb_window_t window, frame;
        bool down = false;       // the server told us it was unmapped or destroyed
        bool destroyed = false;  // nothing left to stop watching
    };

    // A request to activate a window goes to the root as an event for those watching its
    // structure, the window manager among them.
    void connectWatch() {
        watch_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(watch_)) return;
        auto* notifier = new QSocketNotifier(xcb_get_file_descriptor(watch_), QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, [this] { readEvents(); });
        const char name[] = "_NET_ACTIVE_WINDOW";
        auto* atom = xcb_intern_atom_reply(watch_, xcb_intern_atom(watch_, 0, sizeof name - 1, name), nullptr);
        activeWindow_ = atom ? atom->atom : XCB_NONE;
        std::free(atom);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(watch_)).data->root;
        const std::uint32_t mask[] = {XCB_EVENT_MASK_STRUCTURE_NOTIFY};
        xcb_change_window_attributes(watch_, root, XCB_CW_EVENT_MASK, mask);
        for (QWindow* window : QGuiApplication::topLevelWindows()) {
            if (window->handle() && window->type() != Qt::ForeignWindow) followFocus(xcb_window_t(window->winId()));
        }
        xcb_flush(watch_);
    }

    // Asks the server to tell us when a window of ours gains or loses the keyboard focus.
    void followFocus(xcb_window_t window) {
        if (!watch_ || xcb_connection_has_error(watch_)) return;
        const std::uint32_t mask[] = {XCB_EVENT_MASK_FOCUS_CHANGE};
        xcb_change_window_attributes(watch_, window, XCB_CW_EVENT_MASK, mask);
        xcb_flush(watch_);
    }

    // Asks the server to tell us when the frame goes down. Should it go before the request
    // arrives, nothing is told and a grab asks for the frame's state instead.
    void watch(xcb_window_t frame) {
        if (!watch_ || xcb_connection_has_error(watch_)) return;
        const std::uint32_t mask[] = {XCB_EVENT_MASK_STRUCTURE_NOTIFY};
        xcb_change_window_attributes(watch_, frame, XCB_CW_EVENT_MASK, mask);
        xcb_flush(watch_);
    }

    void forget(const Frame& f) {
        if (f.destroyed || !watch_ || xcb_connection_has_error(watch_)) return;
        const std::uint32_t none[] = {XCB_EVENT_MASK_NO_EVENT};
        xcb_change_window_attributes(watch_, f.frame, XCB_CW_EVENT_MASK, none);
        xcb_flush(watch_);
    }

    // What the server has told us so far, without asking it anything.
    void readEvents() {
        if (!watch_) return;
        while (xcb_generic_event_t* event = xcb_poll_for_event(watch_)) {
            const std::uint8_t type = event->response_type & 0x7f;
            if (type == XCB_CLIENT_MESSAGE) noteActivation(*reinterpret_cast<xcb_client_message_event_t*>(event));
            if (type == XCB_FOCUS_IN || type == XCB_FOCUS_OUT) noteFocus(*reinterpret_cast<xcb_focus_in_event_t*>(event));
            xcb_window_t window = XCB_NONE;
            if (type == XCB_UNMAP_NOTIFY) window = reinterpret_cast<xcb_unmap_notify_event_t*>(event)->window;
            if (type == XCB_DESTROY_NOTIFY) window = reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window;
            if (type == XCB_MAP_NOTIFY) window = reinterpret_cast<xcb_map_notify_event_t*>(event)->window;
            for (Frame& f : frames_) {
                if (f.frame != window) continue;
                f.down = type != XCB_MAP_NOTIFY;
                f.destroyed = type == XCB_DESTROY_NOTIFY;
            }
            std::free(event);
        }
    }

    void noteActivation(const xcb_client_message_event_t& message) {
        if (message.type != activeWindow_ || activeWindow_ == XCB_NONE || std::ranges::count(asked_, message.window))
            return;
        for (QWindow* window : QGuiApplication::topLevelWindows()) {
            if (window->handle() && window->isVisible() && xcb_window_t(window->winId()) == message.window) {
                asked_.push_back(message.window);
                return;
            }
        }
    }

    // The focus moving into or out of a window of ours; not the pointer's part in it, nor its
    // moves within the window, nor a keyboard grab that leaves it where it is.
    void noteFocus(const xcb_focus_in_event_t& change) {
        if (change.mode == XCB_NOTIFY_MODE_GRAB || change.mode == XCB_NOTIFY_MODE_UNGRAB) return;
        if (change.detail == XCB_NOTIFY_DETAIL_POINTER || change.detail == XCB_NOTIFY_DETAIL_INFERIOR ||
            change.detail == XCB_NOTIFY_DETAIL_POINTER_ROOT || change.detail == XCB_NOTIFY_DETAIL_NONE)
            return;
        if ((change.response_type & 0x7f) == XCB_FOCUS_IN)
            focus_ = change.event;
        else if (focus_ == change.event)
            focus_ = XCB_NONE;
    }

    static constexpr std::size_t kKept = 16;
    std::vector<Frame> frames_;  // oldest first
    bool unsent_ = false;
    std::vector<xcb_window_t> asked_;  // windows of ours the app asked to activate
    xcb_window_t focus_ = XCB_NONE;    // the window of ours that has the keyboard focus
    xcb_atom_t activeWindow_ = XCB_NONE;
    xcb_connection_t* watch_ = nullptr;
};

}  // namespace

void X11CaptureOwnWindows::followWithdrawals() {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()) ||
        QThread::currentThread() != QCoreApplication::instance()->thread())
        return;
    WithdrawnFrames::instance();
    static const bool watched = [] {
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] { guiStopped = true; });
        // Qt ends the process with exit() when its display goes, and the shared pool's static
        // object then waits for its work: this handler, registered after the pool was made,
        // runs before that wait.
        TaskPool::shared();
        std::atexit([] { guiStopped = true; });
        return true;
    }();
    (void)watched;
}

X11CaptureOwnWindows::X11CaptureOwnWindows(const QRect& area, std::chrono::milliseconds repaintDelay) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    xcb_connection_t* c = qtConnection();
    std::vector<xcb_window_t> frames;
    std::vector<std::pair<QPointer<QWidget>, xcb_window_t>> blankFrames;
    onGuiThread([&] {
        WithdrawnFrames* withdrawn = WithdrawnFrames::instance();
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!w->isVisible() || w->isMinimized() || w->windowType() == Qt::Desktop) continue;
            const auto id = xcb_window_t(w->internalWinId());
            const xcb_window_t frame = c && id ? topLevelOf(c, id) : XCB_NONE;
            // A window away from the area, or cut around it, cannot show in it: leave it alone.
            if (frame != XCB_NONE && !showsIn(c, id, frame, area)) continue;
            const bool keyboard = w->isActiveWindow() || withdrawn->holdsKeyboard(id);
            if (frame != XCB_NONE && keyboard && unframed(c, id, frame)) {
                blanked_.emplace_back(w);
                xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED, id,
                                     0, 0, 0, nullptr);
                if (frame != id) blankFrames.emplace_back(w, frame);
                continue;
            }
            if (keyboard) keyboard_ = w;
            hidden_.emplace_back(w);
            w->hide();
        }
        // What we hid just now and what went shortly before the capture began, unless the
        // server already told us its frame is down.
        const auto taken = withdrawn->take();
        frames = taken.frames;
        // Every unmap, menus' and frameless windows' too, reaches the server before the shot.
        if (!hidden_.empty() || !blanked_.empty() || !frames.empty() || taken.unsent) syncQt();
    });
    // The window manager takes its frames down after the windows went, and empties the frames of
    // emptied windows: wait for both at once (briefly, whatever it does), then give the windows
    // below a moment to repaint. A frame already down when the grab begins costs nothing: the
    // grab goes ahead as if nothing of ours were there.
    bool waited = !hidden_.empty() || !blanked_.empty();
    const QDeadlineTimer deadline(kFrameWaitMs);
    while (!deadline.hasExpired()) {
        std::erase_if(frames, [&](xcb_window_t frame) { return !viewable(c, frame); });
        std::erase_if(blankFrames, [&](const auto& blank) { return showsNothing(c, blank.second); });
        if (frames.empty() && blankFrames.empty()) break;
        waited = true;
        QThread::msleep(2);
    }
    if (!blankFrames.empty()) {
        // The window manager was late to empty these frames (or keeps them as they were): for this
        // grab the windows go like the others, and ask for the keyboard back after it.
        onGuiThread([&] {
            for (auto& [w, frame] : blankFrames) {
                if (!w) continue;
                std::erase(blanked_, w);
                if (QWindow* window = w->windowHandle()) window->setMask(window->mask());
                keyboard_ = w;
                hidden_.push_back(w);
                w->hide();
            }
            syncQt();
        });
    }
    if (waited) QThread::msleep(static_cast<unsigned long>(repaintDelay.count()));
}

X11CaptureOwnWindows::~X11CaptureOwnWindows() {
    if (hidden_.empty() && blanked_.empty()) return;
    onGuiThread([this] {
        for (auto& w : hidden_) {
            if (w) w->show();
        }
        // The shape the window had, as Qt last gave it: its widget's, if any, or the cut that
        // keeps it off a scrolling capture's view.
        for (auto& w : blanked_) {
            if (QWindow* window = w ? w->windowHandle() : nullptr) window->setMask(window->mask());
        }
        if (keyboard_ && keyboard_->isVisible()) keyboard_->activateWindow();
        syncQt();
    });
}

}  // namespace brevalto
