#include "output/ProjectFile.h"

#include "output/JPEGArchive.h"
#include "platform/Error.h"
#include "platform/SafeFile.h"
#include "project/Workspace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace corvidane {

void saveProject(const QString& path, int count) {
    writeFileAtomically(path, [&](QIODevice& out) {
        writeArchiveMagic(out, path);
        for (int n = 1; n <= count; ++n) {
            const QString page = pageFile(n);
            // Checked before reading, so that no stray giant file is loaded whole.
            if (QFileInfo(page).size() > kMaxArchiveRecord)
                throw Error(page + " is too large to be stored in a project file.");
            writeArchiveRecord(out, JpegImage::load(page).data(), path);
        }
    });
}

int restoreProject(const QString& path) {
    QFile file(path);
    if (!file.exists())
        return -1;
    if (!file.open(QIODevice::ReadOnly))
        throw Error("Cannot open file " + path + ". " + file.errorString());
    if (!ArchiveHasMagic(file))
        return -1;

    // First every record is checked, so that a damaged file changes no page.
    int count = 0;
    for (ArchiveWalker walker(file, path); walker.next(); ++count)
        JpegImage::fromData(
            walker.read(),
            QString("Page %1 of the project file %2").arg(walker.index() + 1).arg(path));

    if (!ensureWorkFolder())
        throw Error("Cannot create the folder " + workFolder());
    for (ArchiveWalker walker(file, path); walker.next() && walker.index() < count;)
        writeFileAtomically(pageFile(walker.index() + 1), walker.read());
    removePagesAbove(count);
    return count;
}

void removePagesAbove(int count) {
    static const QRegularExpression pageName("^page([0-9]+)\\.jpg$",
                                             QRegularExpression::CaseInsensitiveOption);
    QDir folder(workFolder());
    const QStringList names = folder.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        const auto match = pageName.match(name);
        if (!match.hasMatch())
            continue;
        // Compared as digits, so that no number is too long to be read.
        QString digits = match.captured(1);
        while (digits.size() > 1 && digits.front() == '0')
            digits.remove(0, 1);
        const QString limit = QString::number(count);
        const bool above =
            digits.size() != limit.size() ? digits.size() > limit.size() : digits > limit;
        if (above && !folder.remove(name))
            throw Error("Unable to delete " + folder.filePath(name) +
                        ", a page above the restored ones.");
    }
}

} // namespace corvidane
