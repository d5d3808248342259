#include "output/PrintCommands.h"

#include "output/PrintJob.h"
#include "platform/CommandGuard.h"
#include "project/PageJob.h"
#include "project/PageNumbering.h"
#include "project/ProjectWindow.h"
#include "widgets/DialogParent.h"

#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>

#include <memory>

namespace corvidane {
namespace {

// The system's print dialog and Qt's print preview.
class SystemPrintDialogs final : public PrintDialogSeam {
public:
    bool choosePrinter(QPrinter& printer, QWidget* parent) override {
        QPrintDialog dialog(&printer, parent);
        // The whole project is printed: no page range, selection or current page.
        dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
        dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
        dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
        return dialog.exec() == QDialog::Accepted;
    }

    void showPreview(QPrinter& printer, QWidget* parent,
                     const std::function<void(QPrinter&)>& draw) override {
        QPrintPreviewDialog dialog(&printer, parent);
        dialog.setWindowTitle("Print Preview");
        QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested,
                         [&draw](QPrinter* target) { draw(*target); });
        dialog.exec();
    }
};

std::unique_ptr<PrintDialogSeam>& currentSeam() {
    static std::unique_ptr<PrintDialogSeam> seam = std::make_unique<SystemPrintDialogs>();
    return seam;
}

// The window's logical resolution: one screen pixel of the page is this many
// printer dots.
QSize screenDpi(ProjectWindow& window) {
    if (const QWidget* widget = dialogParent(window))
        return QSize(widget->logicalDpiX(), widget->logicalDpiY());
    return QSize(kDefaultScreenDpi, kDefaultScreenDpi);
}

// A project without pages has nothing to print or show: said on the status
// line, and no dialog opens.
bool refuseWithoutPages(ProjectWindow& window) {
    if (window.pageCount() > 0)
        return false;
    window.setStatus(kNoPagesToPrint);
    return true;
}

} // namespace

PrintDialogSeam& printDialogs() {
    return *currentSeam();
}

std::shared_ptr<void> installPrintDialogs(std::unique_ptr<PrintDialogSeam> seam) {
    auto previous = std::make_shared<std::unique_ptr<PrintDialogSeam>>(std::move(seam));
    currentSeam().swap(*previous);
    return std::shared_ptr<void>(nullptr, [previous](void*) { currentSeam().swap(*previous); });
}

void Print1Click(ProjectWindow& window) {
    if (window.refuseWhileBusy() || refuseWithoutPages(window) || !offerRenumber(window))
        return;
    // Held from the dialog on: no page command renumbers or turns the pages
    // under the job while it prints.
    ProjectBusy::Hold hold = window.projectBusy().hold(Activity::Printing);
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    printer->setDocName("Corvidane");
    if (!printDialogs().choosePrinter(*printer, dialogParent(window)))
        return;
    // The pages are drawn on the page job's worker, which has the printer to
    // itself until the job ends; the window keeps answering meanwhile.
    const int count = window.pageCount();
    const QSize dpi = screenDpi(window);
    PageJob& job = PageJob::of(window);
    job.start(std::move(hold), QString(),
              [printer, count, dpi, &job](const PageJob::Step& step) {
                  PrintHooks hooks;
                  hooks.status = [&job](const QString& text) { job.say(text); };
                  hooks.step = step;
                  printPages(*printer, count, dpi, hooks);
              },
              {});
}

void PrintPreview1Click(ProjectWindow& window) {
    if (window.refuseWhileBusy() || refuseWithoutPages(window) || !offerRenumber(window))
        return;
    const ProjectBusy::Hold hold = window.projectBusy().hold(Activity::Printing);
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName("Corvidane");
    const QSize dpi = screenDpi(window);
    printDialogs().showPreview(printer, dialogParent(window), [&window, dpi](QPrinter& target) {
        // The same drawing as the print job; a page that cannot be read is
        // shown as the error box, and the preview stays open.
        runCommand([&] { printPages(target, window.pageCount(), dpi); });
    });
}

void installPrintCommands(ProjectWindow& window) {
    QObject* object = window.windowObject();
    if (object->property("printCommandsInstalled").toBool())
        return; // connected once, however often this is called
    object->setProperty("printCommandsInstalled", true);
    window.onCommand(MenuCommand::PrintProject, object, [&window] { Print1Click(window); });
    window.onCommand(MenuCommand::PrintPreview, object, [&window] { PrintPreview1Click(window); });
}

} // namespace corvidane
