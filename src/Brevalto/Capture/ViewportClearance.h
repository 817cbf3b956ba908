#pragma once

#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QRegion>
#include <QWidget>

#include <optional>
#include <vector>

namespace brevalto {

// Keeps the app's own windows off a screen area (a scrolling capture's viewport) while the area
// is kept: every visible top-level window of ours that reaches into it is cut around it, so that
// the application beneath shows there, repaints there as it scrolls and takes the wheel there,
// while our window stays mapped with the rest of its face and keeps the keyboard. A window whose
// window manager's frame reaches into the area (a title bar cannot be cut) goes away until the
// area is released, unless it holds the keyboard. Windows that show, move, grow or change their
// own shape meanwhile are cut again at the next keep(). A window that lies wholly inside the area
// is left as it is (cut, it would show nothing and its shape could not say so). Coordinates are
// Qt's global device-independent pixels; GUI thread only.
class ViewportClearance {
public:
    ViewportClearance() = default;
    ~ViewportClearance() { release(); }
    ViewportClearance(const ViewportClearance&) = delete;
    ViewportClearance& operator=(const ViewportClearance&) = delete;

    // Cuts our windows around `area` as they are now; `spared` (the capture's own panel, which
    // keeps clear of the area itself) never goes away.
    void keep(const QRectF& area, const QWidget* spared = nullptr);
    // Gives every window cut so far the shape its widget asks for again, and shows those that went.
    void release();
    // The point of `area` nearest to `near` that no window of ours covers (a window manager's
    // frame around one counts); none when ours cover all of it.
    static std::optional<QPointF> uncovered(const QRectF& area, QPointF near);

private:
    std::vector<QPointer<QWidget>> cut_;
    std::vector<QPointer<QWidget>> hidden_;
};

}  // namespace brevalto
