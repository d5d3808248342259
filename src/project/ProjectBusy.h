#pragma once

#include "project/ProjectLock.h"

#include <QObject>
#include <QPointer>

namespace corvidane {

// Whether a command is working on the project's page files (a scan job,
// Create, Open or Save Project, an export, a page command). While it holds,
// every other command that touches the pages refuses with kProjectBusyText
// on the status line instead of starting: one command renumbering or deleting
// pages under another would leave gaps in the numbering or lost pages.
// While it holds, the window's process also holds the ProjectLock, so no
// other Corvidane process works on the pages either.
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
        explicit Hold(ProjectBusy& state);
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
    };

    explicit ProjectBusy(QObject* parent = nullptr) : QObject(parent) {}

    bool isBusy() const { return holds_ > 0; }
    [[nodiscard]] Hold hold() { return Hold(*this); }

signals:
    // Emitted when the state goes from free to busy and back.
    void changed(bool busy);

private:
    void acquire();
    void releaseOne();

    int holds_ = 0;
    ProjectLock lock_;
};

// The one text every refused command puts on the status line.
inline constexpr const char* kProjectBusyText =
    "Please wait until the scan, PDF or project in progress has finished.";

} // namespace corvidane
