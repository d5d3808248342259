#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

class QSocketNotifier;

namespace corvidane {

// Watches a folder and its subfolders for files whose contents are written
// (written and closed, modified, or renamed into place, as editors save), and
// reports the first such write once: the watch switches itself off at that
// write and `changed` follows a short settling delay later (500 ms, so that
// the writer has finished). The events come from inotify through the event
// loop of the thread that owns the object; nothing blocks while waiting.
class FolderWatch : public QObject {
    Q_OBJECT
public:
    explicit FolderWatch(QObject* parent = nullptr);
    ~FolderWatch() override;

    // Starts watching `folder`; arming a watch that is on restarts it.
    // Throws corvidane::Error when the system cannot watch the folder.
    void arm(const QString& folder);
    // Stops watching. A change already seen still reports after its delay.
    void disarm();
    bool armed() const { return fd_ >= 0; }

    void setSettleDelay(int ms) { settle_.setInterval(ms); }
    int settleDelay() const { return settle_.interval(); }

signals:
    void changed();

private:
    void addFolder(const QString& folder);
    void readEvents();

    int fd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    QHash<int, QString> folders_; // watch descriptor -> folder
    QTimer settle_;
};

} // namespace corvidane
