#pragma once

#include "project/PageJob.h"
#include "project/ProjectWindow.h"

#include <QSignalSpy>
#include <QTest>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace corvidane::test {

// Runs the event loop until the window's page job has ended (at once when
// none runs); false when it did not end.
inline bool waitForPageJob(ProjectWindow& window) {
    PageJob& job = PageJob::of(window);
    if (!job.running())
        return true;
    QSignalSpy ended(&job, &PageJob::finished);
    return ended.wait(60000);
}

// Holds the worker of the window's page job at the step of page `page`
// (its line passed on, its work not begun) until release() or the gate's
// end, so a test can look at the window while the job is under way.
class PageJobGate {
public:
    PageJobGate(ProjectWindow& window, int page)
        : job_(PageJob::of(window)), state_(std::make_shared<State>()) {
        job_.setStepGate([state = state_, page](int reached) {
            if (reached != page)
                return;
            std::unique_lock lock(state->mutex);
            state->waiting = true;
            state->opened.wait(lock, [&] { return state->open; });
            state->waiting = false;
        });
    }
    ~PageJobGate() {
        release();
        job_.setStepGate({});
    }
    PageJobGate(const PageJobGate&) = delete;
    PageJobGate& operator=(const PageJobGate&) = delete;

    // Runs the event loop until the worker waits at the gate; false when it
    // did not get there.
    bool reached() {
        return QTest::qWaitFor(
            [this] {
                const std::lock_guard lock(state_->mutex);
                return state_->waiting;
            },
            60000);
    }
    void release() {
        {
            const std::lock_guard lock(state_->mutex);
            state_->open = true;
        }
        state_->opened.notify_all();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable opened;
        bool waiting = false;
        bool open = false;
    };
    PageJob& job_;
    std::shared_ptr<State> state_;
};

} // namespace corvidane::test
