#pragma once

#include <QEvent>
#include <QObject>
#include <QWidget>

namespace brevalto {

// Counts how often a widget was hidden.
class HideCounter : public QObject {
public:
    explicit HideCounter(QWidget& widget) { widget.installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Hide) ++count;
        return false;
    }
    int count = 0;
};

}  // namespace brevalto
