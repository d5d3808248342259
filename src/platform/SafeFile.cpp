/*
 * Reads and writes whole files through POSIX calls wrapped in Qt devices. Reads go through
 * InputFile, which refuses anything but a regular file no larger than a limit and then reads exact
 * byte counts. Writes go through writeFileAtomicallyFd, which lets a producer fill a QSaveFile's
 * temporary file, syncs it and commits it under the final name. The QIODevice variants layer a
 * buffered OutputDevice over that descriptor so failed writes keep the system's errno.
 * renameWithoutReplacing and FileVersion support moves and change checks.
 */
#include "platform/SafeFile.h"

#include <QFile>
#include <QSaveFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace corvidane {
namespace {

// An empty text means a regular file; any other text names the kind for the refusal message.
QString kindOf(mode_t mode) {
    if (S_ISREG(mode))
        return {};
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISSOCK(mode))
        return "a socket";
    return "not a regular file";
}

QString refusal(const QString& action, const QString& path, const QString& kind) {
    return action + " " + path + ": it is " + kind +
           ", not a regular file. Only regular files are read and replaced.";
}

QString tooLarge(const QString& path, qint64 size, qint64 maxSize) {
    return QString("Cannot read file %1: it holds %2 bytes, more than the %3 bytes it may hold.")
        .arg(path)
        .arg(size)
        .arg(maxSize);
}

QString outOfMemory(const QString& path, qint64 size) {
    return QString("Cannot read file %1: its %2 bytes do not fit in the memory left.")
        .arg(path)
        .arg(size);
}

// The reason a QFileDevice gives, or the system's for `errorNumber` when the
// device lost it (QFileDevice::close() forgets the text of a failed flush).
QString reasonOf(const QFileDevice& file, int errorNumber) {
    // A QFileDevice may report the generic "Unknown error" text; that counts as no reason.
    const QString text = file.errorString();
    if (!text.isEmpty() && text != "Unknown error")
        return text;
    // With neither a text nor an errno, the result is the generic text itself.
    return errorNumber != 0 ? systemReason(errorNumber) : QString("Unknown error");
}

} // namespace

QString systemReason(int errorNumber) {
    return QString::fromLocal8Bit(std::strerror(errorNumber));
}

FdOwner::~FdOwner() {
    if (fd >= 0)
        ::close(fd);
}

// --- OutputDevice -----------------------------------------------------------

OutputDevice::OutputDevice(int fd) : fd_(fd) {
    // Opened at construction so QIODevice::write accepts data without a separate open call.
    open(QIODevice::WriteOnly);
}

bool OutputDevice::flushAll() {
    writeOut(buffer_.constData(), buffer_.size());
    buffer_.clear();
    // True only when no write has failed since construction; the buffer is emptied either way.
    return failure_ == 0;
}

qint64 OutputDevice::writeData(const char* data, qint64 size) {
    // Flushing first keeps the bytes in order when this piece will not fit beside the buffered
    // ones.
    if (buffer_.size() + size > kChunk)
        flushAll();
    if (size >= kChunk)
        writeOut(data, size); // large pieces go out unbuffered, never copied
    else if (failure_ == 0)
        buffer_.append(data, static_cast<qsizetype>(size));
    // Once a write has failed, every later call returns -1 and its data is dropped.
    return failure_ == 0 ? size : -1;
}

void OutputDevice::writeOut(const char* at, qint64 left) {
    while (failure_ == 0 && left > 0) {
        const ssize_t done = ::write(fd_, at, static_cast<size_t>(left));
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0) {
            // A write that moves zero bytes sets no errno, so it is reported as a full disk.
            failure_ = done < 0 ? errno : ENOSPC;
            setErrorString(systemReason(failure_));
            return;
        }
        at += done;
        left -= done;
    }
}

QString specialFileKind(const QString& path) {
    struct stat st {};
    // A path that cannot be looked at yields an empty text, so a missing file is not refused here
    // and the open that follows reports it.
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return kindOf(st.st_mode);
}

void refuseSpecialFile(const QString& path, const QString& action) {
    const QString kind = specialFileKind(path);
    if (!kind.isEmpty())
        throw FileRefused(refusal(action, path, kind));
}

// --- InputFile -------------------------------------------------------------

InputFile::InputFile(const QString& path, qint64 maxSize) : InputFile(path, maxSize, nullptr) {}

std::optional<InputFile> InputFile::openIfExists(const QString& path, qint64 maxSize) {
    // The Missing value is only a flag: a non-null pointer makes the constructor return without a
    // file instead of throwing on ENOENT.
    Missing missing;
    InputFile file(path, maxSize, &missing);
    if (!file.file_)
        return std::nullopt;
    return file;
}

InputFile::InputFile(const QString& path, qint64 maxSize, Missing* missing) : path_(path) {
    const QByteArray name = QFile::encodeName(path);
    // Looked at before it is opened: opening a device can have effects of its
    // own, and opening a FIFO for reading waits for a writer.
    refuseSpecialFile(path, "Cannot read file");
    // O_NONBLOCK keeps the open from waiting should a FIFO take the path after the check above;
    // O_NOCTTY keeps a terminal from becoming the controlling one.
    const int fd = name.isEmpty()
                       ? -1
                       : ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int error = name.isEmpty() ? ENOENT : errno;
        if (error == ENOENT && missing)
            return;
        throw Error("Cannot open file " + path + ". " + systemReason(error));
    }
    FdOwner owner{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        throw Error("Cannot open file " + path + ". " + systemReason(errno));
    // Checked again on the opened descriptor, since the path may have changed between the stat and
    // the open.
    if (!S_ISREG(st.st_mode))
        throw FileRefused(refusal("Cannot read file", path, kindOf(st.st_mode)));
    if (st.st_size > maxSize)
        throw FileRefused(tooLarge(path, st.st_size, maxSize));
    const int flags = ::fcntl(fd, F_GETFL);
    // Blocking mode is restored now that the descriptor is known to be a regular file.
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        throw Error("Cannot open file " + path + ". " + systemReason(errno));

    file_ = std::make_unique<QFile>();
    if (!file_->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        throw Error("Cannot open file " + path + ". " + file_->errorString());
    owner.fd = -1; // the QFile closes it now
    // The size seen at open bounds readRest, so bytes appended later are not read.
    size_ = st.st_size;
}

InputFile::InputFile(InputFile&&) noexcept = default;
InputFile& InputFile::operator=(InputFile&&) noexcept = default;
InputFile::~InputFile() = default;

QIODevice& InputFile::device() {
    return *file_;
}

QByteArray InputFile::read(qint64 count) {
    // A negative count reads nothing; a failing allocation becomes an Error naming the path and
    // the size.
    QByteArray data;
    try {
        // Exactly `count` bytes, no growth slack.
        data = QByteArray(static_cast<qsizetype>(std::max<qint64>(0, count)), Qt::Uninitialized);
    } catch (const std::bad_alloc&) {
        throw Error(outOfMemory(path_, count));
    }
    qint64 done = 0;
    while (done < count) {
        const qint64 got = file_->read(data.data() + done, count - done);
        if (got < 0)
            throw Error("Cannot read file " + path_ + ". " + file_->errorString());
        if (got == 0)
            break; // the end, or the file shrank while it was read: callers judge what is left
        done += got;
    }
    // A short read leaves a shorter array: asking for 100 bytes and getting 60 returns 60.
    data.truncate(static_cast<qsizetype>(done));
    return data;
}

QByteArray InputFile::readRest() {
    // Reads from the current position to the size seen at open; after read(3), a 10-byte file
    // gives its last 7 bytes.
    return read(std::max<qint64>(0, size_ - file_->pos()));
}

// --- whole files -----------------------------------------------------------

void writeFileAtomicallyFd(const QString& path, const std::function<void(int fd)>& produce) {
    // Checked before QSaveFile opens, so a FIFO, device or folder under the name is refused before
    // any temporary file is made.
    refuseSpecialFile(path, "Cannot create file");
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw Error("Cannot create file " + path + ". " + reasonOf(file, errno));
    try {
        produce(file.handle());
    } catch (...) {
        // Discards the temporary file, leaving the target untouched, and lets the exception go on
        // to the caller.
        file.cancelWriting();
        throw;
    }
    // On the disk before the rename: a full disk or a failing device shows
    // here, with its reason, and not as a torn file later.
    if (::fdatasync(file.handle()) != 0) {
        const int error = errno;
        file.cancelWriting();
        throw Error("Unable to write to " + path + ". " + systemReason(error));
    }
    // Cleared so that a stale errno is not reported for a commit failure that set none.
    errno = 0;
    if (!file.commit())
        throw Error("Unable to write to " + path + ". " + reasonOf(file, errno));
}

void writeFileAtomically(const QString& path, const std::function<void(QIODevice&)>& produce) {
    writeFileAtomicallyFd(path, [&](int fd) {
        // The producer writes through a buffer of our own straight to the
        // temporary file, so that a failing write keeps the system's reason.
        OutputDevice out(fd);
        produce(out);
        // The producer's last bytes are still buffered; this writes them out before the sync and
        // the commit.
        if (!out.flushAll())
            throw Error("Unable to write to " + path + ". " +
                        systemReason(out.failure() ? out.failure() : errno));
    });
}

void writeFileAtomically(const QString& path, const QByteArray& bytes) {
    writeFileAtomically(path, [&](QIODevice& device) {
        // A failed write returns -1, which never equals the size, so any failure throws.
        if (device.write(bytes) != bytes.size())
            throw Error("Unable to write to " + path + ". " + device.errorString());
    });
}

int renameWithoutReplacing(const QString& from, const QString& to) {
    const QByteArray f = QFile::encodeName(from), t = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, f.constData(), AT_FDCWD, t.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    // EINVAL or ENOSYS means the file system or kernel lacks the no-replace flag; other errors are
    // returned as they are.
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without the no-replace rename: look first.
    struct stat st {};
    // lstat also counts a dangling symbolic link at the target as an existing name.
    if (::lstat(t.constData(), &st) == 0)
        return EEXIST;
    return ::rename(f.constData(), t.constData()) == 0 ? 0 : errno;
}

FileVersion FileVersion::of(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    // The modification time is in nanoseconds: 2 s and 5 ns give 2000000005.
    return {true, static_cast<quint64>(st.st_dev), static_cast<quint64>(st.st_ino),
            static_cast<qint64>(st.st_size),
            static_cast<qint64>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

void replaceFileIfUnchanged(const QString& path, const QByteArray& bytes, const FileVersion& read,
                            const QString& shownName) {
    // The check runs inside the producer, after the bytes are written and before the sync and the
    // rename, as late as this write path allows.
    writeFileAtomically(path, [&](QIODevice& device) {
        if (device.write(bytes) != bytes.size())
            throw Error("Unable to write to " + path + ". " + device.errorString());
        // Looked at last, just before the new file takes the name.
        if (FileVersion::of(path) != read)
            throw Error(shownName + " was changed by another program; nothing was written");
    });
}

QByteArray readWholeFile(const QString& path, qint64 maxSize) {
    InputFile file(path, maxSize);
    // Exactly the file's size: callers such as the PDF writer keep every
    // page's bytes for a while, so no slack is allocated.
    return file.readRest();
}

QByteArray readJpegFile(const QString& path, qint64 maxSize) {
    InputFile file(path, maxSize);
    if (file.size() == 0)
        throw Error(path + " is not a JPEG picture (it is empty).");
    // After the three-byte check the position goes back to 0, so readRest returns the whole file.
    if (file.read(3) != QByteArray("\xFF\xD8\xFF", 3) || !file.device().seek(0))
        throw Error(path + " is not a JPEG picture: it does not begin with a JPEG start marker.");
    return file.readRest();
}

} // namespace corvidane
