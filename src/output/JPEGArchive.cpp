/*
 * Reads and appends to a project file: kArchiveMagic, then records that are each an 8-byte
 * little-endian signed length and that many bytes. The list ends at the end of the file or at a
 * length of zero or less. ArchiveWalker steps from record to record by their lengths without
 * reading their data; read() fetches the current record only after checkWhole has bounded it.
 * Counting, reading by index and appending all begin with ArchiveHasMagic, and an append cuts the
 * file back to its former size when any step throws.
 */
#include "output/JPEGArchive.h"

#include "platform/Error.h"
#include "platform/SafeFile.h"

#include <QBuffer>
#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <climits>
#include <limits>
#include <memory>
#include <optional>

namespace corvidane {
namespace {

constexpr qint64 kCopyBlock = 64 * 1024;

// One-based for messages: index 2 gives "Page 3 of the project file …".
QString describeRecord(const QString& fileName, int index) {
    return QString("Page %1 of the project file %2").arg(index + 1).arg(fileName);
}

void writeChecked(QIODevice& device, const char* data, qint64 size, const QString& target) {
    if (device.write(data, size) != size)
        throw Error("Unable to write to " + target + ". " + device.errorString());
}

// The signed little-endian field that next() reads back with qFromLittleEndian<qint64>.
void writeLength(QIODevice& device, qint64 length, const QString& target) {
    char field[8];
    qToLittleEndian<qint64>(length, field);
    writeChecked(device, field, sizeof field, target);
}

void checkRecordSize(qint64 size, const QString& target) {
    if (size <= 0)
        throw Error("An empty page cannot be stored in the project file " + target +
                    ": it would end the list of pages.");
    // Reading applies the same bound in checkWhole, so every record written here can be read back.
    if (size > kMaxArchiveRecord)
        throw Error(QString("A page of %1 bytes is too large for the project file %2.")
                        .arg(size)
                        .arg(target));
}

// Copies `size` bytes of `source`, from its first byte, after a record length.
void writeRecordFrom(QIODevice& device, QIODevice& source, qint64 size, const QString& target) {
    checkRecordSize(size, target);
    if (!source.seek(0))
        throw Error("Unable to read the data for " + target + ". " + source.errorString());
    writeLength(device, size, target);
    // At most 64 KiB, or the record's size when that is smaller, so a large page is copied without
    // being held whole in memory.
    QByteArray block(static_cast<qsizetype>(std::min(size, kCopyBlock)), Qt::Uninitialized);
    for (qint64 left = size; left > 0;) {
        const qint64 got = source.read(block.data(), std::min<qint64>(left, block.size()));
        // A source that ends early throws rather than leaving a record shorter than its length
        // field.
        if (got <= 0)
            throw Error("Unable to read the data for " + target + ". " + source.errorString());
        writeChecked(device, block.constData(), got, target);
        left -= got;
    }
}

// Opens a project file for reading; nothing when it does not exist. Records
// are bounded one by one, so the file as a whole may be of any size.
std::optional<InputFile> openForReading(const QString& fileName) {
    return InputFile::openIfExists(fileName, std::numeric_limits<qint64>::max());
}

} // namespace

// --- the container -------------------------------------------------------

bool ArchiveHasMagic(QIODevice& stream) {
    // Too short or not seekable counts as no magic; either way the stream is left past what was
    // read, so writers must seek.
    if (stream.size() < kArchiveMagicSize || !stream.seek(0))
        return false;
    char head[kArchiveMagicSize];
    return stream.read(head, kArchiveMagicSize) == kArchiveMagicSize &&
           std::equal(head, head + kArchiveMagicSize, kArchiveMagic);
}

ArchiveWalker::ArchiveWalker(QIODevice& device, QString fileName)
    : device_(device), fileName_(std::move(fileName)), size_(device.size()) {}

bool ArchiveWalker::next() {
    // A length field needs 8 bytes; a record that ran past the end leaves none.
    if (nextLength_ < 0 || size_ - nextLength_ < 8 || index_ == INT_MAX ||
        !device_.seek(nextLength_))
        return false;
    char field[8];
    if (device_.read(field, sizeof field) != sizeof field)
        return false;
    const qint64 length = qFromLittleEndian<qint64>(field);
    // Zero or negative ends the list, which is why empty records are refused when writing.
    if (length <= 0)
        return false;
    ++index_;
    length_ = length;
    dataStart_ = nextLength_ + 8;
    // Compared, never added, so that no length can overflow the position.
    nextLength_ = length <= size_ - dataStart_ ? dataStart_ + length : -1;
    return true;
}

void ArchiveWalker::checkWhole() const {
    const qint64 left = size_ - dataStart_;
    // Tested first, so an absurd length is reported as damage, and before read() allocates length_
    // bytes.
    if (length_ > kMaxArchiveRecord)
        throw Error(describeRecord(fileName_, index_) +
                    QString(" is damaged: its record claims %1 bytes, more than any page can "
                            "hold.")
                        .arg(length_));
    if (length_ > left)
        throw Error("Stream read error: " + describeRecord(fileName_, index_) +
                    QString(" is cut short: its record claims %1 bytes, but only %2 are left in "
                            "the file.")
                        .arg(length_)
                        .arg(left));
}

QByteArray ArchiveWalker::read() {
    checkWhole();
    QByteArray data(static_cast<qsizetype>(length_), Qt::Uninitialized);
    if (!device_.seek(dataStart_) || device_.read(data.data(), length_) != length_)
        throw Error("Stream read error: " + describeRecord(fileName_, index_) +
                    " could not be read. " + device_.errorString());
    return data;
}

int archiveCountOf(QIODevice& device) {
    // -1 tells a stream that is not a project file apart from a project file with no pages.
    if (!ArchiveHasMagic(device))
        return -1;
    // No name is needed, since only next() is called and it throws no message.
    ArchiveWalker walker(device, {});
    while (walker.next()) {
    }
    // A last record that is cut short is counted too, since next() still accepts it.
    return walker.index() + 1;
}

int ArchiveCount(const QString& fileName) {
    std::optional<InputFile> file = openForReading(fileName);
    if (!file)
        return -1;
    return archiveCountOf(file->device());
}

bool ArchiveReadStream(const QString& fileName, QByteArray& target, int index) {
    // A negative index, a missing file, a file without magic or an index past the last record
    // gives false; a matching record that is damaged or cut short throws from read().
    if (index < 0)
        return false;
    std::optional<InputFile> file = openForReading(fileName);
    if (!file || !ArchiveHasMagic(file->device()))
        return false;
    ArchiveWalker walker(file->device(), fileName);
    while (walker.next()) {
        if (walker.index() == index) {
            target = walker.read();
            return true;
        }
    }
    return false;
}

bool ArchiveReadJpeg(const QString& fileName, JpegImage& image, int index) {
    QByteArray record;
    if (!ArchiveReadStream(fileName, record, index))
        return false;
    image = JpegImage::fromData(std::move(record), describeRecord(fileName, index));
    return true;
}

void writeArchiveMagic(QIODevice& device, const QString& target) {
    writeChecked(device, kArchiveMagic, kArchiveMagicSize, target);
}

void ArchiveAppendStream(const QString& fileName, QIODevice& source) {
    // Taken before the file is touched, so an empty or oversized source is refused without opening
    // or creating the file.
    const qint64 size = source.size();
    checkRecordSize(size, fileName);
    // Only a regular file is added to: a FIFO or device would take the
    // record and report nothing back.
    refuseSpecialFile(fileName, "Cannot open file");
    QFile file(fileName);
    // Only chooses the error wording: opening with ReadWrite creates a missing file.
    const bool existed = file.exists();
    if (!file.open(QIODevice::ReadWrite))
        throw Error((existed ? "Cannot open file " : "Cannot create file ") + fileName + ". " +
                    file.errorString());
    const qint64 formerSize = file.size();
    if (formerSize != 0 && !ArchiveHasMagic(file))
        return; // not a project file: left as it is
    try {
        // An empty file, new or already there, gets the magic first; any other file reaching here
        // already has it.
        if (formerSize == 0)
            writeArchiveMagic(file, fileName);
        // Needed because ReadWrite opens at the start, and ArchiveHasMagic leaves the position
        // just past the magic.
        if (!file.seek(file.size()))
            throw Error("Unable to write to " + fileName + ". " + file.errorString());
        writeRecordFrom(file, source, size, fileName);
        if (!file.flush())
            throw Error("Unable to write to " + fileName + ". " + file.errorString());
    } catch (...) {
        // A half-written record would hide every record after it.
        file.resize(formerSize);
        throw;
    }
}

void ArchiveAppendStream(const QString& fileName, const QByteArray& source) {
    QBuffer buffer;
    // Sends the bytes through the stream overload, so both overloads apply the same checks.
    buffer.setData(source);
    buffer.open(QIODevice::ReadOnly);
    ArchiveAppendStream(fileName, buffer);
}

void ArchiveAppendJpeg(const QString& fileName, const JpegImage& image) {
    ArchiveAppendStream(fileName, image.data());
}

} // namespace corvidane
