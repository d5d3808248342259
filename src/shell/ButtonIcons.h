#pragma once

#include <QIcon>

namespace corvidane {

enum class ButtonPicture { Scan, Create, OneStep, Flush, Exit };

// The pictures of the main window's five big buttons, drawn by the program.
QIcon buttonIcon(ButtonPicture picture);

} // namespace corvidane
