#pragma once

#include <QImage>
#include <QString>

namespace corvidane {

// Side of the square cell the strip gives each page.
inline constexpr int kThumbnailSize = 200;
// The area of a cell the picture is drawn in (the cell less its gap, the
// button's edge and the caption). Thumbnails are kept at this size, so the
// strip draws them pixel for pixel and keeps no more than it shows.
inline constexpr int kThumbnailWidth = 184;
inline constexpr int kThumbnailHeight = 166;

// What a cached thumbnail was made from; a file whose size or modification
// time changed is decoded again.
struct FileStamp {
    QString path;
    qint64 size = -1;
    qint64 modifiedNs = 0; // modification time, nanoseconds since the epoch

    static FileStamp of(const QString& path);
    bool operator==(const FileStamp&) const = default;
};

// The picture of a page file reduced to fit kThumbnailWidth x kThumbnailHeight
// (never enlarged), decoded with DCT scaling. A file that cannot be read gives a null image.
// Safe to call from any thread.
QImage makeThumbnail(const QString& path);

} // namespace corvidane
