/*
 * Claims the project for this process's window and, when another holder has it, names that holder
 * in an error box.
 */
#include "shell/WindowClaim.h"

#include "platform/Prompter.h"
#include "project/ProjectLock.h"
#include "project/Workspace.h"

namespace corvidane {

bool claimProjectForWindow() {
    const qint64 other = claimProjectWindow();
    if (other == 0)
        return true;
    // A positive result from claimProjectWindow is shown as a process number; any other nonzero
    // result names the program folder instead.
    showError(QString("Corvidane is already open on this project (%1) in another window. Use "
                      "that window, or close it and start Corvidane again.")
                  .arg(other > 0 ? QString("process %1").arg(other)
                                 : QString("folder ") + programFolder()));
    return false;
}

} // namespace corvidane
