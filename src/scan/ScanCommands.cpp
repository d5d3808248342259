#include "scan/ScanCommands.h"

#include "platform/CommandGuard.h"
#include "platform/Prompter.h"
#include "scan/ScanJob.h"
#include "shell/TFCorvidane.h"

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QTimer>

namespace corvidane {

namespace {

void letEventsRun() {
    QCoreApplication::processEvents();
}

// Marks a scan or a selection as running for the lifetime of the scope.
struct RunningScope {
    bool& flag;
    explicit RunningScope(bool& f) : flag(f) { flag = true; }
    ~RunningScope() { flag = false; }
};

} // namespace

ScanCommands::ScanCommands(TFCorvidane& window) : QObject(&window), window_(window) {
    setObjectName("ScanCommands");
    connect(window.Timer1, &QTimer::timeout, this, &ScanCommands::Timer1Timer);
}

void ScanCommands::Timer1Timer() {
    const QString text = window_.OneStepPending ? "Scanning with One-Step" : "Scanning";
    window_.setStatus(window_.status().isEmpty() ? text : QString());
}

void ScanCommands::RunScanJob() {
    if (running_)
        return; // one connection at a time: the running job goes on undisturbed
    RunningScope scope(running_);
    TFCorvidane& w = window_;
    // From the acquire until the last page is written, the project must not
    // be flushed or closed under the job.
    const TFCorvidane::ProjectBusy busy(w);
    w.dxButton3->setEnabled(false);
    w.dxButton2->setEnabled(false);
    w.dxButton1->setEnabled(false);
    w.Button2->setEnabled(false);
    w.setStatus({});
    QApplication::setOverrideCursor(Qt::WaitCursor);
    w.Timer1->start();
    letEventsRun();

    ScanJobOptions options;
    options.showSelectSource = w.action("ShowSelSrc1")->isChecked();
    options.showSourceUi = w.action("ShowTWAIN1")->isChecked();
    options.convertToGray = w.action("ConvertColor")->isChecked();
    options.quality = w.PdfQuality;
    // The new pages follow the ones the strip shows now.
    options.existingPages = w.pageCount();
    ScanJobHooks hooks;
    hooks.status = [&w](const QString& text) { w.setStatus(text); };
    try {
        const ScanJobResult result = runScanJob(options, hooks);
        if (!result.acquired) {
            abort();
            return;
        }
        w.EstimatedDpi = result.estimatedDpi;
    } catch (...) {
        recoverFromFailure();
        throw; // the error box shows the reason
    }
    finish();
}

void ScanCommands::finish() {
    TFCorvidane& w = window_;
    w.Timer1->stop();
    w.setStatus(kProcessingImages);
    letEventsRun();
    w.RefreshStrip();
    QApplication::restoreOverrideCursor();
    if (w.OneStepPending) {
        // Create re-enables the buttons and ends One-Step when it finishes.
        w.action("SaveasPDF1")->trigger();
    } else {
        w.Button2->setEnabled(true);
        w.dxButton3->setEnabled(false); // until the new pages are in a PDF
        w.dxButton1->setEnabled(true);
        w.dxButton2->setEnabled(true);
    }
    w.setStatus({});
    if (w.EstimatedDpi > kRescanAboveDpi)
        showMessage(kRescanAdvice);
}

void ScanCommands::abort() {
    stopJob();
    showMessage(kScanAborted);
    reopenAfterStop();
}

void ScanCommands::recoverFromFailure() {
    // A page that could not be written ends the job there: the pages before
    // it are shown, and the window is left as after an abort.
    stopJob();
    reopenAfterStop();
}

void ScanCommands::stopJob() {
    window_.Timer1->stop();
    window_.setStatus({});
    QApplication::restoreOverrideCursor();
}

void ScanCommands::reopenAfterStop() {
    TFCorvidane& w = window_;
    w.RefreshStrip();
    // Scan It and OneStepPending stay as they are: an aborted One-Step is
    // still pending, so the next scan again ends in Create.
    w.Button2->setEnabled(true);
    w.dxButton3->setEnabled(true);
    w.dxButton2->setEnabled(true);
    w.dxButton1->setEnabled(true);
}

void ScanCommands::ScanandCreate1Click() {
    TFCorvidane& w = window_;
    if (w.CreateInProgress || running_)
        return;
    w.setStatus({});
    w.Button1->setEnabled(false);
    w.Button2->setEnabled(false);
    w.dxButton1->setEnabled(false);
    w.OneStepPending = true;
    letEventsRun();
    RunScanJob();
}

void ScanCommands::SelectSource1Click() {
    if (running_)
        return;
    RunningScope scope(running_);
    TWAIN_SelectImageSource(); // its result is not used
}

ScanCommands* installScanCommands(TFCorvidane& window) {
    if (ScanCommands* existing = scanCommandsOf(window))
        return existing;
    auto* commands = new ScanCommands(window);
    QObject::connect(window.action("Scan1"), &QAction::triggered, commands,
                     guarded([commands] { commands->RunScanJob(); }));
    QObject::connect(window.action("ScanandCreate1"), &QAction::triggered, commands,
                     guarded([commands] { commands->ScanandCreate1Click(); }));
    QObject::connect(window.action("SelectSource1"), &QAction::triggered, commands,
                     guarded([commands] { commands->SelectSource1Click(); }));
    return commands;
}

ScanCommands* scanCommandsOf(const TFCorvidane& window) {
    return window.findChild<ScanCommands*>("ScanCommands", Qt::FindDirectChildrenOnly);
}

} // namespace corvidane
