#include "Platform/AccessibleControls.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QMenu>

namespace brevalto {

namespace {

// Closes a menu that is still open when one of its actions was triggered: a click or a key has
// closed it already, so only a trigger from outside (assistive technology) finds it open.
class MenuCloser : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show)
            if (auto* menu = qobject_cast<QMenu*>(watched))
                connect(menu, &QMenu::triggered, this, &MenuCloser::closeSender, Qt::UniqueConnection);
        return false;
    }

private:
    void closeSender() {
        // A submenu's menus report the trigger too, each closing itself.
        if (auto* menu = qobject_cast<QMenu*>(sender()); menu && menu->isVisible()) menu->hide();
    }
};

// Every picker: read by its accessible name when it has one, its choice as its value, its list as
// its child. Made for every picker, so that none keeps an interface made before its name was set.
class NamedPickerAccessible : public QAccessibleWidget {
public:
    explicit NamedPickerAccessible(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {}

    QComboBox* box() const { return static_cast<QComboBox*>(object()); }

    QString text(QAccessible::Text kind) const override {
        // Unnamed, it is read by its choice, as Qt reads every picker on Linux.
        if (kind == QAccessible::Name && !box()->accessibleName().isEmpty()) return box()->accessibleName();
        if (kind == QAccessible::Name) return text(QAccessible::Value);
        if (kind == QAccessible::Value) return box()->isEditable() ? box()->lineEdit()->text() : box()->currentText();
        return QAccessibleWidget::text(kind);
    }

    // The list, and the field of an editable picker.
    int childCount() const override { return box()->isEditable() && box()->lineEdit() ? 2 : 1; }
    QAccessibleInterface* child(int index) const override {
        if (index == 0) return QAccessible::queryAccessibleInterface(box()->view());
        if (index == 1 && childCount() == 2) return QAccessible::queryAccessibleInterface(box()->lineEdit());
        return nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (!child) return -1;
        if (child->object() == box()->view()) return 0;
        return childCount() == 2 && child->object() == box()->lineEdit() ? 1 : -1;
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.expandable = true;
        state.expanded = box()->view()->isVisible();
        state.editable = box()->isEditable();
        return state;
    }

    QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }
    QString localizedActionDescription(const QString& action) const override {
        if (action == showMenuAction() || action == pressAction()) return QComboBox::tr("Open the combo box selection popup");
        return {};
    }
    void doAction(const QString& action) override {
        if (action != showMenuAction() && action != pressAction()) return;
        if (box()->view()->isVisible())
            box()->hidePopup();
        else
            box()->showPopup();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

QAccessibleInterface* namedPicker(const QString& className, QObject* object) {
    if (className != QLatin1String("QComboBox")) return nullptr;
    auto* box = qobject_cast<QComboBox*>(object);
    return box ? new NamedPickerAccessible(box) : nullptr;
}

}  // namespace

void installAccessibleControls(QApplication& application) {
    if (application.property("brevaltoAccessibleControls").toBool()) return;
    application.setProperty("brevaltoAccessibleControls", true);
    application.installEventFilter(new MenuCloser(&application));
    QAccessible::installFactory(namedPicker);
}

}  // namespace brevalto
