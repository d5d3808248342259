#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include "platform/JpegImage.h"
#include "platform/PictureLimits.h"

namespace corvidane {

// The pixel limit in force: kMaxPicturePixels unless lowered (the fuzz
// target lowers it, so that each of its runs stays short). Values are kept
// within 1..kMaxPicturePixels.
qint64 picturePixelLimit();
void setPicturePixelLimit(qint64 pixels);

// The largest picture file read into memory.
inline constexpr qint64 kMaxPictureFileBytes = 512ll * 1024 * 1024;

// Reads a picture file of any of the import formats: JPEG, PNG, GIF, BMP and
// DIB, ICO and TIFF (fax TIFF too) through Qt's image plugins; PCX (also as
// .PCC and .SCR), Kodak Photo CD and raw Group 3 fax through GraphicsMagick;
// Photoshop (.PSD, .PDD) through a reader of our own. The format is told by
// the file's content; only a raw fax, which has no signature, is known by its
// .fax extension. The result is Format_RGB32, or Format_ARGB32_Premultiplied
// when the picture has transparency. Multi-page files give their first page.
//
// Throws corvidane::Error naming the file when it cannot be opened (missing,
// a folder, a pipe or device), is empty, is in a format no reader knows (Paint
// Shop Pro's, for one), is damaged or truncated, or is too large.
QImage PictureReader(const QString& path);

// The same for a file's bytes already in memory; `name` is the file's path,
// used in messages and for the fax rule above.
QImage PictureReader(const QByteArray& bytes, const QString& name);

} // namespace corvidane

namespace corvidane {

// A picture and the resolution its file records: a JPEG's JFIF density
// (units kept), and for the other formats what their reader reports (PNG
// pHYs, TIFF and BMP resolution through Qt; PCX and fax through
// GraphicsMagick) in whole dots per inch. Not known() when the file records
// none. For the formats Qt reads, 72 and 96 dots per inch alike in both
// directions count as none: Qt gives a picture without a resolution its
// default one, and its writers record that for every picture. Photoshop
// pictures record none here.
struct Picture {
    QImage image;
    JpegDensity density;
};

// PictureReader with the resolution; throws as PictureReader does.
Picture ReadPicture(const QString& path);
Picture ReadPicture(const QByteArray& bytes, const QString& name);

} // namespace corvidane
