#pragma once

#include <QImage>

namespace corvidane {

// Turns `source` by `angle` degrees (positive counter-clockwise as seen on
// screen) onto a new image the size of the turned bounding box. Every output
// pixel is the source pixel found through the inverse rotation (nearest
// neighbour, 16.16 fixed point, nothing blended); pixels outside the source
// keep `background`. Quarter turns and 0 degrees are pixel-exact.
//
// The result is Format_ARGB32 when the source carries alpha (so a transparent
// background stays transparent), Format_RGB32 otherwise (the background made
// opaque). Throws corvidane::Error for a null source or when the turned box
// would exceed 32767 pixels on a side. A turn so slight that a one-pixel line
// rounds to no width gives a null image.
QImage RotateBitmap(const QImage& source, QRgb background, double angle);

// The largest side of a turned box RotateBitmap makes.
inline constexpr int kMaxRotatedSide = 32767;

} // namespace corvidane
