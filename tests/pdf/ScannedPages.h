#pragma once

// Pages as a scanner delivers them, drawn for the page-compression tests and
// its benchmark: what is on the paper drawn in black and colour on white,
// then "scanned": laid on tinted paper, blurred a little, with grain.

#include <QImage>
#include <QRect>
#include <QRgb>

class QPainter;

namespace corvidane::test {

// A letter page at 300 dpi.
inline constexpr int kLetterWidth = 2550;
inline constexpr int kLetterHeight = 3300;

// A white page of `width` x `height` (Format_RGB32), to be drawn on.
QImage blankSheet(int width = kLetterWidth, int height = kLetterHeight);

// Lines of running text in `ink` filling `area`, letters `pixels` high (38
// is 9 point at 300 dpi), one line every 4/3 of that.
void drawText(QPainter& painter, const QRect& area, QColor ink, int pixels = 38);

// Hand-drawn looking strokes: loops and waves `width` pixels wide.
void drawScribbles(QPainter& painter, const QRect& area, QColor ink, qreal width);

// A photo-like area: smooth gradients with blotches, in colour or in grey.
void drawPhoto(QPainter& painter, const QRect& area, bool colour);

// The sheet as scanned: multiplied with the paper's `tint`, blurred by a
// [1 2 1] filter each way, and `grain` levels of noise either way added.
QImage scanned(const QImage& sheet, QRgb tint, int grain, quint32 seed = 1);

} // namespace corvidane::test
