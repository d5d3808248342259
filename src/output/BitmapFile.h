#pragma once

#include <QString>

class QImage;
class QIODevice;

namespace corvidane {

// Why a picture of this size cannot be a BMP file (its sizes are 32-bit),
// with its size in the text; empty when it can be one.
QString bmpSizeProblem(qint64 width, qint64 height, bool eightBit);

// Writes a picture as a Windows BMP file in its own pixel format, replaced
// whole or not at all: 8-bit pictures (Format_Indexed8, Format_Grayscale8)
// with a 256-entry palette, all others as 24-bit blue, green, red. Rows bottom
// first, each padded to 4 bytes, no compression. Throws corvidane::Error for
// a null picture, one too large for the format, or a short write.
void BitmapToBmpFile(const QString& fileName, const QImage& bitmap);

} // namespace corvidane
