#include "project/Thumbnail.h"

#include "platform/Error.h"
#include "platform/JpegCodec.h"
#include "platform/SafeFile.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace corvidane {

FileStamp FileStamp::of(const QString& path) {
    const QFileInfo info(path);
    return {path, info.exists() ? info.size() : -1, info.lastModified()};
}

QImage makeThumbnail(const QString& path) {
    try {
        // The decoder's scale covers the longer side of the box, so the
        // result is at least as large as the fitted picture on both sides.
        const QImage reduced =
            decodeJpegScaled(readJpegFile(path), std::max(kThumbnailWidth, kThumbnailHeight), path);
        if (reduced.width() <= kThumbnailWidth && reduced.height() <= kThumbnailHeight)
            return reduced;
        return reduced.scaled(kThumbnailWidth, kThumbnailHeight, Qt::KeepAspectRatio,
                              Qt::SmoothTransformation);
    } catch (const Error&) {
        return {};
    }
}

} // namespace corvidane
