/*
 * Request and registration share one mutex, so each wake-up either runs in request() or is added
 * after the flag is set.
 */
#include "platform/StopFlag.h"

namespace corvidane {

void StopFlag::request() {
    std::lock_guard lock(mutex_);
    requested_ = true;
    for (const auto& weak : wakes_)
        if (const WakeHandle wake = weak.lock())
            (*wake)();
    wakes_.clear();
}

void StopFlag::throwIfRequested() const {
    if (requested())
        throw Stopped();
}

StopFlag::WakeHandle StopFlag::onRequest(std::function<void()> wake) const {
    auto handle = std::make_shared<const std::function<void()>>(std::move(wake));
    std::lock_guard lock(mutex_);
    // Dropped handles are pruned on each registration, so ended waits do not pile up in the list.
    std::erase_if(wakes_, [](const auto& weak) { return weak.expired(); });
    wakes_.push_back(handle);
    return handle;
}

} // namespace corvidane
