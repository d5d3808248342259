#include "project/Thumbnail.h"

#include "platform/Error.h"
#include "platform/JpegCodec.h"
#include "platform/SafeFile.h"

#include <QFile>
#include <QFileInfo>

namespace corvidane {

FileStamp FileStamp::of(const QString& path) {
    const QFileInfo info(path);
    return {path, info.exists() ? info.size() : -1, info.lastModified()};
}

QImage makeThumbnail(const QString& path) {
    try {
        const QImage reduced = decodeJpegScaled(readJpegFile(path), kThumbnailSize, path);
        if (reduced.width() <= kThumbnailSize && reduced.height() <= kThumbnailSize)
            return reduced;
        return reduced.scaled(kThumbnailSize, kThumbnailSize, Qt::KeepAspectRatio,
                              Qt::SmoothTransformation);
    } catch (const Error&) {
        return {};
    }
}

} // namespace corvidane
