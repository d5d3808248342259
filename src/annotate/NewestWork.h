#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <QThreadPool>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace corvidane {

// What a piece of work gave on the worker: its result, or what it threw.
template <class Result> struct WorkOutcome {
    std::optional<Result> value;
    std::exception_ptr failure;

    // The result; what the work threw is thrown again here.
    Result& get() {
        if (failure)
            std::rethrow_exception(failure);
        return *value;
    }
};

// Frees what `doomed` holds on a worker thread: removing a working copy's
// 33 MB file or unmapping a page's pixels takes the window's thread 5 to
// 20 ms, and removing a file may wait for the file system's journal.
template <class T> void freeOnWorker(T doomed) {
    QThreadPool::globalInstance()->start(
        [held = std::make_shared<T>(std::move(doomed))]() mutable { held.reset(); });
}

// Runs a dialog's work on a page (loading it, composing a placement) on a
// worker thread, one piece at a time, and shows each result on this object's
// thread. Of the work asked for while a piece runs only the newest waits, and
// a result is shown only when no work was asked for after it and drop() was
// not called since: another page typed or the stamp dragged further
// overtakes it. The worker touches only what its work holds; its result
// comes back through a future this object watches, so an owner closed or
// destroyed meanwhile is safe: the work then ends on its own and its result
// goes with it. A result dropped is freed on a worker.
class NewestWork : public QObject {
    Q_OBJECT
public:
    explicit NewestWork(QObject* parent = nullptr);
    ~NewestWork() override;

    // Runs `work` on the worker, then `show` with its outcome here, unless
    // newer work or drop() overtook it.
    template <class Result>
    void run(std::function<Result()> work, std::function<void(WorkOutcome<Result>&)> show) {
        using Outcome = WorkOutcome<Result>;
        ask(
            [work = std::move(work)]() -> std::shared_ptr<void> {
                auto outcome = std::make_shared<Outcome>();
                try {
                    outcome->value.emplace(work());
                } catch (...) {
                    outcome->failure = std::current_exception();
                }
                return outcome;
            },
            [show = std::move(show)](const std::shared_ptr<void>& outcome) {
                show(*std::static_pointer_cast<Outcome>(outcome));
            });
    }

    // No result of the work asked for so far is shown; work still waiting
    // does not start.
    void drop();
    // Whether a piece of work runs or waits (also one whose result will be
    // dropped).
    bool working() const { return running_ || waiting_.has_value(); }

    // For tests: runs on the worker before each piece of work, so a test can
    // hold it there. Set only while no work runs.
    void setGate(std::function<void()> gate) { gate_ = std::move(gate); }

signals:
    // The worker has nothing more to do: the newest result has been shown or
    // dropped.
    void settled();

private:
    using Task = std::function<std::shared_ptr<void>()>;
    using Show = std::function<void(const std::shared_ptr<void>&)>;
    using Watcher = QFutureWatcher<std::shared_ptr<void>>;
    struct Piece {
        Task task;
        Show show;
        quint64 serial = 0;
    };

    void ask(Task task, Show show);
    void launch(Piece piece);
    void ended(Watcher* watcher);

    quint64 serial_ = 0; // of the newest work asked for
    bool running_ = false;
    Show runningShow_;
    quint64 runningSerial_ = 0;
    std::optional<Piece> waiting_;
    std::function<void()> gate_;
};

} // namespace corvidane
