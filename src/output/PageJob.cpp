/*
 * Runs one page job's work on a thread-pool worker while the window keeps answering. There is one
 * PageJob per window, found again by its object name. Steps reported from the worker are relayed
 * to the window as status and progress. When the worker ends, ended() hides the progress, frees
 * the busy hold, calls the end callback with the result and shows any failure through runCommand.
 * Only one job may run at a time.
 */
#include "output/PageJob.h"

#include "platform/CommandGuard.h"
#include "platform/Error.h"
#include "project/ProjectWindow.h"

#include <QtConcurrent/QtConcurrentRun>

#include <utility>

namespace corvidane {

PageJob::PageJob(ProjectWindow& window)
    : QObject(window.windowObject()), window_(window), relay_(this) {
    setObjectName("PageJob");
    connect(&worker_, &QFutureWatcherBase::finished, this, [this] { ended(); });
}

PageJob::~PageJob() {
    // The worker reports into this object: let it end first.
    worker_.waitForFinished();
}

// The job is parented to the window object, so later calls reuse it and it lives as long as the
// window.
PageJob& PageJob::of(ProjectWindow& window) {
    QObject* owner = window.windowObject();
    if (auto* job = owner->findChild<PageJob*>("PageJob", Qt::FindDirectChildrenOnly))
        return *job;
    return *new PageJob(window);
}

void PageJob::start(ProjectBusy::Hold hold, const QString& stepText, Work work, End end) {
    // The refusal comes before any state changes, so the running job keeps its hold and its end
    // callback.
    if (running_)
        throw Error("Another page job is still running.");
    running_ = true;
    hold_ = std::move(hold);
    end_ = std::move(end);
    cursor_.emplace();
    const Step step = [this, stepText](int page, int count) {
        relay_.report(0, [this, stepText, page, count] {
            window_.setStatus(stepText.arg(page).arg(count));
            // page - 1 counts the pages already done: a step for page 3 of 10 shows 2 of 10.
            window_.showProgress(page - 1, count);
        });
    };
    worker_.setFuture(QtConcurrent::run([work = std::move(work), step] {
        // Every exception is caught and returned as the future's result, so it is rethrown on the
        // window's thread in ended() and never escapes the worker.
        try {
            work(step);
            return std::exception_ptr();
        } catch (...) {
            return std::current_exception();
        }
    }));
}

void PageJob::ended() {
    relay_.flush(); // the last line, should the finished signal overtake it
    const std::exception_ptr failure = worker_.result();
    runCommand([&] {
        window_.hideProgress();
        cursor_.reset();
        const End end = std::exchange(end_, {});
        // The busy state ends whatever the result: the window is free again
        // before the error box shows.
        struct Free {
            PageJob& job;
            // The destructor runs on a normal exit, on a throwing end callback and on the rethrow,
            // so the hold and running_ are always cleared.
            ~Free() {
                job.hold_.release();
                job.running_ = false;
            }
        } free{*this};
        if (end)
            end(!failure);
        if (failure)
            std::rethrow_exception(failure);
    });
    emit finished();
}

} // namespace corvidane
