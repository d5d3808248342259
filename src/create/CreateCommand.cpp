#include "create/CreateCommand.h"

#include "create/PdfRendering.h"
#include "create/TFPDFProperties.h"
#include "create/TFSaveandMail.h"
#include "platform/CommandGuard.h"
#include "platform/Mailer.h"
#include "platform/Prompter.h"
#include "shell/TFCorvidane.h"

#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace corvidane {

namespace {

void letEventsRun() {
    QCoreApplication::processEvents();
}

void pause(int ms) {
    if (ms <= 0)
        return;
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

CreateCommand::CreateCommand(TFCorvidane& window, TFSaveandMail& saveDialog)
    : QObject(&window), window_(window), saveDialog_(saveDialog) {
    setObjectName("CreateCommand");
}

void CreateCommand::SaveasPDF1Click() {
    // A Create started while another one runs makes no PDF and leaves the
    // first one's busy state alone.
    if (running_) {
        if (saveDialog_.isVisible())
            saveDialog_.raise();
        return;
    }
    running_ = true;
    struct Finish {
        CreateCommand* command;
        ~Finish() {
            command->running_ = false;
            // Also after an error: buttons, cursor and timer come back.
            command->closingSteps();
        }
    } finish{this};

    for (QPushButton* b : {window_.dxButton3, window_.dxButton1, window_.Button1})
        b->setEnabled(false);
    if (window_.CreateInProgress || window_.pageCount() == 0)
        return;
    if (window_.action("UserSelectedFilename1")->isChecked())
        userNamedRoad();
    if (window_.action("AutoSave1")->isChecked())
        automaticRoad();
}

void CreateCommand::userNamedRoad() {
    QEventLoop waitForDialog;
    connect(&saveDialog_, &TFSaveandMail::dialogClosed, &waitForDialog, &QEventLoop::quit);
    saveDialog_.show();
    if (!saveDialog_.SaveDialogClosed)
        waitForDialog.exec();
    if (!saveDialog_.SaveAccepted)
        return;

    const QString path = saveDialog_.ChosenPdfPath;
    const QString name = QFileInfo(path).fileName();
    window_.setStatus("Creating Adobe Acrobat File Name: " + name);
    letEventsRun();
    window_.CreateInProgress = true;
    window_.PDFDir = QFileInfo(path).absolutePath();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    window_.DocTitle = name;
    editProperties();
    writeDocument(path, name);
    showSuccess(path);
    if (saveDialog_.MailRequested) {
        sendMail(MailMessage{saveDialog_.EmailTo->text(), saveDialog_.EmailCC->text(),
                             saveDialog_.EmailBCC->text(), saveDialog_.EmailSubject->text(), path});
    }
    viewIfAsked(path);
}

void CreateCommand::automaticRoad() {
    window_.setStatus("Creating Adobe Acrobat File (pdf) with Autosave");
    letEventsRun();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const AutoName name = autoName(window_.SaveScheme, window_.PDFAutoDir, namingContext());
    window_.DocTitle = QFileInfo(name.path).fileName();
    editProperties();
    writeDocument(name.path, name.stamp);
    showSuccess(name.path);
    viewIfAsked(name.path);
}

void CreateCommand::editProperties() {
    if (!window_.action("EditPDF")->isChecked())
        return;
    TFPDFProperties dialog(&window_);
    dialog.exec();
}

void CreateCommand::writeDocument(const QString& path, const QString& progressLabel) {
    const int pages = window_.pageCount();
    const PaperSize paper =
        window_.action("Letter")->isChecked() ? PaperSize::Letter : PaperSize::Legal;
    const TFCorvidane::ProjectBusy busy(window_);
    const DocumentTexts texts{window_.DocTitle, window_.DocAuthor, window_.DocSubject,
                              window_.DocKeywords};
    struct ProgressBack {
        TFCorvidane& window;
        ~ProgressBack() { window.hideProgress(); }
    } progressBack{window_};
    writePdf(path, projectPageFiles(pages), paper, texts, [&](int page, int count) {
        window_.setStatus("Rendering Acrobat File: " + progressLabel + " Page " +
                          QString::number(page));
        window_.showProgress(page - 1, count);
        letEventsRun();
    });
}

void CreateCommand::showSuccess(const QString& path) {
    window_.Timer1->stop();
    pause(successPauseMs);
    window_.setStatus("SUCCESS! " + path + ", was created!");
}

void CreateCommand::viewIfAsked(const QString& path) {
    if (window_.action("ViewPDF1")->isChecked() && !openWithAssociatedProgram(path))
        showMessage("Unable to open file");
}

void CreateCommand::closingSteps() {
    window_.CreateInProgress = false;
    window_.Timer1->stop();
    window_.OneStepPending = false;
    window_.IdleState(); // all five buttons and the normal cursor
}

CreateCommand* installCreateCommand(TFCorvidane& window, TFSaveandMail& saveDialog) {
    auto* command = new CreateCommand(window, saveDialog);
    QObject::connect(window.action("SaveasPDF1"), &QAction::triggered, command,
                     guarded([command] { command->SaveasPDF1Click(); }));
    return command;
}

} // namespace corvidane
