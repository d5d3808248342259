#pragma once

#include <QFont>
#include <QString>

namespace corvidane {

// The width a window needs for the window system to show `title` whole in its
// title bar, beside the window's icon and buttons, for a window whose text is
// set in `dialogFont`.
int titleBarWidth(const QString& title, const QFont& dialogFont);

} // namespace corvidane
