/*
 * Keeps the list of command-line intakes and the two guards that commands call before starting;
 * each guard writes a status line and returns true when the command must not start.
 */
#include "project/ProjectWindow.h"

namespace corvidane {

namespace {
// The list is a function-local static, so it is built on first use, even when intakes register
// before the window exists.
std::vector<CommandLineIntake>& intakes() {
    static std::vector<CommandLineIntake> list;
    return list;
}
} // namespace

ProjectWindow::~ProjectWindow() = default;

bool ProjectWindow::refuseWhileBusy() {
    if (!busy_.isBusy())
        return false;
    setStatus(kProjectBusyText);
    return true;
}

bool ProjectWindow::refuseWithoutPages() {
    if (pageCount() > 0)
        return false;
    setStatus(kNoPagesText);
    return true;
}

void addCommandLineIntake(CommandLineIntake intake) {
    intakes().push_back(std::move(intake));
}

const std::vector<CommandLineIntake>& commandLineIntakes() {
    return intakes();
}

} // namespace corvidane
