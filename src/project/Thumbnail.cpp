#include "project/Thumbnail.h"

#include "platform/Error.h"
#include "platform/JpegCodec.h"
#include "platform/SafeFile.h"

#include <QFile>

#include <sys/stat.h>

#include <algorithm>

namespace corvidane {

// One stat() per file: a refresh stamps every page of the project on the
// window's thread, and QFileInfo's local-time modification date costs many
// times the system call.
FileStamp FileStamp::of(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {path, -1, 0};
    return {path, static_cast<qint64>(st.st_size),
            static_cast<qint64>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

QImage makeThumbnail(const QString& path) {
    try {
        // The decoder's scale covers the longer side of the box, so the
        // result is at least as large as the fitted picture on both sides. A
        // damaged page shows what its data hold.
        const QImage reduced = decodeJpegForView(readJpegFile(path),
                                                 std::max(kThumbnailWidth, kThumbnailHeight), path);
        if (reduced.width() <= kThumbnailWidth && reduced.height() <= kThumbnailHeight)
            return reduced;
        return reduced.scaled(kThumbnailWidth, kThumbnailHeight, Qt::KeepAspectRatio,
                              Qt::SmoothTransformation);
    } catch (const Error&) {
        return {};
    }
}

} // namespace corvidane
