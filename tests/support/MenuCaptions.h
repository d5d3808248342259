#pragma once

#include <QAccessible>
#include <QAction>
#include <QString>
#include <QWidget>

namespace corvidane::test {

// The name assistive tools read for a menu item: its caption without the
// mnemonic marker, as the menu or menu bar that shows the item reports it.
// Empty when no menu shows the item.
inline QString accessibleCaption(QAction* item) {
    for (QObject* owner : item->associatedObjects()) {
        auto* menu = qobject_cast<QWidget*>(owner);
        if (!menu)
            continue;
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(menu);
        const qsizetype row = menu->actions().indexOf(item);
        if (!iface || row < 0)
            continue;
        if (QAccessibleInterface* child = iface->child(static_cast<int>(row)))
            return child->text(QAccessible::Name);
    }
    return {};
}

// A caption as shown, without the mnemonic marker ("&&" stands for "&").
inline QString withoutMnemonic(QString caption) {
    QString out;
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] == '&' && i + 1 < caption.size())
            ++i;
        out += caption[i];
    }
    return out;
}

} // namespace corvidane::test
