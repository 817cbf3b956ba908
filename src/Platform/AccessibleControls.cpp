#include "Platform/AccessibleControls.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QKeySequence>
#include <QMenu>
#include <QTimer>
#include <QToolButton>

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

// Every picker: read by its accessible name when it has one, its choice as its value and as its
// text (where a reader on Linux looks for a picker's choice once its name is the label), its list
// as its child. Made for every picker, so that none keeps an interface made before its name was set.
class NamedPickerAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit NamedPickerAccessible(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {}

    QComboBox* box() const { return static_cast<QComboBox*>(object()); }

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    // The choice as read-only text, without a cursor or a selection.
    QString text(int start, int end) const override { return choice().mid(start, end - start); }
    int characterCount() const override { return int(choice().size()); }
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    void selection(int, int* start, int* end) const override { *start = *end = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* start, int* end) const override {
        *start = 0;
        *end = characterCount();
        return {};
    }

    QString text(QAccessible::Text kind) const override {
        // Unnamed, it is read by its choice, as Qt reads every picker on Linux.
        if (kind == QAccessible::Name && !box()->accessibleName().isEmpty()) return box()->accessibleName();
        if (kind == QAccessible::Name) return text(QAccessible::Value);
        if (kind == QAccessible::Value) return choice();
        return QAccessibleWidget::text(kind);
    }
    QString choice() const { return box()->isEditable() ? box()->lineEdit()->text() : box()->currentText(); }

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

// Every tool button, read and pressed as Qt does, except that its menu opens through assistive
// technology whatever the button's popup mode: Qt offers a button that opens its menu at once no
// action that opens it, and for the other modes answers the request only once the menu has
// closed, as the menu runs an event loop of its own. The menu opens once the request is answered.
// Made for every tool button, since its mode and menu can be set after its interface was made.
class ToolButtonAccessible : public QAccessibleWidget {
public:
    explicit ToolButtonAccessible(QToolButton* button) : QAccessibleWidget(button, QAccessible::Button) {}

    QToolButton* button() const { return static_cast<QToolButton*>(object()); }

    QAccessible::Role role() const override {
        if (button()->menu())
            return button()->popupMode() == QToolButton::DelayedPopup ? QAccessible::ButtonDropDown
                                                                       : QAccessible::ButtonMenu;
        return button()->isCheckable() ? QAccessible::CheckBox : QAccessible::Button;
    }

    QString text(QAccessible::Text kind) const override {
        QString text;
        if (kind == QAccessible::Name && button()->accessibleName().isEmpty()) {
            text = button()->text();
            text.remove(QLatin1Char('&'));
        } else if (kind == QAccessible::Accelerator) {
            text = QKeySequence::mnemonic(button()->text()).toString(QKeySequence::NativeText);
        }
        return text.isEmpty() ? QAccessibleWidget::text(kind) : text;
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = button()->isCheckable();
        state.checked = button()->isChecked();
        state.pressed = button()->isDown();
        state.hasPopup = button()->menu() != nullptr;
        return state;
    }

    QStringList actionNames() const override {
        QStringList names;
        if (button()->isEnabled()) {
            if (button()->menu()) names << showMenuAction();
            if (!button()->menu() || button()->popupMode() == QToolButton::InstantPopup)
                names << (button()->isCheckable() ? toggleAction() : pressAction());
            else
                names << pressAction();
        }
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& action) override {
        if (!button()->isEnabled()) return;
        const bool opens = button()->menu() && (action == showMenuAction() ||
                                                (button()->popupMode() == QToolButton::InstantPopup &&
                                                 (action == pressAction() || action == toggleAction())));
        if (opens) {
            QTimer::singleShot(0, button(), [button = button()] {
                if (button->isEnabled() && button->isVisible() && button->menu() && !button->menu()->isVisible())
                    button->showMenu();
            });
        } else if (action == pressAction() || action == toggleAction()) {
            button()->click();
        } else {
            QAccessibleWidget::doAction(action);
        }
    }
};

// A scroll area's viewport: Qt hands its focus on to the area, so a reader finds it focused
// whenever the area is, and reads it by the area's name unless it has one of its own.
class ViewportAccessible : public QAccessibleWidget {
public:
    explicit ViewportAccessible(QWidget* viewport) : QAccessibleWidget(viewport) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty())
            if (QAccessibleInterface* area = QAccessible::queryAccessibleInterface(widget()->parentWidget()))
                return area->text(QAccessible::Name);
        return QAccessibleWidget::text(kind);
    }
};

QAccessibleInterface* controlInterface(const QString& className, QObject* object) {
    if (className == QLatin1String("QComboBox"))
        if (auto* box = qobject_cast<QComboBox*>(object)) return new NamedPickerAccessible(box);
    if (className == QLatin1String("QToolButton"))
        if (auto* button = qobject_cast<QToolButton*>(object)) return new ToolButtonAccessible(button);
    if (className == QLatin1String("QWidget"))
        // An item view's viewport is Qt's table or tree of its items: left to Qt.
        if (auto* area = qobject_cast<QAbstractScrollArea*>(object->parent());
            area && area->viewport() == object && !qobject_cast<QAbstractItemView*>(area))
            return new ViewportAccessible(area->viewport());
    return nullptr;
}

}  // namespace

void installAccessibleControls(QApplication& application) {
    if (application.property("brevaltoAccessibleControls").toBool()) return;
    application.setProperty("brevaltoAccessibleControls", true);
    application.installEventFilter(new MenuCloser(&application));
    QAccessible::installFactory(controlInterface);
}

}  // namespace brevalto
