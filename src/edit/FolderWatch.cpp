#include "edit/FolderWatch.h"

#include "platform/Error.h"

#include <QDirIterator>
#include <QFile>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <sys/inotify.h>
#include <unistd.h>

namespace corvidane {
namespace {

constexpr int kSettleMs = 500;
// Subfolders watched at most: a deep tree under the work folder must not use
// up the user's inotify watches.
constexpr int kMaxFolders = 256;

constexpr uint32_t kContentWrites = IN_CLOSE_WRITE | IN_MODIFY | IN_MOVED_TO;
constexpr uint32_t kNewFolders = IN_CREATE | IN_MOVED_TO;

} // namespace

FolderWatch::FolderWatch(QObject* parent) : QObject(parent) {
    settle_.setSingleShot(true);
    settle_.setInterval(kSettleMs);
    connect(&settle_, &QTimer::timeout, this, &FolderWatch::changed);
}

FolderWatch::~FolderWatch() {
    disarm();
}

void FolderWatch::arm(const QString& folder) {
    disarm();
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0)
        throw Error("Unable to watch " + folder + " for changes. " +
                    QString::fromLocal8Bit(std::strerror(errno)));
    const int wd = inotify_add_watch(fd_, QFile::encodeName(folder).constData(),
                                     kContentWrites | kNewFolders | IN_ONLYDIR);
    if (wd < 0) {
        const int error = errno;
        disarm();
        throw Error("Unable to watch " + folder + " for changes. " +
                    QString::fromLocal8Bit(std::strerror(error)));
    }
    folders_.insert(wd, folder);
    QDirIterator sub(folder, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks,
                     QDirIterator::Subdirectories);
    while (sub.hasNext())
        addFolder(sub.next());
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &FolderWatch::readEvents);
}

void FolderWatch::addFolder(const QString& folder) {
    if (folders_.size() >= kMaxFolders)
        return;
    const int wd = inotify_add_watch(fd_, QFile::encodeName(folder).constData(),
                                     kContentWrites | kNewFolders | IN_ONLYDIR | IN_DONT_FOLLOW);
    if (wd >= 0) // a folder that went away meanwhile is simply not watched
        folders_.insert(wd, folder);
}

void FolderWatch::disarm() {
    if (notifier_) {
        // It may be the notifier whose signal is being handled right now.
        notifier_->setEnabled(false);
        notifier_->deleteLater();
        notifier_ = nullptr;
    }
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    folders_.clear();
}

void FolderWatch::readEvents() {
    alignas(inotify_event) char buffer[16 * 1024];
    bool written = false;
    while (fd_ >= 0) {
        const ssize_t got = ::read(fd_, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break; // EAGAIN: everything pending has been read
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) {
                written = true; // events were lost: some of them may have been writes
            } else if (event->mask & IN_ISDIR) {
                if ((event->mask & kNewFolders) && event->len > 0 && folders_.contains(event->wd))
                    addFolder(folders_.value(event->wd) + '/' +
                              QString::fromLocal8Bit(event->name));
            } else if (event->mask & kContentWrites) {
                written = true;
            }
        }
        if (written)
            break;
    }
    if (!written)
        return;
    // The first write ends the watch; the strip is refreshed once, after the
    // writer has had time to finish.
    disarm();
    settle_.start();
}

} // namespace corvidane
