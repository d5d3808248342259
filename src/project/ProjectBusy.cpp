#include "project/ProjectBusy.h"

#include <utility>

namespace corvidane {

ProjectBusy::Hold::Hold(ProjectBusy& state) {
    state.acquire();
    state_ = &state;
}

ProjectBusy::Hold::Hold(Hold&& other) noexcept : state_(std::exchange(other.state_, nullptr)) {}

ProjectBusy::Hold& ProjectBusy::Hold::operator=(Hold&& other) noexcept {
    if (this != &other) {
        release();
        state_ = std::exchange(other.state_, nullptr);
    }
    return *this;
}

ProjectBusy::Hold::~Hold() {
    release();
}

void ProjectBusy::Hold::release() {
    if (ProjectBusy* state = std::exchange(state_, nullptr).data())
        state->releaseOne();
}

void ProjectBusy::acquire() {
    if (holds_ == 0)
        lock_ = ProjectLock::acquire();
    if (holds_++ == 0)
        emit changed(true);
}

void ProjectBusy::releaseOne() {
    if (--holds_ == 0) {
        lock_.release();
        emit changed(false);
    }
}

} // namespace corvidane
