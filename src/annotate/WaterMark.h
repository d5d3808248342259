#pragma once

#include "annotate/StampPage.h"
#include "annotate/StampStyle.h"

#include <QImage>
#include <QPoint>
#include <QString>

namespace corvidane {

// Where the text goes; the settings and the dialog hold it as text.
enum class WatermarkPosition { Horizontal, AngledUp, AngledDown };

inline constexpr const char* kAngledDown = "Angled Down";
inline constexpr const char* kAngledUp = "Angled Up";
inline constexpr const char* kHorizontal = "Horizontal";

// "Angled Down" and "Angled Up" as themselves; any other text is horizontal.
WatermarkPosition positionFromText(const QString& text);
QString positionText(WatermarkPosition position);

// The ranges of the dialog's size and angle boxes.
inline constexpr int kWatermarkMinSize = 24;
inline constexpr int kWatermarkMaxSize = 192;
inline constexpr int kWatermarkMaxDegrees = 90;

struct WatermarkStyle {
    QString text;
    WindowsColour colour = 255;
    QString font = "Microsoft Sans Serif";
    int points = 56;
    WatermarkPosition position = WatermarkPosition::Horizontal;
    int degrees = 35; // for the angled positions
};

// How the text is placed: a click, or a drag over a level-1 page (the text
// set in by five pixels).
enum class Placement { Click, Drag };

// The text bitmap (Format_RGB32): 650·L x 150·L white pixels (650 x 150 for a
// drag), the text in bold in the style's colour with its top-left corner at
// (0, 0), or (5, 5) for a drag. The size in points is not scaled with the
// page's resolution; only the bitmap is.
QImage watermarkTextBitmap(const WatermarkStyle& style, int level, Placement placement);

// The picture drawn onto the page and its corner for the preview point
// (x, y): for "Angled Down" the text bitmap turned clockwise by the angle, at
// (x·sx − 22, y·sy − 22); for "Angled Up" turned counter-clockwise, at
// (x·sx, y·sy − 420); horizontal, unturned, at (x·sx, y·sy − 18). The offsets
// are page pixels at every resolution.
QImage watermarkBitmap(const QImage& textBitmap, const WatermarkStyle& style);
QPoint watermarkCorner(QPoint preview, PreviewScale scale, WatermarkPosition position);

// `page` (converted to Format_RGB32) with the letters of `bitmap`
// (watermarkBitmap's result for `style`) drawn in at the corner for `preview`
// and the style's position: only the letters reach the page, in the style's
// colour with their coverage as alpha (drawLetters), never the bitmap's white.
// Parts beyond the page are cut off.
QImage composeWatermark(QImage page, const QImage& bitmap, QPoint preview, PreviewScale scale,
                        const WatermarkStyle& style);

} // namespace corvidane
