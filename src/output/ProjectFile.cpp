#include "output/ProjectFile.h"

#include "output/JPEGArchive.h"
#include "output/StreamCopy.h"
#include "platform/Error.h"
#include "platform/SafeFile.h"
#include "project/OutputPlace.h"
#include "project/WorkFolderSwap.h"
#include "project/Workspace.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <cerrno>
#include <limits>
#include <sys/stat.h>

namespace corvidane {
namespace {

int descriptorOf(InputFile& file) {
    return static_cast<QFileDevice&>(file.device()).handle();
}

struct FileState {
    qint64 size;
    qint64 modified; // nanoseconds
};

FileState stateOf(int fd, const QString& path) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        throw Error("Cannot read file " + path + ". " + systemReason(errno));
    return {st.st_size, qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

[[noreturn]] void pageChanged(const QString& page, const QString& target) {
    throw Error(page + " changed while the project file " + target +
                " was written; the project file was not saved. Save it again.");
}

// Writes one page file as a record: its header checked, its bytes copied by
// the kernel straight from the page to the project file. A page that changes
// meanwhile fails the save, so a record never holds what its length does not
// say.
void writePageRecord(int out, const QString& page, const QString& target) {
    InputFile file(page);
    const int in = descriptorOf(file);
    const FileState before = stateOf(in, page);
    if (before.size == 0)
        readJpegHeader({}, page); // the header check's message for an empty file
    checkJpegHeaderAt(in, 0, before.size, page);
    if (before.size > kMaxArchiveRecord)
        throw Error(QString("A page of %1 bytes is too large for the project file %2.")
                        .arg(before.size)
                        .arg(target));
    char field[8];
    qToLittleEndian<qint64>(before.size, field);
    writeAllTo(out, field, sizeof field, target);
    const qint64 copied = copyFileBytes(in, 0, out, before.size, page, target);
    const FileState after = stateOf(in, page);
    if (copied != before.size || after.size != before.size || after.modified != before.modified)
        pageChanged(page, target);
}

} // namespace

void saveProject(const QString& path, int count, const std::function<void(int page)>& progress) {
    refuseOutputInWorkFolder(path);
    writeFileAtomicallyFd(path, [&](int out) {
        writeAllTo(out, kArchiveMagic, kArchiveMagicSize, path);
        for (int n = 1; n <= count; ++n) {
            if (progress)
                progress(n);
            writePageRecord(out, pageFile(n), path);
        }
    });
}

QString notAProjectText(const QString& file) {
    return file + " is not a Corvidane project file (it is missing, empty or of another kind); "
                  "the project was not changed.";
}

int restoreProject(const QString& path, const std::function<void(int page)>& progress) {
    // Records are bounded one by one; the file as a whole may be any size.
    std::optional<InputFile> file =
        InputFile::openIfExists(path, std::numeric_limits<qint64>::max());
    if (!file || !ArchiveHasMagic(file->device()))
        return -1;
    const int in = descriptorOf(*file);

    // The new project is built beside the work folder and takes its place
    // only when every record has been checked and written: a damaged file, a
    // full disk or a kill leaves the project as it was. Each record goes from
    // the project file to its page file without passing through memory.
    std::optional<WorkFolderSwap> swap;
    int count = 0;
    try {
        for (ArchiveWalker walker(file->device(), path); walker.next(); ++count) {
            const int page = walker.index() + 1;
            if (progress)
                progress(page);
            const QString source = QString("Page %1 of the project file %2").arg(page).arg(path);
            walker.checkWhole();
            checkJpegHeaderAt(in, walker.offset(), walker.length(), source);
            if (!swap)
                swap.emplace();
            const QString target = pageFile(page);
            swap->addFile(
                QFileInfo(target).fileName(),
                [&](int out) {
                    if (copyFileBytes(in, walker.offset(), out, walker.length(), path, target) !=
                        walker.length())
                        throw Error("Stream read error: " + source +
                                    " could not be read: the file was cut short while it was "
                                    "read.");
                },
                target);
        }
        if (swap)
            swap->commit();
    } catch (const Error& e) {
        QString text = e.text();
        if (!text.endsWith('.'))
            text += '.';
        throw Error(text + " Nothing was changed: the project is as it was.");
    }
    // Nothing to restore must never become an empty project.
    if (count == 0)
        throw Error(path + " holds no pages");
    return count;
}

} // namespace corvidane
