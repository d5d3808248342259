#pragma once

#include "platform/BusyCursor.h"
#include "platform/ProgressRelay.h"
#include "project/ProjectBusy.h"

#include <QFutureWatcher>
#include <QObject>
#include <QString>

#include <exception>
#include <functional>
#include <optional>

namespace corvidane {

class ProjectWindow;

// Runs the work of a page command (Save Project, Open Project, an export of
// every page, turns and mirrors, a stamped page, picture intake, printing)
// on a worker thread, so the window keeps painting and answering while the
// pages go by. The command keeps the project busy until the job has ended:
// the buttons and page items stay disabled, other page commands and closing
// the window are refused meanwhile, just as while Create writes. The status
// line shows one line per page and the progress bar beside it runs along;
// the wait cursor shows throughout.
//
// Each window has one (PageJob::of); it ends its work before it is
// destroyed, so a window closed by the program mid-job loses nothing.
class PageJob : public QObject {
    Q_OBJECT
public:
    // Runs on the worker; calls `step(page, count)` as it reaches each page,
    // before that page's work.
    using Step = std::function<void(int page, int count)>;
    using Work = std::function<void(const Step& step)>;
    // Runs on the window's thread when the work has ended, with whether it
    // succeeded; an error of the work is shown after it. It may throw: the
    // error box shows the text.
    using End = std::function<void(bool succeeded)>;
    // The status line's text at page `page` of `count`; an empty text leaves
    // the status line as it is (the bar still runs).
    using StepText = std::function<QString(int page, int count)>;

    explicit PageJob(ProjectWindow& window);
    ~PageJob() override;

    // The window's job runner, made on first use.
    static PageJob& of(ProjectWindow& window);

    // Starts `work` with the project held busy by `hold` until `end` has
    // run. `stepText` holds %1 for the page and %2 for the count (empty, or
    // an empty StepText: the status line is left to the work). A job
    // started while one runs is a fault of the caller: the busy state
    // refuses commands before they get here.
    void start(ProjectBusy::Hold hold, const QString& stepText, Work work, End end);
    void start(ProjectBusy::Hold hold, StepText stepText, Work work, End end);

    // Any thread, while the job runs: `text` on the status line, in order
    // with the steps' lines.
    void say(const QString& text);

    bool running() const { return running_; }
    // How many times the status line and the bar were brought up to date in
    // the last job (for the benchmark).
    int progressUpdates() const { return relay_.shown(); }

    // For tests: runs on the worker at every step, after its line was
    // passed on and before the page's work, so a test can hold the worker
    // there. Set only while no job runs.
    void setStepGate(std::function<void(int page)> gate) { stepGate_ = std::move(gate); }

signals:
    // The job has ended and its result or error has been shown.
    void finished();

private:
    void ended();

    ProjectWindow& window_;
    QFutureWatcher<std::exception_ptr> worker_;
    ProgressRelay relay_;
    ProjectBusy::Hold hold_;
    std::optional<BusyCursor> cursor_;
    End end_;
    std::function<void(int page)> stepGate_;
    bool running_ = false;
};

} // namespace corvidane
