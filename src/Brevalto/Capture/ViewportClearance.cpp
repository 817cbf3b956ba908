#include "Capture/ViewportClearance.h"

#include <QApplication>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace brevalto {

namespace {

bool onScreen(const QWidget* w) {
    return w->isVisible() && !w->isMinimized() && w->windowType() != Qt::Desktop && w->windowHandle();
}

// The window's face as its widget asks for it, in its own coordinates.
QRegion ownShape(const QWidget* w) { return w->mask().isEmpty() ? QRegion(w->rect()) : w->mask(); }

// The whole pixels inside an area.
QRect innerPixels(const QRectF& area) {
    const QPoint topLeft(int(std::ceil(area.left())), int(std::ceil(area.top())));
    const QPoint bottomRight(int(std::floor(area.right())) - 1, int(std::floor(area.bottom())) - 1);
    return QRect(topLeft, bottomRight);
}

}  // namespace

void ViewportClearance::keep(const QRectF& area, const QWidget* spared) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    const QRect pixels = area.toAlignedRect();
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!onScreen(w)) continue;
        QWindow* window = w->windowHandle();
        // A window manager's frame reaching into the area follows no cut of ours: a window
        // without the keyboard goes away until the area is released.
        const QRegion decorations = QRegion(w->frameGeometry()) - QRegion(w->geometry());
        if (decorations.intersects(pixels) && !w->isActiveWindow() && w != spared) {
            hidden_.emplace_back(w);
            w->hide();
            continue;
        }
        const QRegion own = ownShape(w);
        const QRegion cut = own.subtracted(QRegion(pixels.translated(-w->geometry().topLeft())));
        const bool known = std::find(cut_.begin(), cut_.end(), w) != cut_.end();
        if (cut == own || cut.isEmpty()) {
            // Clear of the area now, or wholly inside it: the shape its widget asks for.
            if (known && window->mask() != w->mask()) window->setMask(w->mask());
            continue;
        }
        // Its widget may have set a shape of its own since (the panel's outline as it opens).
        if (window->mask() != cut) window->setMask(cut);
        if (!known) cut_.emplace_back(w);
    }
}

void ViewportClearance::release() {
    for (auto& w : std::exchange(cut_, {})) {
        if (QWindow* window = w ? w->windowHandle() : nullptr) window->setMask(w->mask());
    }
    for (auto& w : std::exchange(hidden_, {})) {
        if (w) w->show();
    }
}

std::optional<QPointF> ViewportClearance::uncovered(const QRectF& area, QPointF near) {
    QRegion free(innerPixels(area));
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        for (const QWidget* w : QApplication::topLevelWidgets()) {
            if (!onScreen(w)) continue;
            const QRegion shape = w->windowHandle()->mask();
            QRegion face = shape.isEmpty() ? QRegion(w->rect()) : shape;
            face.translate(w->geometry().topLeft());
            // The window manager's frame around it, if any, covers what lies under it too.
            free -= face.united(QRegion(w->frameGeometry()).subtracted(QRegion(w->geometry())));
        }
    }
    std::optional<QPointF> best;
    double nearest = std::numeric_limits<double>::infinity();
    for (const QRect& r : free) {
        const QPointF p(std::clamp(near.x(), double(r.left()), double(r.right())),
                        std::clamp(near.y(), double(r.top()), double(r.bottom())));
        const double d = std::hypot(p.x() - near.x(), p.y() - near.y());
        if (d < nearest) nearest = d, best = p;
    }
    return best;
}

}  // namespace brevalto
