#include "scan/ScanCommands.h"

#include "platform/CommandGuard.h"
#include "platform/Prompter.h"
#include "project/ProjectWindow.h"
#include "scan/ScanJob.h"
#include "scan/ScanSettings.h"

#include <QCoreApplication>
#include <QTimer>
#include <utility>

namespace corvidane {

namespace {

void letEventsRun() {
    QCoreApplication::processEvents();
}

constexpr const char* kScanning = "Scanning";
constexpr const char* kScanningOneStep = "Scanning with One-Step";

bool isBlinkText(const QString& text) {
    return text == kScanning || text == kScanningOneStep;
}

// The source the Options menu's feed pair asks for; nothing when the
// settings file checked both or neither.
QString feedOf(const Settings& settings) {
    if (settings.adf == settings.singleSheet)
        return {};
    return settings.adf ? kFeederSource : kFlatbedSource;
}

// Marks a scan or a selection as running for the lifetime of the scope.
struct RunningScope {
    bool& flag;
    explicit RunningScope(bool& f) : flag(f) { flag = true; }
    ~RunningScope() { flag = false; }
};

} // namespace

ScanCommands::ScanCommands(ProjectWindow& window)
    : QObject(window.windowObject()), window_(window), blink_(this) {
    setObjectName("ScanCommands");
    blink_.setObjectName("Timer1");
    blink_.setInterval(700);
    connect(&blink_, &QTimer::timeout, this, &ScanCommands::Timer1Timer);
    connect(&window.projectBusy(), &ProjectBusy::activityChanged, this,
            &ScanCommands::activityChanged);
}

void ScanCommands::Timer1Timer() {
    const QString text = !progress_.isEmpty()                                    ? progress_
                         : window_.projectBusy().activity() == Activity::OneStep ? kScanningOneStep
                                                                                 : kScanning;
    window_.setStatus(window_.status().isEmpty() ? text : QString());
}

void ScanCommands::activityChanged(Activity activity) {
    if (activity == Activity::Creating)
        oneStepPending_ = false; // Create It ends a pending One-Step
    // A One-Step's Create has ended: the job's last steps follow.
    if (activity == Activity::Idle && std::exchange(adviceAfterCreate_, false))
        afterCreate();
}

void ScanCommands::RunScanJob() {
    if (running_)
        return; // one connection at a time: the running job goes on undisturbed
    if (window_.refuseWhileBusy())
        return;
    busy_ = window_.projectBusy().hold(oneStepPending_ ? Activity::OneStep : Activity::Scanning);
    startJob();
}

void ScanCommands::startJob() {
    RunningScope scope(running_);
    try {
        runJob();
    } catch (...) {
        recoverFromFailure();
        throw; // the error box shows the reason
    }
}

void ScanCommands::runJob() {
    ProjectWindow& w = window_;
    for (WindowButton b : {WindowButton::OneStep, WindowButton::Exit, WindowButton::FlushAll,
                           WindowButton::CreateIt})
        w.setButtonEnabled(b, false);
    w.setStatus({});
    cursor_.emplace();
    blink_.start();
    letEventsRun();

    const Settings& settings = w.settings();
    ScanJobOptions options;
    options.showSelectSource = settings.showSelectSource;
    options.showSourceUi = settings.showTwain;
    options.convertToGray = settings.forceGray;
    options.quality = settings.pdfQuality;
    options.feed = feedOf(settings);
    options.skipBlank = settings.skipBlank;
    // The new pages follow the ones the strip shows now.
    options.existingPages = w.pageCount();
    firstNewPage_.clear();
    endText_.clear();
    progress_.clear();
    ScanJobHooks hooks;
    hooks.status = [&w](const QString& text) { w.setStatus(text); };
    hooks.pageWritten = [this](int, const QString& path) { showNewPage(path); };
    hooks.progress = [this, &w](const QString& text) {
        progress_ = text; // Timer1 blinks it from now on
        w.setStatus(text);
    };
    const ScanJobResult result = runScanJob(options, hooks);
    progress_.clear();
    if (!result.acquired) {
        if (result.userCancelled || result.noScanner)
            endQuietly(scanCancelledText(result)); // the user's own act, or told already
        else
            abort();
        return;
    }
    w.EstimatedDpi = result.estimatedDpi;
    endText_ = scanCancelledText(result);
    if (endText_.isEmpty())
        endText_ = skippedBlankText(result);
    finish();
}

void ScanCommands::finish() {
    ProjectWindow& w = window_;
    blink_.stop();
    w.setStatus(kProcessingImages);
    letEventsRun();
    w.RefreshStrip();
    showFirstNewPage();
    cursor_.reset();
    busy_.release(); // the pages are written: Create may read them
    if (oneStepPending_ && w.pageCount() == 0) {
        // Nothing to make a PDF of (Create is off without pages).
        oneStepPending_ = false;
        w.IdleState();
    } else if (oneStepPending_) {
        // Create re-enables the buttons and ends One-Step when it finishes;
        // the job's last steps follow then.
        w.chooseCommand(MenuCommand::CreateIt);
        if (w.isProjectBusy()) {
            adviceAfterCreate_ = true;
            return;
        }
    } else {
        w.setButtonEnabled(WindowButton::CreateIt, true);
        w.setButtonEnabled(WindowButton::OneStep, false); // until the new pages are in a PDF
        w.setButtonEnabled(WindowButton::FlushAll, true);
        w.setButtonEnabled(WindowButton::Exit, true);
    }
    afterCreate();
}

void ScanCommands::showNewPage(const QString& path) {
    if (firstNewPage_.isEmpty())
        firstNewPage_ = path;
    // Each page shows as soon as it is written, the newest in view.
    window_.RefreshStrip();
    window_.selectPage(path);
}

void ScanCommands::showFirstNewPage() {
    if (!firstNewPage_.isEmpty())
        window_.selectPage(firstNewPage_);
}

void ScanCommands::afterCreate() {
    // The job's own texts go; what Create said about the PDF (made, or not
    // made) stays on the status line.
    const QString status = window_.status();
    if (status == kProcessingImages || status == kProcessingImage || isBlinkText(status) ||
        status.isEmpty())
        window_.setStatus(std::exchange(endText_, {}));
    if (window_.EstimatedDpi > kRescanAboveDpi)
        runCommand([] { showMessage(kRescanAdvice); });
}

void ScanCommands::abort() {
    stopJob();
    showMessage(kScanAborted);
    reopenAfterStop();
}

void ScanCommands::endQuietly(const QString& status) {
    stopJob();
    window_.setStatus(status);
    reopenAfterStop();
}

void ScanCommands::recoverFromFailure() {
    // A page that could not be written ends the job there: the pages before
    // it are shown, and the window is left as after an abort.
    stopJob();
    reopenAfterStop();
}

void ScanCommands::stopJob() {
    blink_.stop();
    window_.setStatus({});
    cursor_.reset();
}

void ScanCommands::reopenAfterStop() {
    ProjectWindow& w = window_;
    busy_.release();
    w.RefreshStrip();
    showFirstNewPage(); // pages written before a failure
    // Scan It and the pending One-Step stay as they are: an aborted One-Step is
    // still pending, so the next scan again ends in Create.
    for (WindowButton b : {WindowButton::CreateIt, WindowButton::OneStep, WindowButton::Exit,
                           WindowButton::FlushAll})
        w.setButtonEnabled(b, true);
}

void ScanCommands::ScanandCreate1Click() {
    ProjectWindow& w = window_;
    if (running_)
        return;
    if (w.refuseWhileBusy())
        return;
    busy_ = w.projectBusy().hold(Activity::OneStep);
    w.setStatus({});
    for (WindowButton b : {WindowButton::ScanIt, WindowButton::CreateIt, WindowButton::FlushAll})
        w.setButtonEnabled(b, false);
    oneStepPending_ = true;
    letEventsRun();
    startJob();
}

void ScanCommands::SelectSource1Click() {
    if (running_)
        return;
    RunningScope scope(running_);
    TWAIN_SelectImageSource(); // its result is not used
}

ScanCommands* installScanCommands(ProjectWindow& window) {
    if (ScanCommands* existing = scanCommandsOf(window))
        return existing;
    auto* commands = new ScanCommands(window);
    window.onCommand(MenuCommand::ScanIt, commands, [commands] { commands->RunScanJob(); });
    window.onCommand(MenuCommand::OneStep, commands,
                     [commands] { commands->ScanandCreate1Click(); });
    window.onCommand(MenuCommand::SelectSource, commands,
                     [commands] { commands->SelectSource1Click(); });
    return commands;
}

ScanCommands* scanCommandsOf(ProjectWindow& window) {
    return window.windowObject()->findChild<ScanCommands*>("ScanCommands",
                                                           Qt::FindDirectChildrenOnly);
}

} // namespace corvidane
