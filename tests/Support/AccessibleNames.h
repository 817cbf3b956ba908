#pragma once

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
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

}  // namespace brevalto
