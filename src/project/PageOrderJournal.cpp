/*
 * Records a page reordering as a plan of file identities and target names, carries it out by
 * renames that never replace a file, and finishes a plan left by a killed run. The constructor
 * writes the plan atomically and syncs the program folder before any page changes. applyPageOrder
 * deletes files, parks moving pictures under hidden names, then renames them to their targets.
 * recoverPageOrder runs a leftover plan again, which works because files are found by identity
 * wherever they stand.
 */
#include "project/PageOrderJournal.h"

#include "platform/Error.h"
#include "platform/SafeFile.h"
#include "project/Workspace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvidane {
namespace {

constexpr const char* kMagic = "Corvidane page order 1";

// Device and inode as two decimal fields separated by a space, the pair decodeIdentity reads back.
QByteArray encode(const FileIdentity& id) {
    return QByteArray::number(id.device) + ' ' + QByteArray::number(id.inode);
}

// Both fields must parse as whole numbers, so one altered field makes the whole journal
// unreadable.
std::optional<FileIdentity> decodeIdentity(const QByteArray& device, const QByteArray& inode) {
    bool okDevice = false, okInode = false;
    const FileIdentity id{device.toULongLong(&okDevice), inode.toULongLong(&okInode)};
    if (!okDevice || !okInode)
        return std::nullopt;
    return id;
}

struct Plan {
    QString folder;
    std::vector<PagePlacement> placements;
    std::vector<FileIdentity> deleted;
};

// The journal's text: the magic line, the folder (hex of its bytes, so any
// name survives), then one line per placement and per deleted file.
QByteArray serialise(const Plan& plan) {
    QByteArray text = QByteArray(kMagic) + '\n';
    text += "folder " + QFile::encodeName(plan.folder).toHex() + '\n';
    for (const PagePlacement& p : plan.placements)
        text += "place " + encode(p.file) + ' ' + QFile::encodeName(p.name) + '\n';
    for (const FileIdentity& id : plan.deleted)
        text += "delete " + encode(id) + '\n';
    text += "end\n";
    return text;
}

// The name must equal the one rebuilt from its own number, so only the form Page<n>.jpg with n at
// least 1 passes.
bool isPlainPageName(const QString& name) {
    const std::optional<int> n = pageNumberFromName(name);
    return n && *n >= 1 && name == QString("Page%1.jpg").arg(*n);
}

std::optional<Plan> parse(const QByteArray& text) {
    const QList<QByteArray> lines = text.split('\n');
    if (lines.size() < 3 || lines.first() != kMagic)
        return std::nullopt;
    Plan plan;
    bool ended = false;
    // Lines after "end" are not read, including the empty one the final newline leaves; an unknown
    // or malformed line before it rejects the whole plan.
    for (qsizetype i = 1; i < lines.size() && !ended; ++i) {
        const QList<QByteArray> f = lines[i].split(' ');
        if (f.first() == "folder" && f.size() == 2) {
            plan.folder = QFile::decodeName(QByteArray::fromHex(f[1]));
        } else if (f.first() == "place" && f.size() == 4) {
            const auto id = decodeIdentity(f[1], f[2]);
            const QString name = QFile::decodeName(f[3]);
            if (!id || !isPlainPageName(name))
                return std::nullopt;
            plan.placements.push_back({*id, name});
        } else if (f.first() == "delete" && f.size() == 3) {
            const auto id = decodeIdentity(f[1], f[2]);
            if (!id)
                return std::nullopt;
            plan.deleted.push_back(*id);
        } else if (f.first() == "end") {
            ended = true;
        } else {
            return std::nullopt;
        }
    }
    // A journal cut off before its end line, or one without a folder, drives no renames.
    if (!ended || plan.folder.isEmpty())
        return std::nullopt;
    return plan;
}

std::optional<FileIdentity> identityOf(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return FileIdentity{static_cast<quint64>(st.st_dev), static_cast<quint64>(st.st_ino)};
}

void renameOrThrow(const QString& from, const QString& to) {
    if (const int error = renameWithoutReplacing(from, to); error != 0)
        throw Error("Cannot rename file " + from + " to " + to + ". " + systemReason(error));
}

// Where every file a reordering may have left a picture under is now, by
// identity: the project's files and the hidden parking names.
QHash<FileIdentity, QString> filesByIdentity(const QString& folder) {
    QHash<FileIdentity, QString> found;
    const QDir dir(folder);
    const QStringList names =
        dir.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        // Hidden .reorder and .placing names are included because an interrupted run may have left
        // a picture parked under one.
        const bool parked =
            name.startsWith('.') && (name.endsWith(".reorder") || name.endsWith(".placing"));
        if (!parked && !isProjectFileName(name))
            continue;
        if (const auto id = identityOf(dir.filePath(name)))
            found.insert(*id, dir.filePath(name));
    }
    return found;
}

// Flushes the directory's entries so finished renames or a new journal survive a crash; a folder
// that cannot be opened is passed over.
void syncFolder(const QString& folder) {
    const int fd =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

FileIdentity fileIdentity(const QString& path) {
    const auto id = identityOf(path);
    if (!id)
        throw Error("Cannot open file " + path + ". The page does not exist.");
    return *id;
}

QString pageOrderJournalFile() {
    return QDir(programFolder()).filePath("PageOrder.journal");
}

PageOrderJournal::PageOrderJournal(const QString& folder,
                                   const std::vector<PagePlacement>& placements,
                                   const std::vector<FileIdentity>& deleted) {
    // Stored absolute so recovery at a later start finds the folder whatever the current directory
    // is.
    const Plan plan{QFileInfo(folder).absoluteFilePath(), placements, deleted};
    writeFileAtomically(pageOrderJournalFile(), serialise(plan));
    syncFolder(programFolder());
}

void PageOrderJournal::finish() {
    QFile::remove(pageOrderJournalFile());
}

void applyPageOrder(const QString& folder, const std::vector<PagePlacement>& placements,
                    const std::vector<FileIdentity>& deleted) {
    const QDir dir(folder);
    QHash<FileIdentity, QString> where = filesByIdentity(folder);
    // Deletions come first, freeing their names for placements; a file already gone (ENOENT) is
    // not an error.
    for (const FileIdentity& id : deleted) {
        if (const auto it = where.constFind(id); it != where.cend()) {
            if (::unlink(QFile::encodeName(*it).constData()) != 0 && errno != ENOENT)
                throw Error("Cannot delete file " + *it + ". " + systemReason(errno));
            where.remove(id);
        }
    }
    // Every picture not yet under its name steps aside to a hidden name of
    // its own first, so that no name it goes to is still taken by another
    // picture of the plan.
    std::vector<std::pair<QString, QString>> moves; // parked path, final path
    for (const PagePlacement& p : placements) {
        const auto it = where.constFind(p.file);
        if (it == where.cend())
            continue; // gone from outside: nothing can bring it back
        const QString target = dir.filePath(p.name);
        // Example: a placement to Page2.jpg found at .Page2.jpg.placing from an interrupted run is
        // not renamed again but is still queued for the second pass.
        if (*it == target)
            continue;
        const QString parked = dir.filePath("." + p.name + ".placing");
        if (*it != parked)
            renameOrThrow(*it, parked);
        moves.emplace_back(parked, target);
    }
    // Each target was freed in the first pass unless a file outside the plan holds it.
    for (const auto& [parked, target] : moves) {
        const int error = renameWithoutReplacing(parked, target);
        if (error == EEXIST) {
            // A file put there from outside keeps its name; the picture
            // becomes a new last page rather than being lost.
            const int free = nextFreePageNumber(0, dir.entryList(QDir::Files | QDir::Hidden));
            renameOrThrow(parked, dir.filePath(QString("Page%1.jpg").arg(free)));
        } else if (error != 0) {
            throw Error("Cannot rename file " + parked + " to " + target + ". " +
                        systemReason(error));
        }
    }
    syncFolder(folder);
}

void recoverPageOrder() {
    const QString journal = pageOrderJournalFile();
    const QFileInfo info(journal);
    // A dangling link reports that it does not exist, yet still counts as a journal to put aside.
    if (!info.exists() && !info.isSymLink())
        return;
    std::optional<Plan> plan;
    // Only a regular file is read: a FIFO put there would block the start.
    if (info.isFile() && !info.isSymLink()) {
        QFile file(journal);
        if (file.open(QIODevice::ReadOnly))
            plan = parse(file.read(1 << 24));
    }
    // Any earlier .damaged copy is replaced, and nothing is renamed.
    if (!plan) {
        QFile::remove(journal + ".damaged");
        QFile::rename(journal, journal + ".damaged");
        return;
    }
    // A plan whose folder is gone is dropped without renaming anything.
    if (QFileInfo(plan->folder).isDir())
        applyPageOrder(plan->folder, plan->placements, plan->deleted);
    QFile::remove(journal);
}

} // namespace corvidane
