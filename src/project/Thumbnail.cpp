#include "project/Thumbnail.h"

#include "platform/Error.h"
#include "platform/JpegCodec.h"

#include <QFile>
#include <QFileInfo>

namespace corvidane {

FileStamp FileStamp::of(const QString& path) {
    const QFileInfo info(path);
    return {path, info.exists() ? info.size() : -1, info.lastModified()};
}

QImage makeThumbnail(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    try {
        const QImage reduced = decodeJpegScaled(file.readAll(), kThumbnailSize, path);
        if (reduced.width() <= kThumbnailSize && reduced.height() <= kThumbnailSize)
            return reduced;
        return reduced.scaled(kThumbnailSize, kThumbnailSize, Qt::KeepAspectRatio,
                              Qt::SmoothTransformation);
    } catch (const Error&) {
        return {};
    }
}

} // namespace corvidane
