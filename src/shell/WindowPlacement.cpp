/*
 * Turns the remembered window rectangle in the settings into a start rectangle that fits the
 * screen's available area, and stores a window's normal rectangle back into the settings.
 */
#include "shell/WindowPlacement.h"

#include "project/Settings.h"

#include <algorithm>

namespace corvidane {

QRect startGeometry(const Settings& settings, const QRect& available) {
    const QRect remembered(settings.windowLeft, settings.windowTop, settings.windowWidth,
                           settings.windowHeight);
    // A zero or negative remembered width or height counts as nothing remembered.
    if (remembered.width() <= 0 || remembered.height() <= 0) {
        QRect first({}, kFirstStartSize.boundedTo(available.size()));
        first.moveCenter(available.center());
        return first;
    }
    QRect placed({}, remembered.size().boundedTo(available.size()));
    // The width was already bounded to the area, so the clamp's upper bound is never below its
    // lower one: for an area from 0 to 1919 and a width of 800, the left edge may go from 0 to
    // 1120.
    placed.moveTopLeft(
        {std::clamp(remembered.left(), available.left(), available.right() - placed.width() + 1),
         std::clamp(remembered.top(), available.top(), available.bottom() - placed.height() + 1)});
    return placed;
}

void rememberGeometry(Settings& settings, const QRect& normal, bool maximized) {
    settings.windowLeft = normal.left();
    settings.windowTop = normal.top();
    settings.windowWidth = normal.width();
    settings.windowHeight = normal.height();
    settings.windowMaximized = maximized;
}

} // namespace corvidane
