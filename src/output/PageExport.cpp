/*
 * Turns page JPEG files into exported files and names those files from a chosen base. A JPEG
 * export is a plain file copy. A BMP or TIFF export first reads the JPEG header and checks the
 * picture's size against the format's limits, and only then decodes it. A failed decode, whether
 * from bad_alloc or a null conversion, is turned into an Error that gives the page's size in MB.
 * exportProject repeats exportPicture for pages 1 to count, stops at the first Error, and returns
 * the targets written.
 */
#include "output/PageExport.h"

#include "output/BitmapFile.h"
#include "output/Bmp2Tiff.h"
#include "output/FmxUtils.h"
#include "platform/Error.h"
#include "platform/JpegCodec.h"
#include "platform/JpegImage.h"
#include "platform/SafeFile.h"
#include "project/OutputPlace.h"
#include "project/Workspace.h"

#include <new>

namespace corvidane {
namespace {

// The size is rounded up to whole megabytes: a 10000 x 10000 colour page at 4 bytes per pixel is
// 400,000,000 bytes, and (400000000 + 1048575) >> 20 gives 382.
QString tooLargeToDecode(const QString& fileName, const JpegImage& jpeg, int bytesPerPixel) {
    const qint64 bytes = qint64(jpeg.width()) * jpeg.height() * bytesPerPixel;
    return QString("%1 cannot be decoded: its picture of %2 x %3 pixels needs %4 MB of memory, "
                   "more than can be had.")
        .arg(fileName)
        .arg(jpeg.width())
        .arg(jpeg.height())
        .arg((bytes + (1 << 20) - 1) >> 20);
}

} // namespace

QString exportKindText(ExportKind kind) {
    switch (kind) {
    case ExportKind::Jpg:
        return "jpg";
    case ExportKind::Bmp:
        return "bmp";
    case ExportKind::Tif:
        return "tif";
    }
    // Reached only for a value outside the three enumerators, which gives an empty text.
    return {};
}

std::optional<ExportKind> exportKindNamed(const QString& text) {
    for (ExportKind kind : {ExportKind::Jpg, ExportKind::Bmp, ExportKind::Tif})
        if (text == exportKindText(kind))
            return kind;
    return std::nullopt;
}

// The dot counts only when it lies in the last path component: "/a/scan.jpg" gives "/a/scan",
// while "/a.b/scan" has its dot at 2, before nameStart 5, so it stays whole. A name with no slash
// has nameStart 0.
QString ExportBase(const QString& chosen) {
    const qsizetype nameStart = chosen.lastIndexOf('/') + 1;
    const qsizetype dot = chosen.lastIndexOf('.');
    return dot >= nameStart ? chosen.left(dot) : chosen;
}

QString exportProjectFileName(const QString& base, int page, ExportKind kind) {
    return base + "-Page" + QString::number(page) + "." + exportKindText(kind);
}

QString exportPageFileName(const QString& base, ExportKind kind) {
    return base + "." + exportKindText(kind);
}

namespace {

QImage decodePage(const JpegImage& jpeg, const QString& fileName) {
    // A header can claim a picture far larger than its file: memory that
    // cannot be had is reported with the page and the size it claims.
    try {
        if (jpeg.isGrey())
            return decodeJpegGrey(jpeg.data(), fileName);
        // A conversion that cannot get its memory yields a null image rather than throwing, so the
        // null check below reports it the same way as bad_alloc.
        QImage image = decodeJpeg(jpeg.data(), fileName).convertToFormat(QImage::Format_RGB888);
        if (image.isNull())
            throw Error(tooLargeToDecode(fileName, jpeg, 4));
        return image;
    } catch (const std::bad_alloc&) {
        // A grey page is reported at 1 byte per pixel and a colour page at 4.
        throw Error(tooLargeToDecode(fileName, jpeg, jpeg.isGrey() ? 1 : 4));
    }
}

} // namespace

QImage ConvertJPEG2BMP(const QString& fileName) {
    return decodePage(JpegImage::fromData(readJpegFile(fileName), fileName), fileName);
}

void exportPicture(const QString& pageFile, const QString& target, ExportKind kind) {
    // The target is refused before anything is copied, read or decoded.
    refuseOutputInWorkFolder(target);
    if (kind == ExportKind::Jpg) {
        CopyFileTo(pageFile, target);
        return;
    }
    // The header says whether the format can hold the picture: a page too
    // large for it is refused before gigabytes are decoded for nothing.
    const JpegImage jpeg = JpegImage::fromData(readJpegFile(pageFile), pageFile);
    // Only the header has been parsed at this point, so an oversized page costs no decode.
    const QString problem = kind == ExportKind::Bmp
                                ? bmpSizeProblem(jpeg.width(), jpeg.height(), jpeg.isGrey())
                                : tiffSizeProblem(jpeg.width(), jpeg.height(), jpeg.isGrey());
    if (!problem.isEmpty())
        throw Error("Cannot write " + target + " from " + pageFile + ": " + problem);
    const QImage picture = decodePage(jpeg, pageFile);
    if (kind == ExportKind::Bmp)
        BitmapToBmpFile(target, picture);
    else
        BitmapToTiffFile(target, picture);
}

QStringList exportProject(ExportKind kind, const QString& base, int count,
                          const std::function<void(int page)>& progress) {
    QStringList written;
    // Page numbers start at 1. A count of 0 or below writes nothing and returns an empty list.
    for (int n = 1; n <= count; ++n) {
        if (progress)
            progress(n);
        const QString target = exportProjectFileName(base, n, kind);
        exportPicture(pageFile(n), target, kind);
        written << target;
    }
    return written;
}

QString exportSelectedPage(ExportKind kind, const QString& pageFile, const QString& base) {
    const QString target = exportPageFileName(base, kind);
    exportPicture(pageFile, target, kind);
    return target;
}

} // namespace corvidane
