#pragma once

#include "platform/JpegImage.h"

#include <QByteArray>
#include <QString>

class QIODevice;

namespace corvidane {

// The project file (".jct"): the nine bytes "Corvidane", then one record per
// page in page order, each a signed 64-bit little-endian length followed by
// that many bytes of the page's JPEG file. No count, index or end marker: the
// list ends at a length that is zero or negative, or where fewer than 8 bytes
// are left for a length.
inline constexpr char kArchiveMagic[] = "Corvidane";
inline constexpr qint64 kArchiveMagicSize = 9;
// No page comes near this size. Lengths above it are damage, and are refused
// before anything of that size is allocated.
inline constexpr qint64 kMaxArchiveRecord = qint64(1) << 30;

// Whether the device starts with the magic. False when it is shorter than 9
// bytes; otherwise reads the first 9 bytes and leaves the position after them.
bool ArchiveHasMagic(QIODevice& stream);

// The number of records in a project file; -1 when the file does not exist,
// is empty or is not a project file. A file that exists but cannot be opened
// throws corvidane::Error.
int ArchiveCount(const QString& fileName);

// Copies record `index` (0-based) into `target`. False, with `target`
// untouched, when `index` is negative or not below ArchiveCount(fileName).
// A record that runs past the end of the file or is larger than
// kMaxArchiveRecord throws corvidane::Error, `target` untouched.
bool ArchiveReadStream(const QString& fileName, QByteArray& target, int index);

// ArchiveReadStream, then the record's JPEG header is checked: a record that
// is not a JPEG picture throws corvidane::Error.
bool ArchiveReadJpeg(const QString& fileName, JpegImage& image, int index);

// Appends the whole of `source` (from its first byte, wherever its position
// stands) as one record at the end of the file, creating the file when it is
// missing and writing the magic first when it is empty. A file that is not a
// project file is left as it is and nothing is written. A failed write throws
// and cuts the file back to its former size.
void ArchiveAppendStream(const QString& fileName, QIODevice& source);
void ArchiveAppendStream(const QString& fileName, const QByteArray& source);
// Appends the image's stored JPEG data.
void ArchiveAppendJpeg(const QString& fileName, const JpegImage& image);

// The number of records on a device that holds a whole project file; -1 when
// it is empty or foreign. The device must be open for reading and seekable.
int archiveCountOf(QIODevice& device);

// Writes the magic to a device that is filling a new project file; a failed
// write throws "Unable to write to " + `target`.
void writeArchiveMagic(QIODevice& device, const QString& target);

// Steps through the records of a project file one at a time, from offset 9,
// whatever the device's position. The device must stay open and unmoved by
// others while the walker is used.
class ArchiveWalker {
public:
    ArchiveWalker(QIODevice& device, QString fileName);

    // Moves to the next record; false when the list has ended.
    bool next();
    // The current record: its 0-based index and declared length.
    int index() const { return index_; }
    qint64 length() const { return length_; }
    // Where the current record's bytes start in the file.
    qint64 offset() const { return dataStart_; }
    // Throws corvidane::Error, as read() does, when the current record's
    // length is above kMaxArchiveRecord or runs past the end of the file.
    void checkWhole() const;
    // Reads the current record. Throws corvidane::Error, allocating nothing,
    // when its length is above kMaxArchiveRecord or runs past the end of the
    // file.
    QByteArray read();

private:
    QIODevice& device_;
    QString fileName_;
    qint64 size_;
    qint64 nextLength_ = kArchiveMagicSize; // where the next length field starts
    qint64 dataStart_ = 0;
    qint64 length_ = 0;
    int index_ = -1;
};

} // namespace corvidane
