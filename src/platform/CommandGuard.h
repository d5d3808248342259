#pragma once

#include <functional>
#include <utility>

namespace corvidane {

// Runs one command of the window. A command never catches its own errors: the
// first corvidane::Error (or any other exception) ends it where it stands and
// its text is shown here, in the application's error box.
void runCommand(const std::function<void()>& command);

// Wraps a handler for connecting to a signal: guarded([this] { Foo(); }).
template <typename F> auto guarded(F f) {
    return [f = std::move(f)](auto&&...) { runCommand(f); };
}

} // namespace corvidane
