#pragma once

#include <QDateTime>
#include <QImage>
#include <QString>

namespace corvidane {

// Side of the square a thumbnail fits in.
inline constexpr int kThumbnailSize = 200;

// What a cached thumbnail was made from; a file whose size or modification
// time changed is decoded again.
struct FileStamp {
    QString path;
    qint64 size = -1;
    QDateTime modified;

    static FileStamp of(const QString& path);
    bool operator==(const FileStamp&) const = default;
};

// The picture of a page file reduced to fit kThumbnailSize on its longer side,
// decoded with DCT scaling. A file that cannot be read gives a null image.
// Safe to call from any thread.
QImage makeThumbnail(const QString& path);

} // namespace corvidane
