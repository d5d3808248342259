#include "output/ProjectCommands.h"

#include "output/JPEGArchive.h"
#include "output/ProjectFile.h"
#include "platform/BusyCursor.h"
#include "platform/Error.h"
#include "platform/Prompter.h"
#include "project/OutputPlace.h"
#include "project/PageJob.h"
#include "project/PageNumbering.h"
#include "project/ProjectWindow.h"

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

// The texts of the progress lines while the pages are copied.
constexpr const char* kSavingStep = "Saving page %1 of %2";
constexpr const char* kOpeningStep = "Opening page %1 of %2";

// A restore ends in the strip, whether or not it succeeds (a damaged file
// changes no page, but the strip and the status line must not keep showing
// the attempt).
void showRestored(ProjectWindow& window) {
    window.RefreshStrip();
    window.setStatus({});
}

// The copying of a restore, on the worker: the count first, for the
// progress lines.
void restoreWithSteps(const QString& file, const PageJob::Step& step) {
    const int count = ArchiveCount(file);
    if (restoreProject(file, [&](int page) { step(page, count); }) < 0)
        throw Error(notAProjectText(file));
}

} // namespace

void SaveProject1Click(ProjectWindow& window) {
    if (window.refuseWhileBusy() || !offerRenumber(window))
        return;
    const int count = window.pageCount();
    if (count == 0)
        return;
    // Held from the question on: the pages saved are the pages counted.
    ProjectBusy::Hold hold = window.projectBusy().hold(Activity::ProjectFile);
    const QString file =
        prompter().saveFile(projectDialog("Save Corvidane Project", window.settings().projectDir));
    if (file.isEmpty())
        return;
    refuseOutputInWorkFolder(file); // said in the error box; nothing is written
    window.setStatus("Saving Corvidane Project " + QFileInfo(file).fileName());
    // The pages are copied on a worker; the window stays busy until then.
    PageJob::of(window).start(
        std::move(hold), kSavingStep,
        [file, count](const PageJob::Step& step) {
            saveProject(file, count, [&](int page) { step(page, count); });
        },
        [&window, file](bool saved) {
            if (!saved) {
                window.setStatus({});
                return;
            }
            window.settings().projectDir = QFileInfo(file).absolutePath();
            window.setStatus("Project Saved!");
        });
}

void OpenProject1Click(ProjectWindow& window) {
    if (window.refuseWhileBusy())
        return;
    ProjectBusy::Hold hold = window.projectBusy().hold(Activity::ProjectFile);
    FileDialogSpec spec = projectDialog("Open Corvidane Project", window.settings().projectDir);
    spec.acceptLabel = "Open Project";
    spec.fileTypeLabel = "Portable Document Project";
    const QString file = prompter().openFile(spec);
    if (file.isEmpty())
        return;
    const QString shownName = QFileInfo(file).fileName();
    if (!mayReplacePages(window, file, shownName))
        return;
    window.setStatus("Restoring Saved Project " + shownName);
    PageJob::of(window).start(
        std::move(hold), kOpeningStep,
        [file](const PageJob::Step& step) { restoreWithSteps(file, step); },
        [&window](bool) { showRestored(window); });
}

bool isProjectFileArgument(const QString& file) {
    return !file.isEmpty() && QFileInfo(file).suffix().toUpper() == "JCT";
}

void restoreProjectAtStartup(ProjectWindow& window, const QString& file) {
    // Before the window is shown: the restore runs here, from start to end.
    const ProjectBusy::Hold hold = window.projectBusy().hold(Activity::ProjectFile);
    if (!mayReplacePages(window, file, file))
        return;
    const BusyCursor busy;
    window.setStatus("Restoring Saved Project " + file);
    const auto showResult = qScopeGuard([&] { showRestored(window); });
    if (restoreProject(file) < 0)
        throw Error(notAProjectText(file));
}

void installProjectCommands(ProjectWindow& window) {
    QObject* object = window.windowObject();
    if (object->property("projectCommandsInstalled").toBool())
        return; // connected once, however often this is called
    object->setProperty("projectCommandsInstalled", true);
    window.onCommand(MenuCommand::OpenProject, object, [&window] { OpenProject1Click(window); });
    window.onCommand(MenuCommand::SaveProject, object, [&window] { SaveProject1Click(window); });
}

void registerProjectIntake() {
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    addCommandLineIntake({isProjectFileArgument, restoreProjectAtStartup});
}

} // namespace corvidane
