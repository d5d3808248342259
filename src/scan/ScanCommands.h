#pragma once

// The scan commands of the main window: Scan It, Scan It and Create It
// (One-Step) and Select Source, and the status-line blink while a job scans
// (Timer1). The last page's estimate goes to the window's EstimatedDpi.

#include "platform/BusyCursor.h"
#include "project/ProjectBusy.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <optional>

namespace corvidane {

class ProjectWindow;

class ScanCommands : public QObject {
    Q_OBJECT
public:
    explicit ScanCommands(ProjectWindow& window);

    // Scan It (Button1, Scan1): one batch into new page files.
    void RunScanJob();
    // One-Step (dxButton3, ScanandCreate1): the scan job, then Create.
    void ScanandCreate1Click();
    // Select Source (SelectSource1).
    void SelectSource1Click();
    // Timer1's tick: blinks "Scanning" or "Scanning with One-Step" (as the
    // project's activity says), and the job's progress line once a sheet
    // has started.
    void Timer1Timer();

    bool running() const { return running_; }
    bool blinking() const { return blink_.isActive(); }
    // A One-Step whose scan was cut short stays pending: the next scan again
    // ends in Create. Create It ends it when it starts, and Flush All.
    bool oneStepPending() const { return oneStepPending_; }
    void setOneStepPending(bool pending) { oneStepPending_ = pending; }

private:
    // The job, once the project is held for it.
    void startJob();
    void runJob();
    void finish();
    void abort();
    // A job that ends without pages and without the abort box; `status` goes
    // to the status line.
    void endQuietly(const QString& status);
    void recoverFromFailure();
    // The timer, status line and cursor of a job that ends without pages.
    void stopJob();
    // The strip read again and the buttons of an ended job.
    void reopenAfterStop();
    // The job's last steps once a One-Step's Create has ended.
    void afterCreate();
    void activityChanged(Activity activity);
    // Selects the job's first new page and scrolls it into view.
    void showFirstNewPage();
    // A page the job has just written: the strip shows it, selected and in view.
    void showNewPage(const QString& path);

    ProjectWindow& window_;
    bool running_ = false; // a scan or a source selection is under way
    bool oneStepPending_ = false;
    QTimer blink_; // Timer1: 700 ms
    // From the start of a job until its pages are written: the acquire lets
    // window events run, and only commands the busy state allows may start.
    ProjectBusy::Hold busy_;
    std::optional<BusyCursor> cursor_;
    bool adviceAfterCreate_ = false;
    QString firstNewPage_; // the file of the job's first new page
    // The status line after the job: the user's cancel, or the count of blank
    // pages skipped.
    QString endText_;
    QString progress_; // the running job's progress line, which Timer1 blinks
};

// Creates the window's scan commands and attaches them to the commands
// ScanIt, OneStep and SelectSource (the buttons run those too).
ScanCommands* installScanCommands(ProjectWindow& window);
// The window's scan commands, or nullptr before they are installed.
ScanCommands* scanCommandsOf(ProjectWindow& window);

} // namespace corvidane
