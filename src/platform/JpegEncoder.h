#pragma once

#include "platform/JpegCodec.h"

#include <QImage>
#include <QtGlobal>

#include <functional>

namespace corvidane {

// The most rows a JpegRowSource is asked for at once; a multiple of the
// 16-row MCU.
inline constexpr int kJpegBandRows = 64;

// Rows of pixels handed to the encoder a band at a time, so that a caller can
// make each band just before it is encoded (a turned page never needs a
// second full-size bitmap).
struct JpegRowSource {
    int width = 0;
    int height = 0;
    PixelRows layout = PixelRows::Bgrx;
    // Makes rows top .. top + count - 1 ready (count <= kJpegBandRows) and
    // returns the first; each next row lies `stride` bytes after the one
    // before (negative for rows stored last row first).
    std::function<const uchar*(int top, int count)> band;
    qsizetype stride = 0;
};

// Encodes with encodeJpegRows' settings (baseline, accurate DCT, 4:2:0 YCbCr
// or one grey component) and Huffman tables made for this picture: once
// decoded the pixels are exactly those of encodeJpegRows, in about 8 % fewer
// bytes. The encoder holds the picture's DCT coefficients until the end
// (about 3 bytes a pixel for colour). Throws corvidane::Error for sizes the
// encoder cannot take or when encoding fails; an exception of `band` passes
// through.
QByteArray encodeJpegOptimized(const JpegRowSource& source, int quality);

// encodeJpeg's picture, with tables made for it.
QByteArray encodeJpegOptimized(const QImage& image, int quality);

} // namespace corvidane
