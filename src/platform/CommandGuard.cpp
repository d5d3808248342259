/*
 * Runs a command and turns an escaping corvidane::Error or std::exception into a message in the
 * error box; other exceptions propagate.
 */
#include "platform/CommandGuard.h"

#include "platform/Error.h"
#include "platform/Prompter.h"

#include <exception>

namespace corvidane {

void runCommand(const std::function<void()>& command) {
    try {
        command();
    } catch (const Error& e) {
        showError(e.text());
    } catch (const std::exception& e) {
        showError(QString::fromLocal8Bit(e.what()));
    }
}

} // namespace corvidane
