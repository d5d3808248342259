#pragma once

#include <QTest>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace corvidane::test {

// Holds a worker thread at a point of its work until release() or the
// latch's end, so a test can look at the window while the work is under way.
// The worker calls gate() there: while the latch is closed it waits; once
// released every call passes.
class WorkerLatch {
public:
    WorkerLatch() : state_(std::make_shared<State>()) {}
    ~WorkerLatch() { release(); }
    WorkerLatch(const WorkerLatch&) = delete;
    WorkerLatch& operator=(const WorkerLatch&) = delete;

    // What the worker calls; it holds the latch's state, so it may outlive
    // the latch.
    std::function<void()> gate() const {
        return [state = state_] {
            std::unique_lock lock(state->mutex);
            state->waiting = true;
            state->opened.wait(lock, [&] { return state->open; });
            state->waiting = false;
        };
    }
    // Runs the event loop until a worker waits at the gate; false when none
    // got there.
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
    std::shared_ptr<State> state_;
};

} // namespace corvidane::test
