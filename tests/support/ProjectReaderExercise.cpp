/*
 * Checks the project archive reader against an independent walk of the same bytes. expectedOf
 * parses the format itself: the nine-byte "Corvidane" signature, then records each preceded by an
 * eight-byte little-endian length. The in-memory count is checked first. The bytes are then
 * written to a file under scratch for the file count, the single-record reads, and a full restore,
 * with the program folder pointed at scratch only during the restore. The first disagreement is
 * returned, and once written, the input file is removed whatever the checks found.
 */
#include "support/ProjectReaderExercise.h"

#include "output/JPEGArchive.h"
#include "output/ProjectFile.h"
#include "platform/Error.h"
#include "project/Workspace.h"

#include <QBuffer>
#include <QDir>
#include <QFile>

namespace corvidane::test {
namespace {

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// What a correct reader must find in `bytes`, worked out independently of it.
struct Expected {
    int count = -1;            // records the walk finds
    int readable = 0;          // leading records that lie wholly inside the file
    QList<QByteArray> records; // their bytes
};

// Without the signature, count stays -1 and no records are listed, and both readers' counts are
// compared with that -1.
Expected expectedOf(const QByteArray& bytes) {
    Expected e;
    if (bytes.size() < 9 || bytes.left(9) != QByteArray("Corvidane"))
        return e;
    e.count = 0;
    qsizetype pos = 9;
    bool whole = true;
    while (bytes.size() - pos >= 8) {
        quint64 bits = 0;
        // Bytes are assembled from last to first, so the first byte is least significant: 05 00 00
        // 00 00 00 00 00 gives length 5.
        for (int i = 7; i >= 0; --i)
            bits = (bits << 8) | static_cast<unsigned char>(bytes[pos + i]);
        const auto length = static_cast<qint64>(bits);
        // A length of zero, or one whose top bit is set and so turns negative as qint64, ends the
        // walk without being counted.
        if (length <= 0)
            break;
        ++e.count;
        pos += 8;
        // A record that runs past the end is still counted, so count can exceed readable, but it
        // ends the walk. Comparing with the bytes left keeps a huge length from overflowing pos.
        if (length > bytes.size() - pos)
            break; // counted, and the walk ends with it
        // Once one record is over kMaxArchiveRecord, it and every later record are counted but not
        // readable, since readable counts only the leading whole records.
        if (whole && length <= kMaxArchiveRecord) {
            e.records << bytes.mid(pos, static_cast<qsizetype>(length));
            ++e.readable;
        } else {
            whole = false;
        }
        pos += static_cast<qsizetype>(length);
    }
    return e;
}

// Single reads: out of range gives false and leaves the target alone; in
// range gives the record, or an Error for a damaged one.
QString checkSingleReads(const QString& path, int count, const Expected& expected) {
    // These indices probe both ends of the range and beyond. With count -1, a non-project file,
    // they are -1, 0, 1, -2, -1 and 0.
    for (int index : {-1, 0, 1, count - 1, count, count + 1}) {
        QByteArray target("untouched");
        bool ok = false;
        try {
            ok = ArchiveReadStream(path, target, index);
        } catch (const Error&) {
            // An Error is allowed only for records the walk does not count as readable, and it
            // must leave the target untouched.
            if (index >= 0 && index < expected.readable)
                return QString("record %1 is whole but reading it failed").arg(index);
            if (target != "untouched")
                return "a failed read changed the target";
            continue;
        }
        const bool inRange = index >= 0 && index < count;
        if (ok != inRange)
            return QString("read of index %1 returned %2").arg(index).arg(ok);
        if (!ok && target != "untouched")
            return "a refused read changed the target";
        // A read that returned true must give exactly the walk's bytes, so a true result for a
        // counted record past readable also fails here.
        if (ok && (index >= expected.readable || target != expected.records[index]))
            return QString("record %1 read back wrong").arg(index);
    }
    return {};
}

// A full restore into a work folder holding stale pages 1, 2 and 7.
QString checkRestore(const QString& path, int count, const Expected& expected) {
    // Stale pages are written first, so the checks can tell which pages the restore replaced,
    // removed or left alone.
    const int stalePages[] = {1, 2, 7};
    for (int n : stalePages) {
        QFile stale(pageFile(n));
        if (!stale.open(QIODevice::WriteOnly) || stale.write("stale") != 5)
            return "cannot write a stale page";
    }
    int restored = 0;
    try {
        restored = restoreProject(path);
    } catch (const Error&) {
        // A damaged file changes no page.
        for (int n : stalePages)
            if (fileBytes(pageFile(n)) != "stale")
                return QString("a failed restore changed page %1").arg(n);
        return {};
    }
    // The restore's result must equal the file count, so -1 for a non-project file passes only
    // when count is -1 too.
    if (restored != count)
        return QString("restored %1 of %2 pages").arg(restored).arg(count);
    if (restored > expected.readable)
        return "a damaged record was restored";
    // Page n holds record n - 1, because pages count from 1.
    for (int n = 1; n <= restored; ++n)
        if (fileBytes(pageFile(n)) != expected.records[n - 1])
            return QString("page %1 differs from its record").arg(n);
    for (int n : stalePages) {
        if (n <= restored)
            continue;
        // Not a project file: nothing changes; otherwise pages above the
        // restored ones are gone.
        if (restored < 0 ? fileBytes(pageFile(n)) != "stale" : QFile::exists(pageFile(n)))
            return QString("page %1 is wrong after restoring %2 pages").arg(n).arg(restored);
    }
    return {};
}

} // namespace

QString exerciseProjectReader(const QByteArray& bytes, const QString& scratch) {
    const Expected expected = expectedOf(bytes);

    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    // The in-memory count is checked before anything is written to disk, so a mismatch returns
    // without touching scratch.
    const int inMemory = archiveCountOf(buffer);
    if (inMemory != expected.count)
        return QString("in-memory count %1, expected %2").arg(inMemory).arg(expected.count);

    const QString path = QDir(scratch).filePath("input.jct");
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return "cannot write the input file";
    }
    const int count = ArchiveCount(path);
    // Single reads run only when the file count matches the walk, so their index range is the
    // expected one.
    QString problem = count != expected.count
                          ? QString("file count %1, expected %2").arg(count).arg(expected.count)
                          : checkSingleReads(path, count, expected);
    if (problem.isEmpty()) {
        // The program folder is pointed at scratch, with Temp made there, only for the restore.
        // Both are undone afterwards, so the next call starts with no pages left from this one.
        setProgramFolderOverride(scratch);
        QDir(scratch).mkpath("Temp");
        problem = checkRestore(path, count, expected);
        setProgramFolderOverride({});
        QDir(QDir(scratch).filePath("Temp")).removeRecursively();
    }
    QFile::remove(path);
    return problem;
}

} // namespace corvidane::test
