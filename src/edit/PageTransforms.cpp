#include "edit/PageTransforms.h"

#include "edit/RotImg.h"
#include "platform/Error.h"
#include "platform/JpegCodec.h"
#include "platform/JpegEncoder.h"
#include "platform/JpegImage.h"
#include "platform/SafeFile.h"
#include "project/Workspace.h"

#include <QFileInfo>

#include <algorithm>

namespace corvidane {
namespace {

// The page's picture and the density its file records. A page name that is
// not a plain file (a folder, a pipe that would block the read) is refused
// before it is opened.
struct PageOnDisk {
    QImage picture;
    JpegDensity density;
    FileVersion read; // the file as it was read
};
PageOnDisk loadPage(const QString& path) {
    const QFileInfo info(path);
    if (info.exists() && !info.isFile())
        throw Error("Cannot open file " + path + ". It is not a picture file.");
    const FileVersion read = FileVersion::of(path);
    const QByteArray bytes = readJpegFile(path);
    QImage picture = decodeJpeg(bytes, path);
    JpegDensity density;
    try {
        density = readJpegHeader(bytes, path).density;
    } catch (const Error&) {
        // Decoded, but no header a page is sized by: it records no density.
    }
    return {std::move(picture), density, read};
}

// The turned page as JPEG data, without ever holding the whole turned
// picture: on a large page that saves the memory (and the time of touching
// it) of a second full-size bitmap.
QByteArray encodeTurned(const Rotation& rotation, int quality) {
    if (rotation.size().isEmpty())
        throw Error("There is no picture to encode");
    QImage band(rotation.size().width(), kJpegBandRows, QImage::Format_RGB32);
    if (band.isNull())
        throw Error("Not enough memory to turn the page");
    return encodeJpegOptimized({rotation.size().width(), rotation.size().height(), PixelRows::Bgrx,
                                [&](int top, int count) {
                                    rotation.render(top, count, band.bits(), band.bytesPerLine());
                                    return band.constBits();
                                },
                                band.bytesPerLine()},
                               quality);
}

// The page written back over the file it was read from, unless another
// program changed that file meanwhile.
void writeBack(const QString& path, const PageOnDisk& page, const QByteArray& jpeg) {
    replaceFileIfUnchanged(path, jpeg, page.read, shownPageName(path));
}

} // namespace

void rotatePageFile(const QString& path, int angle) {
    const PageOnDisk page = loadPage(path);
    // A quarter turn swaps what the page's width and height are per inch.
    JpegDensity density = page.density;
    if (const int turn = ((angle % 360) + 360) % 360; turn == 90 || turn == 270)
        std::swap(density.x, density.y);
    writeBack(path, page,
              withJpegDensity(encodeTurned(Rotation(page.picture, qRgb(255, 255, 255), angle),
                                           kTransformQuality),
                              density));
}

void mirrorPageFile(const QString& path) {
    PageOnDisk page = loadPage(path);
    QImage& picture = page.picture;
    // Rows reversed in place: no second full-size bitmap.
    for (int y = 0; y < picture.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
        std::reverse(row, row + picture.width());
    }
    writeBack(path, page,
              withJpegDensity(encodeJpegOptimized(picture, kTransformQuality), page.density));
}

} // namespace corvidane
