#include "annotate/NewestWork.h"

#include <QPromise>
#include <QThreadPool>

#include <utility>

namespace corvidane {

NewestWork::NewestWork(QObject* parent) : QObject(parent) {}

// The watchers go with this object: a piece still running finishes into a
// future nobody watches, and its result is freed on the worker.
NewestWork::~NewestWork() = default;

void NewestWork::ask(Task task, Show show) {
    Piece piece{std::move(task), std::move(show), ++serial_};
    if (running_) {
        waiting_ = std::move(piece);
        return;
    }
    launch(std::move(piece));
}

void NewestWork::drop() {
    ++serial_;
    waiting_.reset();
}

void NewestWork::launch(Piece piece) {
    running_ = true;
    runningShow_ = std::move(piece.show);
    runningSerial_ = piece.serial;
    auto* watcher = new Watcher(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] { ended(watcher); });
    auto promise = std::make_shared<QPromise<std::shared_ptr<void>>>();
    watcher->setFuture(promise->future());
    promise->start();
    QThreadPool::globalInstance()->start(
        [promise, task = std::move(piece.task), gate = gate_]() mutable {
            if (gate)
                gate();
            promise->addResult(task());
            // What the work holds goes here, on the worker.
            task = {};
            promise->finish();
        });
}

void NewestWork::ended(Watcher* watcher) {
    QFuture<std::shared_ptr<void>> future = watcher->future();
    // Taken out of the future, so that what is dropped goes at once.
    std::shared_ptr<void> outcome = future.resultCount() > 0 ? future.takeResult() : nullptr;
    watcher->deleteLater();
    running_ = false;
    const Show show = std::exchange(runningShow_, {});
    const bool newest = runningSerial_ == serial_;
    if (waiting_) {
        Piece next = std::move(*waiting_);
        waiting_.reset();
        launch(std::move(next));
    }
    if (newest && outcome)
        show(outcome);
    else if (outcome)
        freeOnWorker(std::move(outcome));
    if (!working())
        emit settled();
}

} // namespace corvidane
