#include "platform/ProgressRelay.h"

#include <QMetaObject>

#include <algorithm>

namespace corvidane {
namespace {

constexpr size_t kAlwaysShown = 16;

} // namespace

ProgressRelay::ProgressRelay(QObject* context, int budgetMs)
    : context_(context), state_(std::make_shared<State>()) {
    state_->budgetMs = budgetMs;
}

void ProgressRelay::report(int kind, Show show) {
    bool post = false;
    {
        const std::lock_guard lock(state_->mutex);
        post = state_->pending.empty();
        state_->pending.push_back({kind, std::move(show)});
    }
    // A delivery already queued will take this report along.
    if (post && context_) {
        QMetaObject::invokeMethod(
            context_.data(), [state = state_] { deliver(*state); }, Qt::QueuedConnection);
    }
}

void ProgressRelay::flush() {
    deliver(*state_);
}

void ProgressRelay::deliver(State& state) {
    std::vector<Report> reports;
    {
        const std::lock_guard lock(state.mutex);
        reports.swap(state.pending);
    }
    if (reports.empty())
        return;
    ++state.deliveries;
    QElapsedTimer clock;
    clock.start();
    size_t i = 0;
    // A short run is always shown whole: a few lines cost little, and a
    // small project shows every page's line however busy the machine is.
    for (; i < reports.size() && (i < kAlwaysShown || clock.elapsed() < state.budgetMs); ++i) {
        reports[i].show();
        ++state.shown;
    }
    if (i == reports.size())
        return;
    // Out of time: of the rest, only the newest report of each kind, in order.
    std::vector<bool> newest(reports.size(), false);
    std::vector<int> kinds;
    for (size_t j = reports.size(); j-- > i;) {
        if (std::find(kinds.begin(), kinds.end(), reports[j].kind) == kinds.end()) {
            kinds.push_back(reports[j].kind);
            newest[j] = true;
        }
    }
    for (size_t j = i; j < reports.size(); ++j) {
        if (newest[j]) {
            reports[j].show();
            ++state.shown;
        }
    }
}

} // namespace corvidane
