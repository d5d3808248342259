#include "output/PageExport.h"

#include "output/BitmapFile.h"
#include "output/Bmp2Tiff.h"
#include "output/FmxUtils.h"
#include "platform/Error.h"
#include "platform/JpegCodec.h"
#include "platform/JpegImage.h"
#include "platform/SafeFile.h"
#include "project/Workspace.h"

namespace corvidane {

QString exportKindText(ExportKind kind) {
    switch (kind) {
    case ExportKind::Jpg:
        return "jpg";
    case ExportKind::Bmp:
        return "bmp";
    case ExportKind::Tif:
        return "tif";
    }
    return {};
}

std::optional<ExportKind> exportKindNamed(const QString& text) {
    for (ExportKind kind : {ExportKind::Jpg, ExportKind::Bmp, ExportKind::Tif})
        if (text == exportKindText(kind))
            return kind;
    return std::nullopt;
}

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

QImage ConvertJPEG2BMP(const QString& fileName) {
    const JpegImage jpeg = JpegImage::load(fileName);
    if (jpeg.isGrey())
        return decodeJpegGrey(jpeg.data(), fileName);
    return decodeJpeg(jpeg.data(), fileName).convertToFormat(QImage::Format_RGB888);
}

void exportPicture(const QString& pageFile, const QString& target, ExportKind kind) {
    switch (kind) {
    case ExportKind::Jpg:
        CopyFileTo(pageFile, target);
        return;
    case ExportKind::Bmp:
        BitmapToBmpFile(target, ConvertJPEG2BMP(pageFile));
        return;
    case ExportKind::Tif:
        BitmapToTiffFile(target, ConvertJPEG2BMP(pageFile));
        return;
    }
}

QStringList exportProject(ExportKind kind, const QString& base, int count) {
    QStringList written;
    for (int n = 1; n <= count; ++n) {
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
