#pragma once

#include "create/PdfNaming.h"
#include "platform/BusyCursor.h"
#include "platform/Mailer.h"
#include "platform/ProgressRelay.h"
#include "platform/StopFlag.h"
#include "project/ProjectBusy.h"

#include <QFutureWatcher>
#include <QObject>
#include <QTimer>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace corvidane {

class ProjectWindow;
class TFSaveandMail;

// The Create command: the whole project as one PDF, named by the user in
// the Save PDF dialog or by the autosave scheme, then mailed and opened
// when asked.
//
// The command runs as a sequence of steps driven by the window's event loop:
// it waits for the Save PDF dialog through its closed signal, writes the PDF
// on a worker thread (progress comes back as queued calls; the Cancel button
// beside the progress bar stops it), and makes the pause before the result
// text with a timer. It holds the project-busy state
// from its start to its closing steps, so no other command touches the pages
// in between.
class CreateCommand : public QObject {
    Q_OBJECT
public:
    CreateCommand(ProjectWindow& window, TFSaveandMail& saveDialog);
    ~CreateCommand() override;

    // The handler of "Create It (Save PDF)...".
    void SaveasPDF1Click();

    // What automatic names are made from (the clock and the names of the
    // computer and user); tests fix it.
    std::function<NamingContext()> namingContext = &NamingContext::current;
    // The pause before the result text, in milliseconds.
    int successPauseMs = 1000;

    bool running() const { return running_; }

signals:
    // The closing steps have run: the window is idle again.
    void finished();

private:
    enum class Road { UserNamed, Automatic };
    // One finished PDF waiting for its result text, mail and viewer.
    struct Output {
        QString path;
        std::optional<MailMessage> mail;
    };

    void nextRoad();
    void userNamedRoad();
    void saveDialogClosed();
    void automaticRoad();
    void editProperties();
    void startWriting(const QString& progressLabel);
    void writingFinished();
    // The Cancel button or Escape while the PDF is under way: the writer
    // stops at its next page or at once while it waits for page texts.
    void cancelWriting();
    // The writer stopped at the user's request: nothing was written, and the
    // roads still to go are dropped.
    void writingCancelled();
    void showResult();
    void closingSteps();
    // After a failure: the status line says that the PDF under way was not
    // made, and a folder that failed is not kept as the Save PDF folder.
    void pdfNotMade();
    // Runs one step of the command from an event: an error ends the command
    // (closing steps) and is shown in the error box.
    void resume(const std::function<void()>& step);

    ProjectWindow& window_;
    TFSaveandMail& saveDialog_;
    bool running_ = false;
    ProjectBusy::Hold busy_;
    std::optional<BusyCursor> cursor_;
    std::vector<Road> roads_;
    Output output_;
    // The PDF of the road under way, from its naming to its result text.
    struct UnderWay {
        QString path;
        QString pdfDirBefore; // PDFDir before the user-named road changed it
        bool userNamed = false;
    };
    std::optional<UnderWay> underWay_;
    QString pdfDirBeforeDialog_;
    QFutureWatcher<std::exception_ptr> writer_;
    std::shared_ptr<StopFlag> stop_; // of the PDF under way
    ProgressRelay relay_;
    QTimer pause_;
};

// Creates the command for the window and attaches it to MenuCommand::CreateIt
// (the Create It button and One-Step choose that command).
CreateCommand* installCreateCommand(ProjectWindow& window, TFSaveandMail& saveDialog);

} // namespace corvidane
