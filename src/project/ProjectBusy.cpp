/*
 * Tracks nested busy holds on the project. Each Hold registers an id with ProjectBusy; the first
 * hold takes the ProjectLock and the release of the last frees it. activityChanged fires only when
 * the oldest remaining hold's activity differs from before.
 */
#include "project/ProjectBusy.h"

#include <algorithm>
#include <utility>

namespace corvidane {

ProjectBusy::Hold::Hold(ProjectBusy& state, Activity activity) {
    Q_ASSERT(activity != Activity::Idle);
    // acquire runs before state_ is set, so when taking the lock throws the Hold stays empty and
    // its destructor releases nothing.
    id_ = state.acquire(activity);
    state_ = &state;
}

ProjectBusy::Hold::Hold(Hold&& other) noexcept
    : state_(std::exchange(other.state_, nullptr)), id_(other.id_) {}

ProjectBusy::Hold& ProjectBusy::Hold::operator=(Hold&& other) noexcept {
    if (this != &other) {
        release();
        state_ = std::exchange(other.state_, nullptr);
        id_ = other.id_;
    }
    return *this;
}

ProjectBusy::Hold::~Hold() {
    release();
}

void ProjectBusy::Hold::release() {
    if (ProjectBusy* state = std::exchange(state_, nullptr).data())
        state->releaseOne(id_);
}

quint64 ProjectBusy::acquire(Activity activity) {
    if (holds_.empty())
        lock_ = ProjectLock::acquire();
    const Activity before = this->activity();
    holds_.push_back({++lastId_, activity});
    if (this->activity() != before)
        emit activityChanged(this->activity());
    return lastId_;
}

void ProjectBusy::releaseOne(quint64 id) {
    const Activity before = activity();
    // Removes by id, so holds released out of order remove only their own entry.
    std::erase_if(holds_, [id](const Held& held) { return held.id == id; });
    if (holds_.empty())
        lock_.release();
    if (activity() != before)
        emit activityChanged(activity());
}

} // namespace corvidane
