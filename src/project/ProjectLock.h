#pragma once

#include <QString>

#include <chrono>

namespace corvidane {

// How long a command waits for another Corvidane process's command to end.
inline constexpr std::chrono::milliseconds kProjectLockWait{5000};

// One command at a time on a project, across processes: an exclusive flock on
// "Corvidane.lock" in the ProgramFolder, held for the whole of a command that
// changes pages or reads them to write a file. Inside one process the lock is
// counted, so nested commands (Scan-Create, say) and several windows of one
// process share it. The first hold of a process also finishes a page
// reordering that a killed command left half done.
class ProjectLock {
public:
    ProjectLock() = default;
    ~ProjectLock();
    ProjectLock(ProjectLock&& other) noexcept;
    ProjectLock& operator=(ProjectLock&& other) noexcept;
    ProjectLock(const ProjectLock&) = delete;
    ProjectLock& operator=(const ProjectLock&) = delete;

    // Takes the lock of the current ProgramFolder, waiting up to `wait` for
    // another process to let it go. Throws corvidane::Error with
    // projectBusyMessage() when it does not.
    [[nodiscard]] static ProjectLock acquire(std::chrono::milliseconds wait = kProjectLockWait);

    bool holds() const { return !folder_.isEmpty(); }
    void release();

private:
    QString folder_;
};

// "The project is busy with another Corvidane command (process N); nothing
// was changed."
QString projectBusyMessage(qint64 pid);

// The lock file of `programFolder`.
QString projectLockFile(const QString& programFolder);

// One window per project: a second flock, on "Corvidane.window.lock", held
// for as long as a window of this process shows the project. Returns 0 when
// this process holds it now (or the lock file cannot be made: nothing can
// be written there then), else the process id of the window that has it, -1
// when that is unknown.
qint64 claimProjectWindow();

} // namespace corvidane
