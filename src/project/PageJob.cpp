#include "project/PageJob.h"

#include "platform/CommandGuard.h"
#include "platform/Error.h"
#include "project/ProjectWindow.h"

#include <QPromise>
#include <QThreadPool>

#include <memory>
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

PageJob& PageJob::of(ProjectWindow& window) {
    QObject* owner = window.windowObject();
    if (auto* job = owner->findChild<PageJob*>("PageJob", Qt::FindDirectChildrenOnly))
        return *job;
    return *new PageJob(window);
}

void PageJob::start(ProjectBusy::Hold hold, const QString& stepText, Work work, End end) {
    StepText line;
    if (!stepText.isEmpty())
        line = [stepText](int page, int count) { return stepText.arg(page).arg(count); };
    start(std::move(hold), std::move(line), std::move(work), std::move(end));
}

void PageJob::start(ProjectBusy::Hold hold, StepText stepText, Work work, End end) {
    if (running_)
        throw Error("Another page job is still running.");
    running_ = true;
    hold_ = std::move(hold);
    end_ = std::move(end);
    cursor_.emplace();
    const Step step = [this, stepText = std::move(stepText), gate = stepGate_](int page,
                                                                               int count) {
        relay_.report(0, [this, stepText, page, count] {
            if (const QString text = stepText ? stepText(page, count) : QString(); !text.isEmpty())
                window_.setStatus(text);
            window_.showProgress(page - 1, count);
        });
        if (gate)
            gate(page);
    };
    // The window's thread waits for nothing: the worker reports back through
    // the watcher's finished signal.
    auto promise = std::make_shared<QPromise<std::exception_ptr>>();
    worker_.setFuture(promise->future());
    promise->start();
    QThreadPool::globalInstance()->start([promise, work = std::move(work), step]() mutable {
        std::exception_ptr failure;
        try {
            work(step);
        } catch (...) {
            failure = std::current_exception();
        }
        // What the work holds goes here, before the job is seen to end.
        work = {};
        promise->addResult(failure);
        promise->finish();
    });
}

void PageJob::say(const QString& text) {
    relay_.report(0, [this, text] { window_.setStatus(text); });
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
