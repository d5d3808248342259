#include "project/ProjectLock.h"

#include "platform/Error.h"
#include "project/PageOrderJournal.h"
#include "project/Workspace.h"

#include <QDir>
#include <QFile>
#include <QHash>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace corvidane {
namespace {

// The locks this process holds, by ProgramFolder: the open lock file and how
// many holders share it. flock locks belong to an open file, so a second
// open of the same file inside this process would wait for the first.
struct Held {
    int fd = -1;
    int count = 0;
};

std::mutex heldMutex;
QHash<QString, Held>& heldLocks() {
    static QHash<QString, Held> held;
    return held;
}

int openLockFile(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0)
        throw Error("Cannot create file " + path + ". " +
                    QString::fromLocal8Bit(std::strerror(errno)));
    return fd;
}

// The process id the holder wrote into the lock file; -1 when none is there.
qint64 holderOf(int fd) {
    char text[32] = {};
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    if (n <= 0)
        return -1;
    bool ok = false;
    const qint64 pid = QByteArray(text, static_cast<qsizetype>(n)).trimmed().toLongLong(&ok);
    return ok && pid > 0 ? pid : -1;
}

void writeHolder(int fd) {
    const QByteArray pid = QByteArray::number(static_cast<qint64>(::getpid())) + "\n";
    // Only a hint for the message of a refused command: a failure changes
    // nothing about the lock itself.
    if (::ftruncate(fd, 0) == 0) [[maybe_unused]]
        const ssize_t written = ::pwrite(fd, pid.constData(), static_cast<size_t>(pid.size()), 0);
}

// Tries to lock `fd` until `deadline`; true when it is locked.
bool lockUntil(int fd, int operation, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        if (::flock(fd, operation | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool sameFile(int fd, const QString& path) {
    struct stat open {
    }, named{};
    return ::fstat(fd, &open) == 0 && ::stat(QFile::encodeName(path).constData(), &named) == 0 &&
           open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

} // namespace

QString projectBusyMessage(qint64 pid) {
    return QString("The project is busy with another Corvidane command (process %1); nothing "
                   "was changed.")
        .arg(pid > 0 ? QString::number(pid) : QString("unknown"));
}

QString projectLockFile(const QString& programFolder) {
    return QDir(programFolder).filePath("Corvidane.lock");
}

ProjectLock ProjectLock::acquire(std::chrono::milliseconds wait) {
    const QString folder = programFolder();
    {
        const std::lock_guard guard(heldMutex);
        Held& held = heldLocks()[folder];
        if (held.count > 0) {
            ++held.count;
            ProjectLock lock;
            lock.folder_ = folder;
            return lock;
        }
        const QString path = projectLockFile(folder);
        const auto deadline = std::chrono::steady_clock::now() + wait;
        for (;;) {
            const int fd = openLockFile(path);
            if (!lockUntil(fd, LOCK_EX, deadline)) {
                const qint64 pid = holderOf(fd);
                ::close(fd);
                heldLocks().remove(folder);
                throw Error(projectBusyMessage(pid));
            }
            // The last holder removes the file as it lets go: a lock won on
            // a file no longer under the name locks nothing.
            if (sameFile(fd, path)) {
                writeHolder(fd);
                held = {fd, 1};
                break;
            }
            ::close(fd);
        }
    }
    ProjectLock lock;
    lock.folder_ = folder;
    // A reorder a killed command left half done is finished before anything
    // else looks at the pages.
    recoverPageOrder();
    return lock;
}

ProjectLock::~ProjectLock() {
    release();
}

ProjectLock::ProjectLock(ProjectLock&& other) noexcept
    : folder_(std::exchange(other.folder_, QString())) {}

ProjectLock& ProjectLock::operator=(ProjectLock&& other) noexcept {
    if (this != &other) {
        release();
        folder_ = std::exchange(other.folder_, QString());
    }
    return *this;
}

void ProjectLock::release() {
    const QString folder = std::exchange(folder_, QString());
    if (folder.isEmpty())
        return;
    const std::lock_guard guard(heldMutex);
    auto it = heldLocks().find(folder);
    if (it == heldLocks().end() || --it->count > 0)
        return;
    // Removed while still locked, so the folder keeps no trace of a command;
    // a waiting command then finds its file gone and opens the name anew.
    ::unlink(QFile::encodeName(projectLockFile(folder)).constData());
    ::close(it->fd);
    heldLocks().erase(it);
}

qint64 claimProjectWindow() {
    static std::mutex claimMutex;
    static QHash<QString, int> claimed; // ProgramFolder -> the held lock file
    const std::lock_guard guard(claimMutex);
    const QString folder = programFolder();
    if (claimed.contains(folder))
        return 0;
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath("Corvidane.window.lock");
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0)
        return 0; // a folder the window cannot write in has nothing to guard
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const qint64 pid = holderOf(fd);
        ::close(fd);
        return pid > 0 ? pid : -1;
    }
    writeHolder(fd);
    // Held until the process ends.
    claimed.insert(folder, fd);
    return 0;
}

} // namespace corvidane
