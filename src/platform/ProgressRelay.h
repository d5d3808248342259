#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace corvidane {

// Carries progress lines from a worker thread to the thread of `context`
// without flooding its event queue. The worker reports as often as it likes;
// at most one delivery is queued at a time, and each delivery shows the
// reports gathered since the last one in order. When they pile up (the worker
// outruns the window), a delivery shows the first 16 and then goes on only
// for a few milliseconds before it skips to the newest report of each kind,
// so the window keeps answering however fast the pages go by. While the
// window keeps up, every report is shown.
class ProgressRelay {
public:
    // `kind` tells apart reports that stand for each other: of a run of
    // skipped reports, the newest of every kind is still shown.
    using Show = std::function<void()>;

    // `budgetMs`: how long a delivery may go on showing reports after the
    // first 16.
    explicit ProgressRelay(QObject* context, int budgetMs = 8);

    // Any thread. `show` runs on the context's thread.
    void report(int kind, Show show);

    // Context thread: shows what has arrived and not yet been shown.
    void flush();

    // How many deliveries have run and how many reports they showed.
    int deliveries() const { return state_->deliveries; }
    int shown() const { return state_->shown; }

private:
    struct Report {
        int kind;
        Show show;
    };
    struct State {
        std::mutex mutex;
        std::vector<Report> pending;
        int deliveries = 0;
        int shown = 0;
        int budgetMs = 8;
    };
    static void deliver(State& state);

    QPointer<QObject> context_;
    std::shared_ptr<State> state_;
};

} // namespace corvidane
