#include "create/CreateCommand.h"

#include "create/PdfRendering.h"
#include "create/TFPDFProperties.h"
#include "create/TFSaveandMail.h"
#include "ocr/BackgroundReading.h"
#include "platform/CommandGuard.h"
#include "platform/Prompter.h"
#include "project/PageNumbering.h"
#include "project/ProjectWindow.h"
#include "widgets/DialogParent.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QtConcurrent/QtConcurrentRun>

#include <utility>

namespace corvidane {
namespace {

// The two kinds of progress line: a skipped run of lines still ends with
// the newest of each.
constexpr int kLayoutProgress = 0;
constexpr int kWriteProgress = 1;
constexpr int kReadingProgress = 2;

} // namespace

CreateCommand::CreateCommand(ProjectWindow& window, TFSaveandMail& saveDialog)
    : QObject(window.windowObject()), window_(window), saveDialog_(saveDialog), relay_(this) {
    setObjectName("CreateCommand");
    pause_.setSingleShot(true);
    connect(&pause_, &QTimer::timeout, this, [this] { resume([this] { showResult(); }); });
    connect(&writer_, &QFutureWatcherBase::finished, this,
            [this] { resume([this] { writingFinished(); }); });
}

CreateCommand::~CreateCommand() {
    // The worker calls back into this object: let it end first.
    writer_.waitForFinished();
}

void CreateCommand::resume(const std::function<void()>& step) {
    runCommand([&] {
        try {
            step();
        } catch (...) {
            pdfNotMade();
            // Also after an error: buttons, cursor and timer come back.
            closingSteps();
            throw; // the error box shows the reason
        }
    });
}

void CreateCommand::SaveasPDF1Click() {
    // A Create started while another one runs makes no PDF and leaves the
    // first one's busy state alone.
    if (running_) {
        if (saveDialog_.isVisible())
            saveDialog_.raise();
        return;
    }
    if (window_.refuseWhileBusy() || !offerRenumber(window_))
        return;
    running_ = true;
    busy_ = window_.projectBusy().hold(Activity::Creating);
    try {
        for (WindowButton b : {WindowButton::OneStep, WindowButton::FlushAll, WindowButton::ScanIt})
            window_.setButtonEnabled(b, false);
        roads_.clear();
        if (!window_.refuseWithoutPages()) {
            if (window_.settings().userSelectsName)
                roads_.push_back(Road::UserNamed);
            if (window_.settings().autoName)
                roads_.push_back(Road::Automatic);
        }
        nextRoad();
    } catch (...) {
        pdfNotMade();
        closingSteps();
        throw;
    }
}

void CreateCommand::nextRoad() {
    if (roads_.empty()) {
        closingSteps();
        return;
    }
    const Road road = roads_.front();
    roads_.erase(roads_.begin());
    if (road == Road::UserNamed)
        userNamedRoad();
    else
        automaticRoad();
}

void CreateCommand::userNamedRoad() {
    // The dialog keeps the folder of every attempt in PDFDir.
    pdfDirBeforeDialog_ = window_.settings().pdfDir;
    // The dialog is not modal: the command goes on when it closes.
    const QMetaObject::Connection closed = connect(
        &saveDialog_, &TFSaveandMail::dialogClosed, this,
        [this] { resume([this] { saveDialogClosed(); }); },
        // after the dialog has finished closing
        Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
    saveDialog_.show();
    if (saveDialog_.SaveDialogClosed && disconnect(closed))
        saveDialogClosed(); // closed while being shown, before the signal was connected
}

void CreateCommand::saveDialogClosed() {
    if (!saveDialog_.SaveAccepted) {
        nextRoad(); // nothing is written on this road
        return;
    }
    const QString path = saveDialog_.ChosenPdfPath;
    const QString name = QFileInfo(path).fileName();
    window_.setStatus("Creating Adobe Acrobat File Name: " + name);
    // Until the PDF is made: a folder that fails is not the next Save In.
    underWay_ = UnderWay{path, pdfDirBeforeDialog_, true};
    window_.settings().pdfDir = QFileInfo(path).absolutePath();
    cursor_.emplace();
    window_.DocTitle = name;
    editProperties();
    output_ = Output{path, std::nullopt};
    if (saveDialog_.MailRequested) {
        output_.mail =
            MailMessage{saveDialog_.EmailTo->text(), saveDialog_.EmailCC->text(),
                        saveDialog_.EmailBCC->text(), saveDialog_.EmailSubject->text(), path};
    }
    startWriting(name);
}

void CreateCommand::automaticRoad() {
    window_.setStatus("Creating Adobe Acrobat File (pdf) with Autosave");
    cursor_.emplace();
    const Settings& settings = window_.settings();
    underWay_ = UnderWay{}; // its name may fail already (an unknown scheme)
    const AutoName name = autoName(settings.saveScheme, settings.pdfAutoDir, namingContext());
    underWay_->path = name.path;
    window_.DocTitle = QFileInfo(name.path).fileName();
    editProperties();
    output_ = Output{name.path, std::nullopt}; // the automatic road never mails
    startWriting(name.stamp);
}

void CreateCommand::editProperties() {
    if (!window_.settings().editPdf)
        return;
    // Modal: the window takes no input until the texts are stored.
    TFPDFProperties dialog(window_, dialogParent(window_));
    dialog.exec();
}

void CreateCommand::startWriting(const QString& progressLabel) {
    const QStringList pages = projectPageFiles(window_.pageCount());
    const PaperSize paper = paperSizeOf(window_.settings());
    const PdfSize size = pdfSizeFromName(window_.settings().pdfSize);
    const DocumentTexts texts{window_.DocTitle, window_.settings().pdfAuthor, window_.DocSubject,
                              window_.DocKeywords};
    const QString path = output_.path;
    // Runs on the worker: the progress lines are shown by the window's
    // thread, in order, before the finished signal, through the relay so that
    // a fast worker cannot flood the window's queue. The bar runs over both
    // passes: the first half while the pages are laid out, the second while
    // their bytes are written.
    const PageProgress progress = [this, progressLabel](int page, int count) {
        relay_.report(kLayoutProgress, [this, progressLabel, page, count] {
            window_.setStatus("Rendering Acrobat File: " + progressLabel + " Page " +
                              QString::number(page));
            window_.showProgress(page - 1, 2 * count);
        });
    };
    const PageProgress writing = [this](int page, int count) {
        relay_.report(kWriteProgress,
                      [this, page, count] { window_.showProgress(count + page - 1, 2 * count); });
    };
    // With OCR on, the pages' texts: the bar counts them as they arrive.
    const TextReader::Progress reading = [this](int done, int count) {
        relay_.report(kReadingProgress, [this, done, count] {
            window_.setStatus(QString("Reading text: %1 of %2 pages done").arg(done).arg(count));
            window_.showProgress(done, count);
        });
    };
    auto stop = std::make_shared<StopFlag>();
    const std::function<PageTexts()> readTexts =
        pageTextsForPdf(window_, pages, reading, stop.get());
    stop_ = stop;
    window_.setProgressCancel([this] { cancelWriting(); });
    writer_.setFuture(QtConcurrent::run([path, pages, paper, size, texts, progress, writing,
                                         readTexts, stop] {
        try {
            writePdf(path, pages, paper, texts, progress, writing, readTexts(), stop.get(), size);
            return std::exception_ptr();
        } catch (...) {
            return std::current_exception();
        }
    }));
}

void CreateCommand::writingFinished() {
    relay_.flush(); // the last lines, should the finished signal overtake them
    window_.hideProgress();
    window_.setProgressCancel({});
    stop_.reset();
    if (const std::exception_ptr failure = writer_.result()) {
        try {
            std::rethrow_exception(failure);
        } catch (const Stopped&) {
            writingCancelled();
            return;
        }
    }
    pause_.start(successPauseMs);
}

void CreateCommand::cancelWriting() {
    if (stop_)
        stop_->request();
    window_.setProgressCancel({}); // once is enough
}

void CreateCommand::writingCancelled() {
    // The folder of a user-named PDF stays chosen: it did not fail.
    underWay_.reset();
    window_.setStatus("PDF not created: cancelled");
    closingSteps();
}

void CreateCommand::showResult() {
    const QString path = output_.path;
    underWay_.reset();
    window_.setStatus("SUCCESS! " + path + ", was created!");
    if (output_.mail)
        sendMail(*output_.mail);
    if (window_.settings().viewPdf)
        openWithAssociatedProgram(path, this, [](int exitCode) {
            showMessage(exitCode == kNoAssociatedProgram || exitCode == kOpenerNotStarted
                            ? "No program to open PDF files was found"
                            : "Unable to open file");
        });
    nextRoad();
}

void CreateCommand::pdfNotMade() {
    if (!underWay_)
        return;
    const UnderWay failed = *std::exchange(underWay_, std::nullopt);
    if (failed.userNamed)
        window_.settings().pdfDir = failed.pdfDirBefore;
    window_.hideProgress();
    // Not the last progress line: the user must not take it for a PDF.
    window_.setStatus(failed.path.isEmpty() ? QString("The PDF was not made.")
                                            : "The PDF " + failed.path + " was not made.");
}

void CreateCommand::closingSteps() {
    roads_.clear();
    window_.setProgressCancel({});
    pause_.stop();
    cursor_.reset();
    window_.IdleState(); // all five buttons; the cursor came back above
    running_ = false;
    busy_.release();
    emit finished();
}

CreateCommand* installCreateCommand(ProjectWindow& window, TFSaveandMail& saveDialog) {
    auto* command = new CreateCommand(window, saveDialog);
    window.onCommand(MenuCommand::CreateIt, command, [command] { command->SaveasPDF1Click(); });
    return command;
}

} // namespace corvidane
