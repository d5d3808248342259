#include "output/ExportCommands.h"

#include "output/PageExport.h"
#include "output/TFExpType.h"
#include "platform/BusyCursor.h"
#include "platform/Prompter.h"
#include "project/OutputPlace.h"
#include "project/PageJob.h"
#include "project/PageNumbering.h"
#include "project/ProjectWindow.h"

#include <QScopeGuard>
#include <optional>

namespace corvidane {
namespace {

FileDialogSpec exportDialog(ExportKind kind) {
    FileDialogSpec spec; // no folder: the system chooses; no default extension
    switch (kind) {
    case ExportKind::Jpg:
        spec.caption = "Export JPEG";
        spec.fileName = "*.jpg";
        spec.filters = {"JPEG (jpg) (*.jpg)"};
        break;
    case ExportKind::Tif:
        spec.caption = "Export TIFF";
        spec.fileName = "*.tif";
        spec.filters = {"TIFF (tif) (*.tif)"};
        break;
    case ExportKind::Bmp:
        spec.caption = "Export Bitmap";
        spec.fileName = "*.bmp";
        spec.filters = {"Bitmap (bmp) (*.bmp)"};
        break;
    }
    return spec;
}

struct ExportRequest {
    ExportKind kind;
    QString base;
};

// Asks for the format, then for the name; nothing when either is cancelled.
std::optional<ExportRequest> askExport(TFExpType& FExpType) {
    if (FExpType.exec() != QDialog::Accepted)
        return std::nullopt;
    const ExportKind kind = FExpType.chosenKind();
    const QString chosen = prompter().saveFile(exportDialog(kind));
    if (chosen.isEmpty())
        return std::nullopt;
    refuseOutputInWorkFolder(chosen); // said in the error box; nothing is written
    return ExportRequest{kind, ExportBase(chosen)};
}

template <typename Write>
void runExport(ProjectWindow& window, const ExportRequest& request, Write write) {
    const BusyCursor busy;
    window.setStatus("Exporting " + request.base);
    auto clearOnFailure = qScopeGuard([&] { window.setStatus({}); });
    write();
    clearOnFailure.dismiss();
    window.setStatus("Export Completed!");
}

} // namespace

void SavePagesasJPEGs1Click(ProjectWindow& window, TFExpType& FExpType) {
    if (window.refuseWhileBusy() || window.refuseWithoutPages() || !offerRenumber(window))
        return;
    // Held from the questions on: no command renumbers the pages under the export.
    ProjectBusy::Hold hold = window.projectBusy().hold(Activity::Exporting);
    const std::optional<ExportRequest> request = askExport(FExpType);
    if (!request)
        return;
    // The count is the strip's when the export starts. The pages are
    // written on a worker; the window stays busy until then.
    const int count = window.pageCount();
    window.setStatus("Exporting " + request->base);
    PageJob::of(window).start(
        std::move(hold), "Exporting page %1 of %2",
        [kind = request->kind, base = request->base, count](const PageJob::Step& step) {
            exportProject(kind, base, count, [&](int page) { step(page, count); });
        },
        [&window](bool exported) { window.setStatus(exported ? "Export Completed!" : QString()); });
}

void Save1Click(ProjectWindow& window, TFExpType& FExpType) {
    if (window.refuseWhileBusy())
        return;
    // The page selected when the command starts; with pages but none
    // selected there is nothing to export.
    const QString page = window.selectedFile();
    if (window.refuseWithoutPages() || page.isEmpty())
        return;
    const ProjectBusy::Hold hold = window.projectBusy().hold(Activity::Exporting);
    const std::optional<ExportRequest> request = askExport(FExpType);
    if (!request)
        return;
    runExport(window, *request, [&] { exportSelectedPage(request->kind, page, request->base); });
}

void installExportCommands(ProjectWindow& window, TFExpType& FExpType) {
    QObject* object = window.windowObject();
    if (object->property("exportCommandsInstalled").toBool())
        return; // connected once, however often this is called
    object->setProperty("exportCommandsInstalled", true);
    window.onCommand(MenuCommand::ExportProject, object,
                     [&window, &FExpType] { SavePagesasJPEGs1Click(window, FExpType); });
    window.onCommand(MenuCommand::ExportPage, object,
                     [&window, &FExpType] { Save1Click(window, FExpType); });
}

} // namespace corvidane
