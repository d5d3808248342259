#include "output/ProjectFile.h"

#include "output/JPEGArchive.h"
#include "platform/Error.h"
#include "platform/SafeFile.h"
#include "project/WorkFolderSwap.h"
#include "project/Workspace.h"

#include <QFileInfo>

#include <limits>

namespace corvidane {

void saveProject(const QString& path, int count) {
    writeFileAtomically(path, [&](QIODevice& out) {
        writeArchiveMagic(out, path);
        for (int n = 1; n <= count; ++n)
            writeArchiveRecord(out, JpegImage::load(pageFile(n)).data(), path);
    });
}

int restoreProject(const QString& path) {
    // Records are bounded one by one; the file as a whole may be any size.
    std::optional<InputFile> file =
        InputFile::openIfExists(path, std::numeric_limits<qint64>::max());
    if (!file || !ArchiveHasMagic(file->device()))
        return -1;

    // The new project is built beside the work folder and takes its place
    // only when every record has been checked and written: a damaged file, a
    // full disk or a kill leaves the project as it was.
    std::optional<WorkFolderSwap> swap;
    int count = 0;
    try {
        for (ArchiveWalker walker(file->device(), path); walker.next(); ++count) {
            const int page = walker.index() + 1;
            const JpegImage image = JpegImage::fromData(
                walker.read(), QString("Page %1 of the project file %2").arg(page).arg(path));
            if (!swap)
                swap.emplace();
            swap->addFile(QFileInfo(pageFile(page)).fileName(), image.data(), pageFile(page));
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
