#pragma once

#include "project/PageJob.h"
#include "project/ProjectWindow.h"
#include "support/WorkerLatch.h"

#include <QSignalSpy>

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
    PageJobGate(ProjectWindow& window, int page) : job_(PageJob::of(window)) {
        job_.setStepGate([gate = latch_.gate(), page](int reached) {
            if (reached == page)
                gate();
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
    bool reached() { return latch_.reached(); }
    void release() { latch_.release(); }

private:
    PageJob& job_;
    WorkerLatch latch_;
};

} // namespace corvidane::test
