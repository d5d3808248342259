#include "edit/PageTransforms.h"

#include "edit/RotImg.h"
#include "platform/Error.h"
#include "platform/JpegCodec.h"
#include "platform/SafeFile.h"

#include <QFileInfo>

namespace corvidane {
namespace {

// The page's picture. A page name that is not a plain file (a folder, a pipe
// that would block the read) is refused before it is opened.
QImage loadPage(const QString& path) {
    const QFileInfo info(path);
    if (info.exists() && !info.isFile())
        throw Error("Cannot open file " + path + ". It is not a picture file.");
    return loadJpegFile(path);
}

} // namespace

void rotatePageFile(const QString& path, int angle) {
    const QImage page = loadPage(path);
    writeFileAtomically(
        path, encodeJpeg(RotateBitmap(page, qRgb(255, 255, 255), angle), kTransformQuality));
}

void mirrorPageFile(const QString& path) {
    const QImage page = loadPage(path);
    writeFileAtomically(path, encodeJpeg(page.mirrored(true, false), kTransformQuality));
}

} // namespace corvidane
