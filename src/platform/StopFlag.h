#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace corvidane {

// Work was stopped at the user's request; the command ends without a box.
class Stopped : public std::runtime_error {
public:
    Stopped() : std::runtime_error("stopped at the user's request") {}
};

// A user's request to stop work running on another thread. The work checks
// it between its steps; a wait that would outlast the request registers a
// wake-up, so it ends at once instead of at its next step.
class StopFlag {
public:
    // Any thread: sets the flag, then runs the registered wake-ups.
    void request();
    bool requested() const { return requested_.load(); }
    // Throws Stopped once the flag is set.
    void throwIfRequested() const;

    // While the returned handle lives, request() calls `wake` (on its own
    // thread). Nothing is called for a flag that is already set.
    using WakeHandle = std::shared_ptr<const std::function<void()>>;
    [[nodiscard]] WakeHandle onRequest(std::function<void()> wake) const;

private:
    std::atomic<bool> requested_{false};
    mutable std::mutex mutex_;
    mutable std::vector<std::weak_ptr<const std::function<void()>>> wakes_;
};

} // namespace corvidane
