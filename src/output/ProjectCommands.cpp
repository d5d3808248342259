#include "output/ProjectCommands.h"

#include "output/JPEGArchive.h"
#include "output/ProjectFile.h"
#include "platform/BusyCursor.h"
#include "platform/CommandGuard.h"
#include "platform/Prompter.h"
#include "project/ProjectWindow.h"

#include <QAction>
#include <QFileInfo>
#include <QScopeGuard>

namespace corvidane {
namespace {

FileDialogSpec projectDialog(const QString& caption, const QString& folder) {
    FileDialogSpec spec;
    spec.caption = caption;
    spec.folder = folder;
    spec.fileName = "*.jct";
    spec.filters = {"*.jct"};
    spec.defaultSuffix = "jct";
    return spec;
}

// Restoring replaces the whole project: pages the window shows are replaced
// only when the user agrees. A file that holds no pages (missing, foreign,
// empty) replaces nothing, so it is not asked about. True when the restore
// may go on.
bool mayReplacePages(ProjectWindow& window, const QString& file, const QString& shownName) {
    const int pages = window.pageCount();
    if (pages == 0 || ArchiveCount(file) <= 0)
        return true;
    const QString text =
        pages == 1 ? QString("The current project has 1 page. Replace it with the pages of %1?")
                         .arg(shownName)
                   : QString("The current project has %1 pages. Replace them with the pages of %2?")
                         .arg(pages)
                         .arg(shownName);
    const Box box{"ConfirmReplaceProject",  BoxIcon::Question, "Open Corvidane Project", text, {},
                  {Answer::Yes, Answer::No}};
    return prompter().ask(box) == Answer::Yes;
}

// Restores `file` and shows the result in the strip, whether or not the
// restore succeeds (a damaged file changes no page, but the strip and the
// status line must not keep showing the attempt). Asks first when the
// project has pages; No changes nothing.
void restoreIntoWindow(ProjectWindow& window, const QString& file, const QString& shownName) {
    const ProjectBusy::Hold hold = window.projectBusy().hold();
    if (!mayReplacePages(window, file, shownName))
        return;
    const BusyCursor busy;
    window.setStatus("Restoring Saved Project " + shownName);
    const auto showResult = qScopeGuard([&] {
        window.RefreshStrip();
        window.setStatus({});
    });
    restoreProject(file);
}

} // namespace

void SaveProject1Click(ProjectWindow& window) {
    if (window.refuseWhileBusy())
        return;
    const int count = window.pageCount();
    if (count == 0)
        return;
    // Held from the question on: the pages saved are the pages counted.
    const ProjectBusy::Hold hold = window.projectBusy().hold();
    const QString file =
        prompter().saveFile(projectDialog("Save Corvidane Project", window.settings().projectDir));
    if (file.isEmpty())
        return;
    const BusyCursor busy;
    window.setStatus("Saving Corvidane Project " + QFileInfo(file).fileName());
    auto clearOnFailure = qScopeGuard([&] { window.setStatus({}); });
    saveProject(file, count);
    clearOnFailure.dismiss();
    window.settings().projectDir = QFileInfo(file).absolutePath();
    window.setStatus("Project Saved!");
}

void OpenProject1Click(ProjectWindow& window) {
    if (window.refuseWhileBusy())
        return;
    const ProjectBusy::Hold hold = window.projectBusy().hold();
    FileDialogSpec spec = projectDialog("Open Corvidane Project", window.settings().projectDir);
    spec.acceptLabel = "Open Project";
    spec.fileTypeLabel = "Portable Document Project";
    const QString file = prompter().openFile(spec);
    if (file.isEmpty())
        return;
    restoreIntoWindow(window, file, QFileInfo(file).fileName());
}

bool isProjectFileArgument(const QString& file) {
    return !file.isEmpty() && QFileInfo(file).suffix().toUpper() == "JCT";
}

void restoreProjectAtStartup(ProjectWindow& window, const QString& file) {
    restoreIntoWindow(window, file, file);
}

void installProjectCommands(ProjectWindow& window) {
    QObject* object = window.windowObject();
    if (object->property("projectCommandsInstalled").toBool())
        return; // connected once, however often this is called
    object->setProperty("projectCommandsInstalled", true);
    QObject::connect(window.action("OpenProject1"), &QAction::triggered, object,
                     guarded([&window] { OpenProject1Click(window); }));
    QObject::connect(window.action("SaveProject1"), &QAction::triggered, object,
                     guarded([&window] { SaveProject1Click(window); }));
}

void registerProjectIntake() {
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    addCommandLineIntake({isProjectFileArgument, restoreProjectAtStartup});
}

} // namespace corvidane
