#include "output/ProjectCommands.h"

#include "platform/BusyCursor.h"
#include "output/ProjectFile.h"
#include "platform/CommandGuard.h"
#include "platform/Prompter.h"
#include "shell/TFCorvidane.h"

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

// Restores `file` and shows the result in the strip, whether or not the
// restore succeeds (a damaged file changes no page, but the strip and the
// status line must not keep showing the attempt).
void restoreIntoWindow(TFCorvidane& window, const QString& file, const QString& shownName) {
    BusyCursor busy;
    window.setStatus("Restoring Saved Project " + shownName);
    const auto showResult = qScopeGuard([&] {
        window.RefreshStrip();
        window.setStatus({});
    });
    restoreProject(file);
}

} // namespace

void SaveProject1Click(TFCorvidane& window) {
    const int count = window.pageCount();
    if (count == 0)
        return;
    const QString file =
        prompter().saveFile(projectDialog("Save Corvidane Project", window.ProjectDir));
    if (file.isEmpty())
        return;
    BusyCursor busy;
    window.setStatus("Saving Corvidane Project " + QFileInfo(file).fileName());
    auto clearOnFailure = qScopeGuard([&] { window.setStatus({}); });
    saveProject(file, count);
    clearOnFailure.dismiss();
    window.ProjectDir = QFileInfo(file).absolutePath();
    window.setStatus("Project Saved!");
}

void OpenProject1Click(TFCorvidane& window) {
    FileDialogSpec spec = projectDialog("Open Corvidane Project", window.ProjectDir);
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

void restoreProjectAtStartup(TFCorvidane& window, const QString& file) {
    restoreIntoWindow(window, file, file);
}

void installProjectCommands(TFCorvidane& window) {
    if (window.property("projectCommandsInstalled").toBool())
        return; // connected once, however often this is called
    window.setProperty("projectCommandsInstalled", true);
    QObject::connect(window.action("OpenProject1"), &QAction::triggered, &window,
                     guarded([&window] { OpenProject1Click(window); }));
    QObject::connect(window.action("SaveProject1"), &QAction::triggered, &window,
                     guarded([&window] { SaveProject1Click(window); }));
}

void registerProjectIntake() {
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    TFCorvidane::addCommandLineIntake({isProjectFileArgument, restoreProjectAtStartup});
}

} // namespace corvidane
