#pragma once

#include <QImage>

#include <cstdint>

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

// The turn RotateBitmap makes, handed out band by band of rows, for callers
// that pass the rows on (an encoder) without holding the whole turned picture.
// Throws as RotateBitmap does.
class Rotation {
public:
    Rotation(const QImage& source, QRgb background, double angle);

    // The turned box; empty when it rounds to no pixels.
    QSize size() const { return {newW_, newH_}; }
    QImage::Format format() const { return src_.format(); }
    // Writes the output rows top .. top + count - 1 to `rows`, one row every
    // `bytesPerLine` bytes.
    void render(int top, int count, uchar* rows, qsizetype bytesPerLine) const;

private:
    QImage src_;
    std::uint32_t fill_ = 0;
    std::int32_t S_ = 0, C_ = 0;
    int newW_ = 0, newH_ = 0, cx_ = 0, cy_ = 0;
};

} // namespace corvidane
