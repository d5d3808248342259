#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QtEndian>

namespace corvidane::test {

// The import tests' picture: 36 x 40 pixels in four flat quarters, red and
// lime on top, blue and yellow below, so every decoder's result can be
// checked pixel by pixel.
QImage quarterPicture();
// The colour quarterPicture has at (x, y).
QRgb quarterColour(int x, int y);

// Writes quarterPicture to `path` in the format `kind`, made by outside
// programs (ImageMagick's convert, GraphicsMagick's gm) from a PNG:
//   png gif bmp ico tif jpg        the plain formats
//   bmp-rle                        a palette bitmap, run-length coded
//   dib                            a bitmap without its "BM" file header
//   psd psd-raw psd16 psd-cmyk psd-grey16 psd-palette
//                                  Photoshop files (RLE unless raw)
//   pcx pcd fax fax-tiff           PCX, Photo CD, raw Group 3 fax, fax TIFF
//                                  (both fax kinds black left, white right)
// Fails the test when a program fails.
void writePictureFixture(const QString& kind, const QString& path);

// `value` as bytes, most significant first (big endian) or last (little).
template <typename T> QByteArray bigEndian(T value) {
    QByteArray bytes(sizeof(T), '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}
template <typename T> QByteArray littleEndian(T value) {
    QByteArray bytes(sizeof(T), '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

// Header-only pictures that claim `width` x `height` pixels.
QByteArray pngClaiming(quint32 width, quint32 height);
QByteArray tiffClaiming(quint32 width, quint32 height);
QByteArray psbClaiming(quint32 width, quint32 height);
QByteArray pcxClaiming(quint16 width, quint16 height);
// The start of a Paint Shop Pro file.
QByteArray paintShopProPicture();

// Largest difference of one colour channel between `a` and `b` (same size
// required; 256 when the sizes differ).
int largestDifference(const QImage& a, const QImage& b);
// Mean difference of the colour channels between `a` and `b` (256 when the
// sizes differ).
double meanDifference(const QImage& a, const QImage& b);

} // namespace corvidane::test
