#pragma once

#include "project/ProjectWindow.h"

#include <QObject>
#include <QWidget>

namespace corvidane {

// The window as the parent of a feature's dialogs.
inline QWidget* dialogParent(ProjectWindow& window) {
    return qobject_cast<QWidget*>(window.windowObject());
}

} // namespace corvidane
