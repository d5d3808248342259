/*
 * Converts between the settings file's 0x00BBGGRR colours, their sixteen names and Qt's RGB
 * values, and chooses the font that stamped text is drawn with. Every colour lookup goes through
 * the one static table of standardColours, in its order. stampFont and fontFallbackNote share the
 * same installed-face test, so the note names exactly the face stampFont falls back to.
 */
#include "annotate/StampStyle.h"

#include <QFontDatabase>
#include <QFontInfo>

#include <cmath>

namespace corvidane {

const QList<NamedColour>& standardColours() {
    static const QList<NamedColour> colours{
        {"Black", 0x000000},  {"Maroon", 0x000080},  {"Green", 0x008000}, {"Olive", 0x008080},
        {"Navy", 0x800000},   {"Purple", 0x800080},  {"Teal", 0x808000},  {"Gray", 0x808080},
        {"Silver", 0xC0C0C0}, {"Red", 0x0000FF},     {"Lime", 0x00FF00},  {"Yellow", 0x00FFFF},
        {"Blue", 0xFF0000},   {"Fuchsia", 0xFF00FF}, {"Aqua", 0xFFFF00},  {"White", 0xFFFFFF},
    };
    return colours;
}

QString colourName(WindowsColour colour) {
    for (const NamedColour& c : standardColours())
        if (c.value == colour)
            return c.name;
    return {};
}

QRgb toRgb(WindowsColour colour) {
    // Red sits in the low byte: 0x0000FF gives qRgb(255, 0, 0) and 0xFF0000 gives qRgb(0, 0, 255).
    const auto c = static_cast<unsigned>(colour);
    return qRgb(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF),
                static_cast<int>((c >> 16) & 0xFF));
}

WindowsColour fromRgb(QRgb rgb) {
    // Alpha is dropped, so this undoes toRgb for the low 24 bits.
    return qRed(rgb) | (qGreen(rgb) << 8) | (qBlue(rgb) << 16);
}

std::optional<WindowsColour> parseColour(const QString& text) {
    for (const NamedColour& c : standardColours())
        if (text.compare(QLatin1String(c.name), Qt::CaseInsensitive) == 0)
            return c.value;
    // Names are tried first, in any letter case. Only "0x" followed by one to six more characters
    // gets past this test: "0xff" becomes 255, while "0x" alone or "0x1234567" give nothing.
    if (!text.startsWith("0x", Qt::CaseInsensitive) || text.size() < 3 || text.size() > 8)
        return std::nullopt;
    bool ok = false;
    const uint value = text.mid(2).toUInt(&ok, 16);
    if (!ok)
        return std::nullopt;
    return static_cast<WindowsColour>(value);
}

int pointsToPixels(int points) {
    // Rounded to the nearest pixel: 10 points are 13.33 pixels, so 13, and 12 points are exactly
    // 16.
    return static_cast<int>(std::lround(points * 96.0 / 72.0));
}

bool isDefaultFaceName(const QString& family) {
    return family == "Microsoft Sans Serif" || family == "MS Sans Serif";
}

namespace {

bool isInstalledFace(const QString& family) {
    // An empty name never counts as installed.
    return !family.isEmpty() && QFontDatabase::families().contains(family);
}

} // namespace

QFont stampFont(const QString& family, int points, bool bold) {
    QFont font;
    // fontconfig's "sans-serif" is the system's substitute for a face it
    // does not have.
    const bool known = !isDefaultFaceName(family) && isInstalledFace(family);
    font.setFamilies({known ? family : QString("sans-serif")});
    font.setStyleHint(QFont::SansSerif);
    // A pixel size must be positive, so this is at least 1: 0 points still gives 1 pixel.
    font.setPixelSize(std::max(1, pointsToPixels(points)));
    font.setBold(bold);
    return font;
}

QString fontFallbackNote(const QString& family) {
    if (family.isEmpty() || isDefaultFaceName(family) || isInstalledFace(family))
        return {};
    // QFontInfo reports the face the font actually resolved to; the size 12 only serves to build a
    // font.
    const QString used = QFontInfo(stampFont(family, 12, false)).family();
    return "The font " + family + " is not installed; " + used + " is used.";
}

} // namespace corvidane
