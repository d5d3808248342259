#include "edit/PreviewCommand.h"

#include "edit/DropIntake.h"
#include "edit/FolderWatch.h"
#include "platform/Mailer.h"
#include "platform/Prompter.h"
#include "project/ProjectWindow.h"
#include "project/Workspace.h"

#include <QEvent>

namespace corvidane {

PreviewCommand::PreviewCommand(ProjectWindow& window)
    : QObject(window.windowObject()), window_(window), windowObject_(window.windowObject()),
      watch_(new FolderWatch(this)) {
    connect(watch_, &FolderWatch::changed, this, [this] { window_.RefreshStrip(); });
    window.windowObject()->installEventFilter(this);
}

void PreviewCommand::Preview1Click() {
    if (window_.refuseWithoutPages())
        return;
    const QString page = window_.selectedFile();
    if (page.isEmpty() || window_.refuseWhileBusy())
        return; // pages, but none selected: nothing to open
    // Armed first: a viewer may save before the opener has even returned.
    watch_->arm(workFolder());
    openWithAssociatedProgram(page, this, [](int) { showMessage("Unable to open file"); });
}

bool PreviewCommand::eventFilter(QObject* watched, QEvent* event) {
    // The user is back in the main window: what the other program saves from
    // now on no longer refreshes the strip.
    if (watched == windowObject_ && event->type() == QEvent::WindowActivate)
        watch_->disarm();
    return false;
}

PreviewCommand* installPreviewCommand(ProjectWindow& window) {
    if (auto* installed = window.windowObject()->findChild<PreviewCommand*>(
            QString(), Qt::FindDirectChildrenOnly))
        return installed;
    auto* command = new PreviewCommand(window);
    window.onCommand(MenuCommand::PreviewPage, command, [command] { command->Preview1Click(); });
    return command;
}

} // namespace corvidane
