#pragma once

#include "project/ProjectLock.h"

#include <QObject>
#include <QPointer>

#include <vector>

namespace corvidane {

// What holds the project busy: the command at work on its page files.
enum class Activity {
    Idle,        // nothing holds the project
    Starting,    // the start-up: a killed reorder finished, the command line's file brought in
    Scanning,    // Scan It, from the acquire to the last written page
    OneStep,     // the scan of Scan It and Create It (One-Step), or a scan while one is pending
    Creating,    // Create It, from its start to its closing steps
    ProjectFile, // Open Project or Save Project
    Exporting,   // Export Project or Export Selected Page
    Printing,    // Print Project or Print Preview
    PageCommand, // turn, mirror, delete, swap, move, interleave, reverse, renumber, a sticky
                 // note or watermark, pictures imported or dropped, Flush All, the pages
                 // flushed on closing
};

// Whether a command is working on the project's page files, and which. While
// it holds, every other command that touches the pages refuses with
// kProjectBusyText on the status line instead of starting: one command
// renumbering or deleting pages under another would leave gaps in the
// numbering or lost pages. While it holds, the window's process also holds
// the ProjectLock, so no other Corvidane process works on the pages either.
class ProjectBusy : public QObject {
    Q_OBJECT
public:
    // Holds the state for its lifetime (movable, so a command that ends in a
    // later event can keep it as a member). Taking the first hold takes the
    // ProjectLock; when another process has it, the constructor throws
    // corvidane::Error with its message and nothing is held.
    class Hold {
    public:
        Hold() = default;
        // `activity` is never Activity::Idle.
        Hold(ProjectBusy& state, Activity activity);
        Hold(Hold&& other) noexcept;
        Hold& operator=(Hold&& other) noexcept;
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

        bool holds() const { return !state_.isNull(); }
        void release();

    private:
        // Guarded: a command may outlive the window's state at shutdown.
        QPointer<ProjectBusy> state_;
        quint64 id_ = 0;
    };

    explicit ProjectBusy(QObject* parent = nullptr) : QObject(parent) {}

    bool isBusy() const { return !holds_.empty(); }
    [[nodiscard]] Hold hold(Activity activity) { return Hold(*this, activity); }

    // The activity of the outermost hold: the oldest one still held, which
    // is the command the user started. Holds a command takes inside it (the
    // project file brought in at the start-up) do not change it; should the
    // outermost end first, the oldest left counts. Idle when nothing holds
    // the project.
    Activity activity() const { return holds_.empty() ? Activity::Idle : holds_.front().activity; }

signals:
    // Emitted when activity() changes: from Idle when the project becomes
    // busy, to Idle when it is free again.
    void activityChanged(Activity activity);

private:
    struct Held {
        quint64 id;
        Activity activity;
    };
    quint64 acquire(Activity activity);
    void releaseOne(quint64 id);

    std::vector<Held> holds_; // oldest first
    quint64 lastId_ = 0;
    ProjectLock lock_;
};

// The one text every refused command puts on the status line.
inline constexpr const char* kProjectBusyText =
    "Please wait until the scan, PDF or project in progress has finished.";

} // namespace corvidane
