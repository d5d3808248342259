#include "project/WorkFolderSwap.h"

#include "platform/Error.h"
#include "platform/SafeFile.h"
#include "project/Workspace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <atomic>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace corvidane {
namespace {

std::atomic<bool> exchangeAllowed{true};

// A descriptor that closes itself.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept {
        reset(other.release());
        return *this;
    }
    ~Fd() { reset(); }
    int get() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

QByteArray encoded(const QString& name) {
    return QFile::encodeName(name);
}

// Where the work folder really is: a link named Temp is followed, so that the
// new set is built beside the folder it stands for.
struct Place {
    QString parent; // the folder holding the work folder
    QString base;   // the work folder's own name
};

Place placeOfWorkFolder() {
    QString work = QDir::cleanPath(workFolder());
    const QFileInfo info(work);
    if (info.isSymLink() && info.exists())
        work = info.canonicalFilePath();
    const QFileInfo real(work);
    return {real.absolutePath(), real.fileName()};
}

QString stalePrefix(const Place& place, const char* stage) {
    return "." + place.base + "." + stage + "-";
}

// Folders a replacement makes beside the work folder, by stage: "new" while
// filled, "ready" when complete on disk, "old" for an old set put aside.
enum class Stage { New, Ready, Old };

std::optional<Stage> stageOf(const Place& place, const QString& name) {
    if (name.startsWith(stalePrefix(place, "new")))
        return Stage::New;
    if (name.startsWith(stalePrefix(place, "ready")))
        return Stage::Ready;
    if (name.startsWith(stalePrefix(place, "old")))
        return Stage::Old;
    return std::nullopt;
}

bool isPageName(const QString& name) {
    static const QRegularExpression pageName("^page[0-9]+\\.jpg$",
                                             QRegularExpression::CaseInsensitiveOption);
    return pageName.match(name).hasMatch();
}

struct Entry {
    QString name;
    mode_t mode;
};

// The entries of an open folder (without "." and ".."), links not followed.
std::vector<Entry> entriesOf(int dirFd, const QString& shownAs) {
    Fd copy(::dup(dirFd));
    DIR* dir = copy.get() >= 0 ? ::fdopendir(copy.get()) : nullptr;
    if (!dir)
        throw Error("Cannot read the folder " + shownAs + ". " + systemReason(errno));
    copy.release(); // closedir closes it
    ::rewinddir(dir);
    std::vector<Entry> entries;
    while (dirent* e = ::readdir(dir)) {
        const QByteArray raw(e->d_name);
        if (raw == "." || raw == "..")
            continue;
        struct stat st {};
        if (::fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue; // gone meanwhile
        entries.push_back({QFile::decodeName(raw), st.st_mode});
    }
    ::closedir(dir);
    return entries;
}

Fd openFolder(int atFd, const QString& name) {
    return Fd(
        ::openat(atFd, encoded(name).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
}

// Removes a folder and everything in it; links are removed, not followed.
// What cannot be removed stays, for the next clean-up.
void removeTree(int atFd, const QString& name) {
    {
        Fd dir = openFolder(atFd, name);
        if (dir.get() < 0)
            return;
        std::vector<Entry> entries;
        try {
            entries = entriesOf(dir.get(), name);
        } catch (const Error&) {
            return;
        }
        for (const Entry& e : entries) {
            if (S_ISDIR(e.mode))
                removeTree(dir.get(), e.name);
            else
                ::unlinkat(dir.get(), encoded(e.name).constData(), 0);
        }
    }
    ::unlinkat(atFd, encoded(name).constData(), AT_REMOVEDIR);
}

// Moves the sub-folders of a set that is going away into the work folder,
// where no entry of their name stands yet. Sub-folders are never part of a
// new set, so any found in a set beside the work folder came from an old one.
void moveSubFoldersBack(int fromFd, int workFd) {
    std::vector<Entry> entries;
    try {
        entries = entriesOf(fromFd, {});
    } catch (const Error&) {
        return;
    }
    for (const Entry& e : entries) {
        if (!S_ISDIR(e.mode))
            continue;
        const QByteArray name = encoded(e.name);
        struct stat st {};
        if (::fstatat(workFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            continue;
        ::renameat(fromFd, name.constData(), workFd, name.constData());
    }
}

void syncFolder(int fd) {
    ::fsync(fd);
}

Fd lockParent(const Place& place, bool wait) {
    Fd parent(::open(encoded(place.parent).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent.get() < 0)
        throw Error("Cannot open the folder " + place.parent + ". " + systemReason(errno));
    while (::flock(parent.get(), LOCK_EX | (wait ? 0 : LOCK_NB)) != 0) {
        if (errno == EINTR)
            continue;
        if (errno == EWOULDBLOCK)
            return Fd();
        throw Error("Cannot lock the folder " + place.parent + ". " + systemReason(errno));
    }
    return parent;
}

// The clean-up, with the parent folder locked.
void recoverLocked(const Place& place, int parentFd) {
    std::vector<Entry> entries = entriesOf(parentFd, place.parent);
    struct stat st {};
    const QByteArray work = encoded(place.base);
    if (::fstatat(parentFd, work.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) {
        // Killed between the two renames of a replacement without exchange:
        // the complete new set takes the work folder's place, else the old
        // set goes back.
        for (Stage wanted : {Stage::Ready, Stage::Old}) {
            bool placed = false;
            for (const Entry& e : entries) {
                if (S_ISDIR(e.mode) && stageOf(place, e.name) == wanted &&
                    ::renameat(parentFd, encoded(e.name).constData(), parentFd, work.constData()) ==
                        0) {
                    placed = true;
                    break;
                }
            }
            if (placed)
                break;
        }
        syncFolder(parentFd);
        entries = entriesOf(parentFd, place.parent);
    }
    Fd workFd = openFolder(parentFd, place.base);
    for (const Entry& e : entries) {
        if (!S_ISDIR(e.mode) || !stageOf(place, e.name))
            continue;
        if (workFd.get() >= 0) {
            Fd stale = openFolder(parentFd, e.name);
            if (stale.get() >= 0)
                moveSubFoldersBack(stale.get(), workFd.get());
        }
        removeTree(parentFd, e.name);
    }
}

// Writes all of `bytes`; 0, or the errno of the write that failed.
int writeAll(int fd, const QByteArray& bytes) {
    const char* at = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const ssize_t done = ::write(fd, at, static_cast<size_t>(left));
        if (done < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        at += done;
        left -= done;
    }
    return 0;
}

} // namespace

struct WorkFolderSwap::Impl {
    Place place;
    Fd parent; // locked for the whole replacement
    Fd oldSet; // the work folder as it was; invalid when it did not exist
    mode_t oldMode = 0;
    Fd newSet;
    QString newName;
    bool committed = false;
    std::vector<std::pair<QString, QString>> written; // name, shown as
};

WorkFolderSwap::WorkFolderSwap() : d_(new Impl) {
    try {
        d_->place = placeOfWorkFolder();
        d_->parent = lockParent(d_->place, false);
        if (d_->parent.get() < 0)
            throw Error("Another Corvidane is changing the project in " + workFolder() +
                        " right now. Try again when it has finished.");
        recoverLocked(d_->place, d_->parent.get());

        d_->oldSet = openFolder(d_->parent.get(), d_->place.base);
        struct stat st {};
        if (d_->oldSet.get() < 0 && errno != ENOENT)
            throw Error("Cannot open the folder " + workFolder() + ". " + systemReason(errno));
        if (d_->oldSet.get() >= 0 && ::fstat(d_->oldSet.get(), &st) == 0)
            d_->oldMode = st.st_mode & 07777;

        for (int attempt = 0;; ++attempt) {
            const QString name =
                stalePrefix(d_->place, "new") +
                QString::number(QRandomGenerator::global()->generate() & 0xFFFFFF, 16);
            if (::mkdirat(d_->parent.get(), encoded(name).constData(), 0777) == 0) {
                d_->newName = name;
                break;
            }
            if (errno != EEXIST || attempt > 100)
                throw Error("Cannot create a folder in " + d_->place.parent + ". " +
                            systemReason(errno));
        }
        d_->newSet = openFolder(d_->parent.get(), d_->newName);
        if (d_->newSet.get() < 0)
            throw Error("Cannot open the folder " + d_->newName + ". " + systemReason(errno));
        if (d_->oldSet.get() >= 0)
            ::fchmod(d_->newSet.get(), d_->oldMode);
    } catch (...) {
        delete d_;
        throw;
    }
}

WorkFolderSwap::~WorkFolderSwap() {
    if (!d_->committed && !d_->newName.isEmpty() && d_->parent.get() >= 0) {
        d_->newSet.reset();
        removeTree(d_->parent.get(), d_->newName);
    }
    delete d_;
}

void WorkFolderSwap::addFile(const QString& name, const QByteArray& bytes, const QString& shownAs) {
    addFile(
        name,
        [&](int fd) {
            if (const int error = writeAll(fd, bytes))
                throw Error("Unable to write to " + shownAs + ". " + systemReason(error));
        },
        shownAs);
}

void WorkFolderSwap::addFile(const QString& name, const std::function<void(int fd)>& write,
                             const QString& shownAs) {
    Fd file(::openat(d_->newSet.get(), encoded(name).constData(),
                     O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (file.get() < 0)
        throw Error("Cannot create file " + shownAs + ". " + systemReason(errno));
    write(file.get());
    // On its way to the disk now; commit() waits for all files at once, which
    // costs a few journal commits instead of one per file.
    ::sync_file_range(file.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
    if (::close(file.release()) != 0)
        throw Error("Unable to write to " + shownAs + ". " + systemReason(errno));
    d_->written.emplace_back(name, shownAs);
}

void WorkFolderSwap::commit() {
    Impl& d = *d_;
    const int parent = d.parent.get();
    // Files that are not pages stay with the project: linked into the new
    // set, which costs no space and leaves the old set as it is.
    if (d.oldSet.get() >= 0) {
        for (const Entry& e : entriesOf(d.oldSet.get(), workFolder())) {
            if (S_ISDIR(e.mode) || isPageName(e.name))
                continue;
            const QByteArray name = encoded(e.name);
            if (::linkat(d.oldSet.get(), name.constData(), d.newSet.get(), name.constData(), 0) ==
                0)
                continue;
            if (S_ISREG(e.mode)) {
                addFile(e.name, readWholeFile(QDir(workFolder()).filePath(e.name)),
                        QDir(workFolder()).filePath(e.name));
            } else if (S_ISLNK(e.mode)) {
                QByteArray target(4096, '\0');
                const ssize_t n = ::readlinkat(d.oldSet.get(), name.constData(), target.data(),
                                               static_cast<size_t>(target.size()));
                if (n > 0 && n < target.size())
                    ::symlinkat(target.left(n).constData(), d.newSet.get(), name.constData());
            }
        }
    }
    // One flush of the file system for all files at once: an fsync per file
    // costs a journal commit each, which made restoring thousands of pages
    // several times slower than copying their bytes. A write-back error of
    // any file since the folder was opened is reported here.
    if (!d.written.empty() && ::syncfs(d.newSet.get()) != 0)
        throw Error("Unable to write to " + workFolder() + ". " + systemReason(errno));
    if (::fsync(d.newSet.get()) != 0)
        throw Error("Unable to write to " + workFolder() + ". " + systemReason(errno));

    // Complete on disk: from here on a clean-up keeps this set when the work
    // folder is missing.
    const QString readyName = stalePrefix(d.place, "ready") + d.newName.section('-', -1);
    const QByteArray ready = encoded(readyName), work = encoded(d.place.base);
    if (::renameat(parent, encoded(d.newName).constData(), parent, ready.constData()) != 0)
        throw Error("Cannot put the restored pages in place. " + systemReason(errno));
    d.newName = readyName;

    QString oldSetName; // where the old set ends up
    if (d.oldSet.get() < 0) {
        if (::renameat(parent, ready.constData(), parent, work.constData()) != 0)
            throw Error("Cannot put the restored pages in place in " + workFolder() + ". " +
                        systemReason(errno));
    } else if (exchangeAllowed && ::renameat2(parent, ready.constData(), parent, work.constData(),
                                              RENAME_EXCHANGE) == 0) {
        oldSetName = readyName;
    } else if (exchangeAllowed && errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        throw Error("Cannot put the restored pages in place in " + workFolder() + ". " +
                    systemReason(errno));
    } else {
        // No exchange here: the old set aside, then the complete new one in
        // its place. A kill between the two is finished by recoverWorkFolder.
        oldSetName = stalePrefix(d.place, "old") + d.newName.section('-', -1);
        if (::renameat(parent, work.constData(), parent, encoded(oldSetName).constData()) != 0)
            throw Error("Cannot put the restored pages in place in " + workFolder() + ". " +
                        systemReason(errno));
        if (::renameat(parent, ready.constData(), parent, work.constData()) != 0) {
            const int error = errno;
            ::renameat(parent, encoded(oldSetName).constData(), parent, work.constData());
            throw Error("Cannot put the restored pages in place in " + workFolder() + ". " +
                        systemReason(error));
        }
    }
    d.committed = true;
    syncFolder(parent);

    if (d.oldSet.get() >= 0) {
        moveSubFoldersBack(d.oldSet.get(), d.newSet.get());
        d.oldSet.reset();
        removeTree(parent, oldSetName);
    }
}

void recoverWorkFolder() {
    try {
        const Place place = placeOfWorkFolder();
        Fd parent = lockParent(place, false);
        if (parent.get() >= 0)
            recoverLocked(place, parent.get());
    } catch (const Error&) {
        // A folder that cannot be read or locked is cleaned up another time.
    }
}

void setWorkFolderExchangeAllowed(bool allowed) {
    exchangeAllowed = allowed;
}

} // namespace corvidane
