#pragma once

#include <QFont>
#include <QList>
#include <QRgb>
#include <QString>

#include <optional>

namespace corvidane {

// A colour as the settings file stores it: 0x00BBGGRR (255 is red, 65535
// yellow).
using WindowsColour = int;

// One of the sixteen colours the colour pickers offer.
struct NamedColour {
    const char* name;
    WindowsColour value;
};

// Black, Maroon, Green, Olive, Navy, Purple, Teal, Gray, Silver, Red, Lime,
// Yellow, Blue, Fuchsia, Aqua, White, in that order.
const QList<NamedColour>& standardColours();

// The name of `colour` among the sixteen, empty for any other value.
QString colourName(WindowsColour colour);

// The colour as red, green and blue (bits above the low 24 ignored).
QRgb toRgb(WindowsColour colour);
WindowsColour fromRgb(QRgb rgb);

// A colour given by name (one of the sixteen, any letter case) or as
// 0xBBGGRR in hexadecimal; nothing for anything else.
std::optional<WindowsColour> parseColour(const QString& text);

// Point sizes become pixels at a fixed 96 pixels per inch, whatever the
// screen, so a stamped page looks the same on every machine: 56 points are
// 75 pixels.
int pointsToPixels(int points);

// The typeface names the program has always used for its default font.
// They stay as they are in the settings, and draw with the system's
// sans-serif face.
bool isDefaultFaceName(const QString& family);

// The font for stamping text: `family` (the system's sans-serif face for the
// default names and for a family the system does not have) at `points`
// converted by pointsToPixels. Needs a GUI application.
QFont stampFont(const QString& family, int points, bool bold);

// For a family the system does not have (the default names aside): "The font
// <family> is not installed; <face> is used.", naming the face stampFont
// draws with instead; else empty. Needs a GUI application.
QString fontFallbackNote(const QString& family);

} // namespace corvidane
