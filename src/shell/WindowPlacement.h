#pragma once

#include <QRect>

namespace corvidane {

struct Settings;

// The size of a first start: room for the strip, the page viewer and the
// buttons.
inline constexpr QSize kFirstStartSize{1000, 700};

// Where the main window opens on a screen whose available area is
// `available`: the place remembered in `settings`, moved and shrunk as
// little as needed to lie within the area; with none remembered, the
// first start's size (no larger than the area) in its middle.
QRect startGeometry(const Settings& settings, const QRect& available);

// Remembers a window's normal place and whether it is maximised.
void rememberGeometry(Settings& settings, const QRect& normal, bool maximized);

} // namespace corvidane
