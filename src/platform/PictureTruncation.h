#pragma once

#include <QByteArray>

namespace corvidane {

// Qt's GIF and BMP readers decode a file cut short without a word, painting
// what is missing black; these tell such a file from a whole one by its
// structure, without decoding.

// True when a GIF file holds its first picture whole: every block up to and
// including the end of the first picture's data. Data that is no GIF is left
// to the reader to refuse (true).
bool gifFirstPictureWhole(const QByteArray& gif);

// True when a bitmap file ("BM" and its header) holds all the pixel data its
// header promises: every row of an uncompressed picture, the run-length data
// up to its end-of-picture code. Headers the check does not know are left to
// the reader (true).
bool bitmapPixelsWhole(const QByteArray& bmp);

} // namespace corvidane
