#pragma once

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextEdit>
#include <QWidget>

#include <string>
#include <utility>
#include <vector>

namespace brevalto {

// What assistive technology reads as the name of each control (button, slider, spin box,
// picker) it reaches from the widget through the accessibility tree, by object name.
inline std::vector<std::pair<std::string, std::string>> accessibleControlNames(QObject& root) {
    std::vector<std::pair<std::string, std::string>> names;
    std::vector<QAccessibleInterface*> open{QAccessible::queryAccessibleInterface(&root)};
    while (!open.empty()) {
        QAccessibleInterface* node = open.back();
        open.pop_back();
        if (!node) continue;
        QObject* control = node->object();
        if (qobject_cast<QAbstractButton*>(control) || qobject_cast<QAbstractSlider*>(control) ||
            qobject_cast<QAbstractSpinBox*>(control) || qobject_cast<QComboBox*>(control))
            names.emplace_back(control->objectName().toStdString(), node->text(QAccessible::Name).toStdString());
        // Children in their order: the last pushed is taken first.
        for (int i = node->childCount() - 1; i >= 0; --i) open.push_back(node->child(i));
    }
    return names;
}

// The pickers under `root` that assistive technology does not read by the label of their form row,
// or, outside a form, reads by one of their choices: "object name: name read" each.
inline std::vector<std::string> pickersNotReadByTheirLabels(QWidget& root) {
    std::vector<std::string> misread;
    for (QComboBox* box : root.findChildren<QComboBox*>()) {
        const QString name = QAccessible::queryAccessibleInterface(box)->text(QAccessible::Name);
        QString label;
        for (const QFormLayout* form : box->parentWidget()->findChildren<QFormLayout*>())
            if (const auto* row = qobject_cast<QLabel*>(form->labelForField(box))) label = row->text();
        bool named = !name.isEmpty() && (label.isEmpty() || name == label);
        for (int item = 0; item < box->count(); ++item) named = named && name != box->itemText(item);
        if (!named) misread.push_back(box->objectName().toStdString() + ": " + name.toStdString());
    }
    return misread;
}

// Whether the keyboard can go to the widget, itself or through the widgets it hands focus to (a
// scroll area's viewport, a tab widget): a screen reader then reads it as focused.
inline bool takesKeyboard(const QWidget& widget) {
    const QWidget* target = &widget;
    while (target->focusProxy()) target = target->focusProxy();
    return widget.isEnabled() && target->focusPolicy() != Qt::NoFocus;
}

// The controls that take input under `root`, as assistive technology reaches them through the
// accessibility tree, read by nothing or by what they show rather than by a label: an empty name,
// or a name that is a picker's choice, a field's or a spin box's text, a slider's value, or one of
// `values` (what the test put into a control, such as a chosen path); any other node that takes
// the keyboard (takesKeyboard) and has no name; and the pickers whose choice is not their
// accessible text. Only controls shown count. "object name (class): name read" each.
inline std::vector<std::string> inputsNotNamedByTheirLabels(QObject& root, const QStringList& values = {}) {
    std::vector<std::string> misread;
    std::vector<QAccessibleInterface*> open{QAccessible::queryAccessibleInterface(&root)};
    while (!open.empty()) {
        QAccessibleInterface* node = open.back();
        open.pop_back();
        if (!node) continue;
        for (int i = node->childCount() - 1; i >= 0; --i) open.push_back(node->child(i));
        QObject* control = node->object();
        if (auto* widget = qobject_cast<QWidget*>(control); !widget || !widget->isVisible()) continue;
        QStringList shown = values;
        const auto report = [&](const std::string& what) {
            misread.push_back(control->objectName().toStdString() + " (" + control->metaObject()->className() +
                              "): " + what);
        };
        if (auto* box = qobject_cast<QComboBox*>(control)) {
            for (int item = 0; item < box->count(); ++item) shown << box->itemText(item);
            if (box->isEditable()) shown << box->currentText();
            const QAccessibleTextInterface* text = node->textInterface();
            if (!text || text->text(0, text->characterCount()) != box->currentText())
                report("its choice \"" + box->currentText().toStdString() + "\" is not its text");
        } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
            shown << edit->text();
        } else if (auto* edit = qobject_cast<QTextEdit*>(control)) {
            shown << edit->toPlainText();
        } else if (auto* edit = qobject_cast<QPlainTextEdit*>(control)) {
            shown << edit->toPlainText();
        } else if (auto* spin = qobject_cast<QAbstractSpinBox*>(control)) {
            shown << spin->text();
        } else if (qobject_cast<QScrollBar*>(control)) {
            continue;  // a scroll bar is read by what it scrolls
        } else if (auto* slider = qobject_cast<QAbstractSlider*>(control)) {
            shown << QString::number(slider->value());
        } else if (!qobject_cast<QAbstractButton*>(control) && !takesKeyboard(*static_cast<QWidget*>(control))) {
            continue;
        }
        const QString name = node->text(QAccessible::Name).trimmed();
        shown.removeAll(QString());
        if (name.isEmpty() || shown.contains(name)) report(name.toStdString());
    }
    return misread;
}

}  // namespace brevalto
