#pragma once

#include <QString>

class QImage;
class QIODevice;

namespace corvidane {

// The program's own TIFF writer: one uncompressed baseline TIFF (Intel byte
// order, one strip, top row first, 15 directory entries after the pixel
// data, resolution 877/10 per inch, Software "Tavin soft").
//
// 8-bit pictures (Format_Indexed8 with their colour table, Format_Grayscale8
// with grey levels) are written in palette layout; every other picture as
// 8-bit red, green, blue (32-bit pixels drop their fourth byte).
//
// Throws corvidane::Error for a null picture, for one wider or higher than
// 65535 pixels (a TIFF SHORT holds no more), and for any short write.
void BitmapToTiffStream(QIODevice& stream, const QImage& bitmap);

// Why a picture of this size cannot be a TIFF file (the sides are SHORTs,
// the offsets LONGs), with its size in the text; empty when it can be one.
// Asked before a page is decoded, so that no picture is decoded in vain.
QString tiffSizeProblem(qint64 width, qint64 height, bool paletted);

// Writes the TIFF whole or not at all: `fileName` is replaced only when every
// byte has been written ("Cannot create file ..." when it cannot be made).
void BitmapToTiffFile(const QString& fileName, const QImage& bitmap);

} // namespace corvidane
