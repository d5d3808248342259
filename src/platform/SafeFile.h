#pragma once

#include "platform/Error.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QFile;

namespace corvidane {

// The most any input the program reads whole may hold. Every page must fit
// in memory many times over, and a project record cannot be larger either.
inline constexpr qint64 kMaxInputFileSize = qint64(1) << 30;

// An input or output refused for what it is, not for a failure of the system:
// a FIFO, device, socket or folder where a file is expected, or a file larger
// than its reader accepts.
class FileRefused : public Error {
public:
    using Error::Error;
};

// "a FIFO", "a device", "a folder", "a socket" for what stands at `path`
// (links followed); empty for a regular file, a link to one, or nothing.
QString specialFileKind(const QString& path);

// Throws FileRefused when something other than a regular file (or a link to
// one) stands at `path`; `action` begins the message ("Cannot create file").
void refuseSpecialFile(const QString& path, const QString& action);

// A regular file opened for reading, with its size known before any of it is
// read. Opening never blocks: a FIFO or device is refused unopened, and the
// file is opened with O_NONBLOCK and checked again before it is used, so a
// FIFO swapped in meanwhile is refused too. A link to a regular file is
// fine.
class InputFile {
public:
    // Throws Error "Cannot open file <path>. <reason>" when it cannot be
    // opened (also when it is missing), and FileRefused when it is no regular
    // file or holds more than `maxSize` bytes.
    explicit InputFile(const QString& path, qint64 maxSize = kMaxInputFileSize);
    // The same, but nothing when no file exists at `path`.
    static std::optional<InputFile> openIfExists(const QString& path,
                                                 qint64 maxSize = kMaxInputFileSize);

    InputFile(InputFile&&) noexcept;
    InputFile& operator=(InputFile&&) noexcept;
    ~InputFile();

    const QString& path() const { return path_; }
    // The size when it was opened.
    qint64 size() const { return size_; }
    // The open file, for readers that seek and read themselves.
    QIODevice& device();
    // Up to `count` bytes from the current position ("Cannot read file ..."
    // on a read error).
    QByteArray read(qint64 count);
    // Everything from the current position to the size it was opened with;
    // fewer bytes when the file shrank meanwhile.
    QByteArray readRest();

private:
    struct Missing {};
    InputFile(const QString& path, qint64 maxSize, Missing* missing);

    std::unique_ptr<QFile> file_;
    QString path_;
    qint64 size_ = 0;
};

// Closes a descriptor until something else takes it over (fd set to -1).
struct FdOwner {
    int fd;
    ~FdOwner();
};

// What a file being written is given to its producer: a buffer in front of
// a descriptor it does not own. QFileDevice turns a write cut short by a full
// disk into "Unknown error"; here the failing write's errno is kept, and is
// the device's error text from then on. Nothing more is written after a
// failure.
class OutputDevice final : public QIODevice {
public:
    explicit OutputDevice(int fd);

    // Writes out what is buffered; false (and failure() set) when that fails.
    bool flushAll();
    // The errno of the write that failed, 0 while none has.
    int failure() const { return failure_; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override;

private:
    void writeOut(const char* at, qint64 left);

    static constexpr qsizetype kChunk = 256 * 1024;
    int fd_;
    int failure_ = 0;
    QByteArray buffer_;
};

// Writes a file whole or not at all: the bytes go to a temporary file in the
// target's folder, which is flushed to disk and renamed over the target only
// when every write succeeded. A failure throws corvidane::Error naming the
// file and the system's reason, and leaves the target as it was. Only a
// regular file (or a link to one) is ever replaced: a FIFO, device, socket or
// folder at `path` is refused with FileRefused.
void writeFileAtomically(const QString& path, const QByteArray& bytes);

// The same for output produced piece by piece: `produce` writes to the device;
// any exception it throws discards the temporary file.
void writeFileAtomically(const QString& path, const std::function<void(QIODevice&)>& produce);
// The same for a producer that writes to the temporary file's descriptor
// itself (copy_file_range, sendfile).
void writeFileAtomicallyFd(const QString& path, const std::function<void(int fd)>& produce);

// Renames `from` to `to` without ever replacing a file: 0, or the system's
// error number (EEXIST when `to` exists).
int renameWithoutReplacing(const QString& from, const QString& to);

// What tells that a file was replaced or rewritten since it was read: its
// identity, size and modification time (links followed); exists is false
// when nothing is there.
struct FileVersion {
    bool exists = false;
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = -1;
    qint64 modifiedNs = 0;
    static FileVersion of(const QString& path);
    bool operator==(const FileVersion&) const = default;
};

// writeFileAtomically over the file as it was when it was read (`read`):
// when another program has changed or replaced it since, nothing is written
// and corvidane::Error says "<shownName> was changed by another program;
// nothing was written", so that change is not undone.
void replaceFileIfUnchanged(const QString& path, const QByteArray& bytes, const FileVersion& read,
                            const QString& shownName);

// Reads a whole regular file of at most `maxSize` bytes (InputFile's rules);
// throws corvidane::Error with the system's reason. Memory that runs out is
// reported naming the file, not as an allocation failure.
QByteArray readWholeFile(const QString& path, qint64 maxSize = kMaxInputFileSize);

// A JPEG file read whole: it must begin with the start-of-image marker and a
// further marker (FF D8 FF), else "<path> is not a JPEG picture ...".
QByteArray readJpegFile(const QString& path, qint64 maxSize = kMaxInputFileSize);

// The system's text for an errno value ("No space left on device").
QString systemReason(int errorNumber);

} // namespace corvidane
