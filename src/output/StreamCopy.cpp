#include "output/StreamCopy.h"

#include "platform/Error.h"
#include "platform/SafeFile.h"

#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <unistd.h>

namespace corvidane {
namespace {

constexpr qint64 kBufferSize = 1 << 20;
// Enough for the markers before the first scan of any ordinary page.
constexpr qint64 kHeadBlock = 64 * 1024;

// Reads up to `size` bytes at `offset`; fewer only at the end of the file.
qint64 readAt(int fd, char* into, qint64 size, qint64 offset, const QString& from) {
    qint64 done = 0;
    while (done < size) {
        const ssize_t got = ::pread(fd, into + done, static_cast<size_t>(size - done),
                                    static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw Error("Cannot read file " + from + ". " + systemReason(errno));
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

qint64 copyThroughBuffer(int inFd, qint64 inOffset, int outFd, qint64 length, const QString& from,
                         const QString& to) {
    const std::unique_ptr<char[]> buffer(new char[kBufferSize]);
    qint64 done = 0;
    while (done < length) {
        const qint64 want = std::min(kBufferSize, length - done);
        const qint64 got = readAt(inFd, buffer.get(), want, inOffset + done, from);
        writeAllTo(outFd, buffer.get(), got, to);
        done += got;
        if (got < want)
            break; // the source ended early
    }
    return done;
}

} // namespace

void writeAllTo(int fd, const char* data, qint64 size, const QString& to) {
    while (size > 0) {
        const ssize_t done = ::write(fd, data, static_cast<size_t>(size));
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            throw Error("Unable to write to " + to + ". " +
                        systemReason(done < 0 ? errno : ENOSPC));
        data += done;
        size -= done;
    }
}

qint64 copyFileBytes(int inFd, qint64 inOffset, int outFd, qint64 length, const QString& from,
                     const QString& to) {
    loff_t at = inOffset;
    qint64 done = 0;
    while (done < length) {
        const ssize_t got =
            ::copy_file_range(inFd, &at, outFd, nullptr, static_cast<size_t>(length - done), 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && done == 0 &&
            (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP ||
             errno == EBADF))
            return copyThroughBuffer(inFd, inOffset, outFd, length, from, to);
        if (got < 0) {
            // Which side failed is not told; a full disk or a write error is
            // the output's, everything else is put on the input.
            const int error = errno;
            if (error == ENOSPC || error == EDQUOT || error == EFBIG || error == EIO)
                throw Error("Unable to write to " + to + ". " + systemReason(error));
            throw Error("Cannot read file " + from + ". " + systemReason(error));
        }
        if (got == 0)
            break; // the source ended early
        done += got;
    }
    return done;
}

JpegHeader checkJpegHeaderAt(int fd, qint64 offset, qint64 length, const QString& source) {
    QByteArray head(static_cast<qsizetype>(std::min(length, kHeadBlock)), Qt::Uninitialized);
    head.truncate(static_cast<qsizetype>(readAt(fd, head.data(), head.size(), offset, source)));
    if (head.size() < length) {
        try {
            return readJpegHeader(head, source);
        } catch (const Error&) {
            // The markers may stand beyond the first block: the whole record
            // decides.
        }
        head.resize(static_cast<qsizetype>(length));
        head.truncate(static_cast<qsizetype>(readAt(fd, head.data(), length, offset, source)));
    }
    return readJpegHeader(head, source);
}

} // namespace corvidane
