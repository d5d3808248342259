/*
 * Turns a watermark style into pixels on a page: watermarkTextBitmap draws the text unturned,
 * watermarkBitmap turns it for an angled position, and composeWatermark draws the result onto the
 * page at the corner that watermarkCorner derives from the preview point. The functions keep no
 * state, so one finished bitmap can serve every page of the same level.
 */
#include "annotate/WaterMark.h"

#include "edit/RotImg.h"

#include <QPainter>

namespace corvidane {

WatermarkPosition positionFromText(const QString& text) {
    // Exact, case-sensitive matches: "angled down" or an empty string falls through to Horizontal.
    if (text == QLatin1String(kAngledDown))
        return WatermarkPosition::AngledDown;
    if (text == QLatin1String(kAngledUp))
        return WatermarkPosition::AngledUp;
    return WatermarkPosition::Horizontal;
}

QString positionText(WatermarkPosition position) {
    switch (position) {
    case WatermarkPosition::AngledDown:
        return kAngledDown;
    case WatermarkPosition::AngledUp:
        return kAngledUp;
    case WatermarkPosition::Horizontal:
        // Horizontal breaks out to the shared return, so positionText(positionFromText(t)) gives
        // back t for each of the three names.
        break;
    }
    return kHorizontal;
}

QImage watermarkTextBitmap(const WatermarkStyle& style, int level, Placement placement) {
    // A drag always draws at level 1. For level 3, a click gives a 1950 x 450 bitmap and a drag
    // gives 650 x 150.
    const int L = placement == Placement::Drag ? 1 : level;
    QImage bitmap(650 * L, 150 * L, QImage::Format_RGB32);
    bitmap.fill(Qt::white);
    QPainter painter(&bitmap);
    painter.setFont(stampFont(style.font, style.points, true));
    painter.setPen(QColor(toRgb(style.colour)));
    const int inset = placement == Placement::Drag ? 5 : 0;
    painter.drawText(QRect(inset, inset, bitmap.width(), bitmap.height()),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, style.text);
    return bitmap;
}

QImage watermarkBitmap(const QImage& textBitmap, const WatermarkStyle& style) {
    switch (style.position) {
    case WatermarkPosition::AngledDown:
        // Both turns are given the same white that the text bitmap was filled with and that
        // composeWatermark passes to drawLetters.
        return RotateBitmap(textBitmap, qRgb(255, 255, 255), -style.degrees);
    case WatermarkPosition::AngledUp:
        return RotateBitmap(textBitmap, qRgb(255, 255, 255), style.degrees);
    case WatermarkPosition::Horizontal:
        break;
    }
    return textBitmap;
}

QPoint watermarkCorner(QPoint preview, PreviewScale scale, WatermarkPosition position) {
    const QPoint at = toPage(preview, scale);
    switch (position) {
    case WatermarkPosition::AngledDown:
        return at - QPoint(22, 22);
    case WatermarkPosition::AngledUp:
        return at - QPoint(0, 420);
    case WatermarkPosition::Horizontal:
        break;
    }
    return at - QPoint(0, 18);
}

QImage composeWatermark(QImage page, const QImage& bitmap, QPoint preview, PreviewScale scale,
                        const WatermarkStyle& style) {
    // A page already in Format_RGB32 is passed on as it came; any other format is converted on
    // this copy only.
    if (page.format() != QImage::Format_RGB32)
        page.convertTo(QImage::Format_RGB32);
    drawLetters(page, bitmap, watermarkCorner(preview, scale, style.position), qRgb(255, 255, 255),
                toRgb(style.colour));
    return page;
}

} // namespace corvidane
