/*
 * Exercises the main window's Create command end to end, on the user-named road (the Save PDF
 * dialog) and on the automatic road (a naming scheme and a clock). Each test writes settings and
 * page pictures into a test home, shows the window with start(), queues answers for the scripted
 * prompter and dialog steps on timers, then clicks Create and waits for it to end. It then checks
 * the PDF on disk, the status lines in order, the boxes the prompter recorded, the remembered
 * settings, and that the window is idle again. The fields w, create and save are set only by
 * start(), so every helper except SetUp needs start() to have run first.
 */
#include "create/CreateCommand.h"
#include "create/PdfSizeField.h"
#include "create/TFPDFProperties.h"
#include "create/TFSaveandMail.h"
#include "create/TFScheme.h"
#include "platform/JpegCodec.h"
#include "platform/JpegImage.h"
#include "project/ProjectBusy.h"
#include "project/Workspace.h"
#include "scan/ScanCommands.h"
#include "shell/AppForms.h"
#include "shell/TFCorvidane.h"
#include "support/BusyProbe.h"
#include "support/PathShim.h"
#include "support/PdfCheck.h"
#include "support/ScannedPages.h"
#include "support/ScriptedPrompter.h"
#include "support/TestHome.h"
#include "support/WindowControls.h"
#include "support/WindowTest.h"
#include "widgets/FolderEdit.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <unistd.h>

using namespace corvidane;
using namespace corvidane::test;

namespace {

// statuses collects every statusChanged text in the order it is sent, so a test can compare a
// whole run's messages at once; out is the folder that both PDFDir and PDFAutoDir name unless a
// test rewrites the settings file before start().
class CreateWindow : public WindowTest {
protected:
    TFCorvidane* w = nullptr;
    CreateCommand* create = nullptr;
    TFSaveandMail* save = nullptr;
    QStringList statuses;
    QString out;

    // Runs before each test body, so these defaults are what start() reads unless a test writes
    // settingsFile() again first; the settings lines end in CR LF.
    void SetUp() override {
        out = home.file("out");
        QDir().mkpath(out);
        writeBytes(settingsFile(),
                   ("[Corvidane]\r\nPDFDir=" + out + "\r\nPDFAutoDir=" + out + "\r\n").toUtf8());
    }

    // The status connection is made after the window shows, so statuses holds only what Create and
    // later commands send, not anything sent while the window came up.
    void start() {
        w = &showWindow();
        create = w->findChild<CreateCommand*>("CreateCommand");
        ASSERT_NE(create, nullptr);
        // Zero removes the pause Create takes before it reports success, so runs end sooner; the
        // events test sets 300 ms to check that page commands are refused during that pause.
        create->successPauseMs = 0;
        save = forms->FSaveandMail;
        QObject::connect(w, &TFCorvidane::statusChanged,
                         [this](const QString& s) { statuses << s; });
    }

    // Create runs on after the click (it waits for the Save PDF dialog and
    // writes on a worker): wait until its closing steps have run.
    void waitUntilCreateEnds() {
        // Polls running() for up to 30 seconds; a timeout only records a failure, and the test
        // goes on to its other checks.
        EXPECT_TRUE(QTest::qWaitFor([this] { return !create->running(); }, 30000));
    }
    void runCreate() {
        // The click only starts Create, so every dialog step and prompter answer must be queued
        // before it; their timers fire once the event loop runs again.
        button(*w, "Button2")->click();
        waitUntilCreateEnds();
    }

    // Runs `step` once the Save PDF dialog is up (Create waits for it).
    void whenSaveDialogShows(std::function<void()> step) {
        // A zero-delay timer fires at the next pass of the event loop, which comes once Create has
        // shown the dialog and is waiting; the ASSERT inside returns from this lambda only, not
        // from the test.
        QTimer::singleShot(0, save, [this, step] {
            ASSERT_TRUE(save->isVisible());
            step();
        });
    }

    // Runs `step` once Create shows the PDF properties dialog (modally).
    void whenPropertiesShow(std::function<void(TFPDFProperties*)> step) {
        // The pending timer holds the poll; the poll itself only a weak link,
        // so it is freed once it stops rescheduling.
        auto poll = std::make_shared<std::function<void(int)>>();
        *poll = [step, weak = std::weak_ptr(poll)](int tries) {
            // The properties dialog is modal, so activeModalWidget is where the poll finds it;
            // once found, step runs and no further timer is set, which drops the last strong
            // reference to the poll.
            if (auto* d = qobject_cast<TFPDFProperties*>(QApplication::activeModalWidget())) {
                step(d);
                return;
            }
            // Polls every 10 ms, so 2000 tries give the dialog roughly 20 seconds plus event
            // delays before the test records a failure.
            if (tries > 2000) {
                ADD_FAILURE() << "the properties dialog did not show";
                return;
            }
            // lock() succeeds while the timer that made this call still holds a reference; each
            // new timer captures self, keeping the function alive for its next try.
            if (auto self = weak.lock())
                QTimer::singleShot(10, [self, tries] { (*self)(tries + 1); });
        };
        // This first timer holds poll strongly, which is what keeps the chain alive after
        // whenPropertiesShow returns.
        QTimer::singleShot(0, [poll] { (*poll)(0); });
    }

    // Clicks dxButton1 for real, so the name goes through the same checks as a user's click; the
    // runs in this document that use it make the PDF named.
    void typeNameAndSave(const QString& name) {
        whenSaveDialogShows([this, name] {
            save->FileNameEdit->setText(name);
            QTest::mouseClick(save->dxButton1, Qt::LeftButton);
        });
    }

    // The state expected after any Create run, whether it succeeded, failed or was cancelled:
    // every window button back on, no pending One-Step, no hold on the project and no override
    // cursor left behind.
    void expectIdle() {
        for (const char* name : {"Button1", "dxButton1", "dxButton2", "dxButton3"})
            EXPECT_TRUE(button(*w, name)->isEnabled()) << name;
        // Create It waits for pages.
        EXPECT_EQ(button(*w, "Button2")->isEnabled(), w->pageCount() > 0);
        EXPECT_FALSE(scanCommandsOf(*w)->oneStepPending());
        EXPECT_FALSE(w->isProjectBusy());
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
};

} // namespace

// Page 2 is 60 by 30, so its Letter page turns to 792 by 612 points while its neighbours stay 612
// by 792 (8.5 by 11 inches at 72 points per inch). The extracted images must equal the page files
// byte for byte.
TEST_F(CreateWindow, UserNamedRoadWritesThePagesInOrder) {
    const QStringList pages = home.addPages(3, 1, {40, 52});
    writeBytes(pageFile(2), testJpeg({60, 30}, 2)); // a landscape page among portrait ones
    start();
    // Setting One-Step pending before the run lets expectIdle prove that Create's closing steps
    // clear it.
    scanCommandsOf(*w)->setOneStepPending(true);
    typeNameAndSave("report");
    runCreate();

    const QString pdf = out + "/report.pdf";
    ASSERT_TRUE(QFileInfo::exists(pdf));
    EXPECT_EQ(save->ChosenPdfPath, pdf);
    EXPECT_EQ(w->settings().pdfDir, out);
    // One line when the run starts, one per page in page order, then the success line with the
    // full path.
    EXPECT_EQ(statuses, (QStringList{"Creating Adobe Acrobat File Name: report.pdf",
                                     "Rendering Acrobat File: report.pdf Page 1",
                                     "Rendering Acrobat File: report.pdf Page 2",
                                     "Rendering Acrobat File: report.pdf Page 3",
                                     "SUCCESS! " + pdf + ", was created!"}));
    EXPECT_TRUE(passesQpdfCheck(pdf));
    EXPECT_EQ(pageSizes(pdf), (QList<QSize>{{612, 792}, {792, 612}, {612, 792}}));
    const QList<QByteArray> images = extractedImages(pdf);
    ASSERT_EQ(images.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(images[i], readBytes(pageFile(i + 1))) << i;
    // The document title is the file name with its extension.
    EXPECT_EQ(pdfInfo(pdf).value("Title"), "report.pdf");
    EXPECT_FALSE(control<QProgressBar>(*w, "ProgressBar1")->isVisible());
    expectIdle();
}

TEST_F(CreateWindow, TheProgressBarRunsOnWhileThePagesAreWritten) {
    home.addPages(3);
    start();
    auto* bar = control<QProgressBar>(*w, "ProgressBar1");
    QStringList shown;
    QObject::connect(bar, &QProgressBar::valueChanged,
                     [&](int value) { shown << QString("%1/%2").arg(value).arg(bar->maximum()); });
    typeNameAndSave("bar");
    runCreate();
    ASSERT_TRUE(QFileInfo::exists(out + "/bar.pdf"));
    // The first half while the pages are laid out, the second while their
    // bytes go into the file.
    EXPECT_EQ(shown, (QStringList{"0/6", "1/6", "2/6", "3/6", "4/6", "5/6"}));
    EXPECT_FALSE(bar->isVisible());
}

// 612 by 1008 points is Legal, 8.5 by 14 inches; a name already ending in .pdf gets no second
// extension, and the SaveasPDF1 action starts the same run as the button.
TEST_F(CreateWindow, LegalPagesAndExplicitExtensionsAreKept) {
    home.addPages(1);
    start();
    w->action("Legal")->trigger();
    typeNameAndSave("scan.v2.pdf");
    w->action("SaveasPDF1")->trigger();
    waitUntilCreateEnds();
    EXPECT_EQ(pageSizes(out + "/scan.v2.pdf"), (QList<QSize>{{612, 1008}}));
}

TEST_F(CreateWindow, A4AndActualSizeComeFromTheOptionsMenu) {
    home.addPages(1, 1, {40, 52});
    QImage wide(900, 600, QImage::Format_RGB32);
    wide.fill(Qt::white);
    // A JFIF density unit of 1 means dots per inch, so this page records 150 dpi both ways.
    writeBytes(pageFile(2), withJpegDensity(encodeJpeg(wide), {1, 150, 150}));
    start();
    w->action("A4")->trigger();
    typeNameAndSave("a4");
    w->action("SaveasPDF1")->trigger();
    waitUntilCreateEnds();
    // A4 is 595 by 842 points, turned to 842 by 595 for the 900 by 600 landscape picture.
    EXPECT_EQ(pageSizes(out + "/a4.pdf"), (QList<QSize>{{595, 842}, {842, 595}}));
    w->action("ActualSize")->trigger();
    typeNameAndSave("actual");
    w->action("SaveasPDF1")->trigger();
    waitUntilCreateEnds();
    // The first page records no resolution: letter. 900 x 72 / 150 = 432.
    EXPECT_EQ(pageSizes(out + "/actual.pdf"), (QList<QSize>{{612, 792}, {432, 288}}));
}

// Each part queues the prompter's answer before the run; boxes keeps every box shown, in order,
// across the three parts.
TEST_F(CreateWindow, TheExistsQuestionsThreeAnswers) {
    home.addPages(1);
    writeBytes(out + "/old.pdf", "previous");
    start();

    // No keeps the dialog open for another name; Cancel there writes nothing.
    prompter.answer(Answer::No);
    whenSaveDialogShows([this] {
        save->FileNameEdit->setText("old");
        // Save is called directly inside the dialog step; after No, the path is already chosen but
        // SaveAccepted stays false and the dialog stays open.
        save->Save();
        EXPECT_TRUE(save->isVisible());
        EXPECT_FALSE(save->SaveAccepted);
        EXPECT_EQ(save->ChosenPdfPath, out + "/old.pdf");
        // dxButton2 cancels the dialog, which ends the run without writing.
        save->dxButton2->click();
    });
    runCreate();
    ASSERT_EQ(prompter.boxes.size(), 1);
    EXPECT_EQ(prompter.boxes[0].caption, "PDF File Exists");
    EXPECT_EQ(prompter.boxes[0].text, "Already Exists!");
    EXPECT_TRUE(prompter.boxes[0].detail.startsWith("The File... old.pdf"));
    EXPECT_EQ(prompter.boxes[0].buttons, (QList<Answer>{Answer::Yes, Answer::No, Answer::Cancel}));
    // The old contents still being there shows that neither No nor the later Cancel touched the
    // file.
    EXPECT_EQ(readBytes(out + "/old.pdf"), "previous");

    // Cancel closes the dialog without a PDF.
    prompter.answer(Answer::Cancel);
    // The name typed with its extension reaches the same file, so the same question is asked
    // again.
    typeNameAndSave("old.pdf");
    runCreate();
    EXPECT_FALSE(save->isVisible());
    EXPECT_EQ(readBytes(out + "/old.pdf"), "previous");
    expectIdle();

    // Yes replaces it; a double click on the listed file asks the same.
    prompter.answer(Answer::Yes);
    whenSaveDialogShows([this] {
        // Choosing a listed file fills the name field with it; the double click then saves through
        // the same exists question.
        QListWidgetItem* item = save->FileListBox1->findItems("old.pdf", Qt::MatchExactly).value(0);
        ASSERT_NE(item, nullptr);
        save->FileListBox1->setCurrentItem(item);
        EXPECT_EQ(save->FileNameEdit->text(), "old.pdf");
        emit save->FileListBox1->itemDoubleClicked(item);
    });
    runCreate();
    EXPECT_TRUE(passesQpdfCheck(out + "/old.pdf"));
}

// Names that cannot name a file are refused in the dialog, before a page is
// rendered; the dialog stays open for another name and the folder is not
// remembered.
TEST_F(CreateWindow, TheSaveDialogRefusesNamesThatCannotBeFileNames) {
    home.addPages(2);
    QDir(out).mkdir("folder.d");
    start();
    // pathconf gives the folder's longest allowed file name in bytes; on a common limit of 255,
    // limit is 248 and longest is 244 x's plus ".pdf", exactly 248 bytes.
    const long nameMax = pathconf(QFile::encodeName(out).constData(), _PC_NAME_MAX);
    ASSERT_GT(nameMax, 16);
    // The write goes through a temporary name seven bytes longer.
    const int limit = static_cast<int>(nameMax) - 7;
    const QString longest = QString(limit - 4, 'x') + ".pdf";
    const QString elsewhere = home.file("elsewhere");
    QDir().mkpath(elsewhere);
    // The link makes a second path to the working folder, so the refusal must see through links
    // rather than compare the typed path as text.
    ASSERT_TRUE(QFile::link(home.work(), home.file("pages")));
    const QByteArray page1 = readBytes(pageFile(1));
    struct Row {
        QString folder;
        QString name;
        QString says;
    };
    // With a limit of 248: limit - 3 x's is 245, plus ".pdf" gives 249, one byte over; the typed
    // "y" row is 245 + 4 = 249 as well.
    const Row rows[] = {
        {out, "sub/report", "cannot contain \"/\""},
        {out, "/tmp/report.pdf", "cannot contain \"/\""},
        {out, ".", "names a folder"},
        {out, "..", "names a folder"},
        {out, QString(limit - 3, 'x'), "too long"},              // with ".pdf": one byte over
        {out, QString(limit + 1 - 4, 'y') + ".pdf", "too long"}, // as typed
        {out, QString(124, QChar(0xE9)), "too long"},            // 124 letters, 252 bytes
        {out, "folder.d", "is a folder"},
        {home.file("gone"), "report", "does not exist"},
        {home.file("Corvidane.dat"), "report", "is not a folder"},
        {home.work(), "Page1.jpg",
         pageFile(1) + " is inside the project's working folder; choose another place"},
        {home.file("pages"), "report", "is inside the project's working folder"},
    };
    // Captures by reference are sound here because the step runs while the test body is still
    // inside runCreate, so rows and limit stay alive.
    whenSaveDialogShows([&] {
        const QString pdfDirBefore = w->settings().pdfDir;
        for (const Row& row : rows) {
            // Clearing before each row lets the check demand exactly one box per refused name.
            prompter.boxes.clear();
            save->LMDBrowseEdit1->setPath(row.folder);
            save->FileNameEdit->setText(row.name);
            save->Save();
            ASSERT_EQ(prompter.boxes.size(), 1) << qPrintable(row.name);
            EXPECT_EQ(prompter.boxes[0].name, "BadPdfName");
            EXPECT_TRUE(prompter.boxes[0].text.contains(row.says))
                << qPrintable(row.name) << ": " << qPrintable(prompter.boxes[0].text);
            EXPECT_TRUE(save->isVisible()) << qPrintable(row.name);
            EXPECT_FALSE(save->SaveAccepted);
            EXPECT_EQ(save->ChosenPdfPath, "");
            // The folder setting staying as it was shows that a refused name does not store its
            // folder.
            EXPECT_EQ(w->settings().pdfDir, pdfDirBefore) << qPrintable(row.name);
        }
        // No status at all means no page was rendered while names were being refused.
        EXPECT_TRUE(statuses.isEmpty()) << qPrintable(statuses.join('|'));
        // The longest name that fits is made, and replaced again.
        prompter.boxes.clear();
        save->LMDBrowseEdit1->setPath(out);
        save->FileNameEdit->setText(longest);
        save->Save();
    });
    runCreate();
    EXPECT_TRUE(prompter.boxes.isEmpty()) << qPrintable(prompter.boxes.value(0).text);
    EXPECT_TRUE(passesQpdfCheck(out + "/" + longest));
    // The second run hits the file just made, and Yes lets it be replaced.
    prompter.answer(Answer::Yes);
    typeNameAndSave(longest);
    runCreate();
    ASSERT_EQ(prompter.boxes.size(), 1);
    // ProConfirmDialog1 is the box that asks whether to replace an existing file.
    EXPECT_EQ(prompter.boxes[0].name, "ProConfirmDialog1");
    EXPECT_EQ(statuses.last(), "SUCCESS! " + out + "/" + longest + ", was created!");
    // One file left after the replace means no temporary name stayed behind.
    EXPECT_EQ(QDir(out).entryList(QDir::Files), QStringList{longest});
    EXPECT_EQ(w->settings().pdfDir, out);
    EXPECT_EQ(readBytes(pageFile(1)), page1);
    // Hidden files are counted too, so two entries mean the working folder still holds only its
    // two pages.
    EXPECT_EQ(QDir(home.work()).entryList(QDir::Files | QDir::Hidden).size(), 2);
    expectIdle();
}

TEST_F(CreateWindow, AFileOnDiskIsAskedAboutWhetherTheMaskListsItOrNot) {
    home.addPages(1);
    writeBytes(out + "/memo.txt", "keep me");
    ::symlink("nowhere", QFile::encodeName(out + "/dangling.pdf").constData());
    start();
    // Answers are used in order: No for memo.txt, then Cancel for the dangling link.
    prompter.answer(Answer::No).answer(Answer::Cancel);
    whenSaveDialogShows([this] {
        // The default mask lists PDF files only, so neither memo.txt nor the link to nothing is
        // listed, yet both are asked about.
        EXPECT_EQ(save->listedFiles(), QStringList{});
        save->FileNameEdit->setText("memo.txt");
        save->Save();
        EXPECT_TRUE(save->isVisible()); // No: another name
        save->FileNameEdit->setText("dangling");
        save->Save();
    });
    runCreate();
    ASSERT_EQ(prompter.boxes.size(), 2);
    EXPECT_EQ(prompter.boxes[0].name, "ProConfirmDialog1");
    EXPECT_TRUE(prompter.boxes[0].detail.startsWith("The File... memo.txt\n"));
    EXPECT_EQ(prompter.boxes[0].buttons, (QList<Answer>{Answer::Yes, Answer::No, Answer::Cancel}));
    EXPECT_TRUE(prompter.boxes[1].detail.startsWith("The File... dangling.pdf\n"));
    EXPECT_EQ(readBytes(out + "/memo.txt"), "keep me");
    EXPECT_FALSE(QFileInfo::exists(out + "/dangling.pdf"));
    expectIdle();
}

// After a failure the status line says that no PDF was made, and a folder
// that failed is not the next Save In.
TEST_F(CreateWindow, AFailedPdfSaysSoAndItsFolderIsNotKept) {
    // Pages this large make a PDF far bigger than the 2000-byte limit below.
    home.addPages(3, 1, {400, 520});
    const QString full = home.file("full");
    QDir().mkpath(full);
    start();
    {
        // A full disk for the PDF: writes past a few bytes fail.
        FileSizeLimit disk(2000);
        whenSaveDialogShows([&] {
            save->LMDBrowseEdit1->setPath(full);
            save->FileNameEdit->setText("big");
            save->Save();
        });
        // The run stays inside the block so the file size limit lasts for the whole write and ends
        // after it.
        runCreate();
    }
    ASSERT_EQ(prompter.boxes.size(), 1);
    EXPECT_EQ(prompter.boxes[0].name, "ErrorBox");
    // The failure status names the full path that was not made.
    EXPECT_EQ(w->status(), "The PDF " + full + "/big.pdf was not made.");
    EXPECT_FALSE(control<QProgressBar>(*w, "ProgressBar1")->isVisible());
    // Hidden files are counted too, so no partial or temporary file is left in the folder that
    // failed.
    EXPECT_TRUE(QDir(full).entryList(QDir::Files | QDir::Hidden).isEmpty());
    // pdfDir is still the folder from SetUp, not the one that failed.
    EXPECT_EQ(w->settings().pdfDir, out);
    expectIdle();

    // A page that is no picture: the same, on the automatic road too.
    writeBytes(pageFile(2), "not a picture");
    // After the first part, the user-named road still applies, so Create takes this run down the
    // automatic road as well.
    w->action("AutoSave1")->trigger();
    w->settings().pdfAutoDir = out;
    runCreate();
    ASSERT_EQ(prompter.boxes.size(), 2);
    // The automatic name is made from the real clock here, so only its start and end are checked.
    EXPECT_TRUE(w->status().startsWith("The PDF " + out + "/")) << qPrintable(w->status());
    EXPECT_TRUE(w->status().endsWith(".pdf was not made.")) << qPrintable(w->status());
    EXPECT_TRUE(QDir(out).entryList(QDir::Files).isEmpty());
    expectIdle();
}

TEST_F(CreateWindow, CancelOrTheCloseBoxWritesNothing) {
    home.addPages(2);
    start();
    // dxButton2 cancels and close() is the close box; both runs must end with no file, box or
    // status.
    whenSaveDialogShows([this] { save->dxButton2->click(); });
    runCreate();
    whenSaveDialogShows([this] { save->close(); });
    runCreate();
    EXPECT_TRUE(QDir(out).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(prompter.boxes.isEmpty());
    EXPECT_TRUE(statuses.isEmpty());
    expectIdle();
}

TEST_F(CreateWindow, MinimisingAndRestoringTheSaveDialogNeitherClosesNorResetsIt) {
    home.addPages(1);
    start();
    whenSaveDialogShows([this] {
        save->FileNameEdit->setText("kept");
        save->CheckBox1->click();
        save->EmailTo->setText("ann@example.org");
        // The window system hides a minimised dialog and shows it again when
        // it is restored; Create must go on waiting for the user.
        save->setWindowState(Qt::WindowMinimized);
        EXPECT_FALSE(save->SaveDialogClosed);
        save->setWindowState(Qt::WindowNoState);
        EXPECT_EQ(save->FileNameEdit->text(), "kept");
        EXPECT_EQ(save->EmailTo->text(), "ann@example.org");
        // MailRequested follows CheckBox1, so the click made earlier in the step must still show
        // after the restore.
        EXPECT_TRUE(save->MailRequested);
        save->CheckBox1->click(); // no mail after all
        save->Save();
    });
    runCreate();
    EXPECT_TRUE(prompter.boxes.isEmpty()) << qPrintable(prompter.boxes.value(0).text);
    EXPECT_TRUE(passesQpdfCheck(out + "/kept.pdf"));
    expectIdle();
}

// The dialog is shown on its own, with no Create run, to check its fields directly.
TEST_F(CreateWindow, SaveDialogFieldBehaviours) {
    writeBytes(out + "/notes.txt", "x");
    writeBytes(out + "/a.pdf", "x");
    start();
    save->show();
    EXPECT_EQ(save->LMDBrowseEdit1->path(), out);
    // notes.txt is left out because the default mask lists only PDF files.
    EXPECT_EQ(save->listedFiles(), QStringList{"a.pdf"});

    // An empty name only says so.
    save->Save();
    ASSERT_EQ(prompter.boxes.size(), 1);
    EXPECT_EQ(prompter.boxes[0].caption, "PDF Filename Needed");
    EXPECT_EQ(prompter.boxes[0].text,
              "You did not enter a pdf filename so your file cannot be created!");
    EXPECT_TRUE(save->isVisible());

    // A click into the name field without a selected file empties it.
    save->FileNameEdit->setText("typed");
    // With no file selected in the list, a click into the field clears what was typed.
    QTest::mouseClick(save->FileNameEdit, Qt::LeftButton);
    EXPECT_EQ(save->FileNameEdit->text(), "");

    // Any File lists every file, so another type is recognised and asked about.
    save->ComboBox1->setCurrentText(TFSaveandMail::kAnyFile);
    EXPECT_EQ(save->listedFiles(), (QStringList{"a.pdf", "notes.txt"}));
    prompter.answer(Answer::No);
    save->FileNameEdit->setText("notes.txt");
    save->Save();
    // The first box is still the empty-name one; the second is the question for notes.txt,
    // answered No.
    EXPECT_EQ(prompter.boxes.size(), 2);
    // ChosenPdfPath keeps the other type's own extension; no ".pdf" is added.
    EXPECT_EQ(save->ChosenPdfPath, out + "/notes.txt");

    // Ticking and unticking the mail box leaves no mail asked for.
    save->CheckBox1->click();
    EXPECT_TRUE(save->MailRequested);
    save->CheckBox1->click();
    EXPECT_FALSE(save->MailRequested);
    save->close();
    // Closing the dialog is recorded as closed without accepting.
    EXPECT_TRUE(save->SaveDialogClosed);
    EXPECT_FALSE(save->SaveAccepted);
}

TEST_F(CreateWindow, AutomaticRoadWithAFixedClock) {
    home.addPages(2);
    writeBytes(settingsFile(), ("[Corvidane]\r\nPDFAutoDir=" + out +
                                "\r\nUserSel=0\r\nAutoFN=1\r\nSaveScheme=PC Name + Time\r\n")
                                   .toUtf8());
    start();
    // Replacing the naming context before the run fixes the clock, machine name, user name and
    // locale that the scheme reads.
    create->namingContext = [] {
        return NamingContext{QDateTime(QDate(2005, 1, 5), QTime(9, 5, 7)), "SCANPC", "ann",
                             QLocale::c()};
    };
    runCreate();
    // PC Name + Time joins the machine name with the time as HHMMSS: 09, 05, 07 give SCANPC090507.
    const QString pdf = out + "/SCANPC090507.pdf";
    EXPECT_TRUE(passesQpdfCheck(pdf));
    // The automatic road's page lines name the file by its time part only, without the machine
    // name or ".pdf".
    EXPECT_EQ(statuses, (QStringList{"Creating Adobe Acrobat File (pdf) with Autosave",
                                     "Rendering Acrobat File: 090507 Page 1",
                                     "Rendering Acrobat File: 090507 Page 2",
                                     "SUCCESS! " + pdf + ", was created!"}));
    EXPECT_EQ(pdfInfo(pdf).value("Title"), "SCANPC090507.pdf");
    EXPECT_FALSE(save->isVisible());
    expectIdle();
}

TEST_F(CreateWindow, AnUnknownSchemeFailsToCreateTheFileAndRestoresTheWindow) {
    home.addPages(1);
    // This settings file has no PDFAutoDir, and its scheme is not one the naming knows.
    writeBytes(settingsFile(), "[Corvidane]\r\nUserSel=0\r\nAutoFN=1\r\nSaveScheme=Weekly\r\n");
    start();
    runCreate();
    ASSERT_EQ(prompter.boxes.size(), 1);
    EXPECT_EQ(prompter.boxes[0].name, "ErrorBox");
    EXPECT_TRUE(prompter.boxes[0].text.startsWith("Cannot create file "))
        << prompter.boxes[0].text.toStdString();
    // With no name made, the failure status has no path in it.
    EXPECT_EQ(w->status(), "The PDF was not made.");
    expectIdle();
}

TEST_F(CreateWindow, BothRoadsWhenBothAreCheckedAndNeitherWhenNone) {
    home.addPages(1);
    // UserSel=1 and AutoFN=1 tick both roads, so one run makes the user's PDF and the automatic
    // one.
    writeBytes(settingsFile(), ("[Corvidane]\r\nPDFDir=" + out + "\r\nPDFAutoDir=" + out +
                                "\r\nUserSel=1\r\nAutoFN=1\r\n")
                                   .toUtf8());
    start();
    create->namingContext = [] {
        return NamingContext{QDateTime(QDate(2005, 1, 5), QTime(14, 30, 12)), "pc", "ann",
                             QLocale::c()};
    };
    typeNameAndSave("mine");
    runCreate();
    // The automatic name uses the default Date + Time scheme, which ends in the time 14:30:12 as
    // _143012.
    EXPECT_EQ(QDir(out).entryList(QDir::Files),
              (QStringList{"Jan-05-2005_143012.pdf", "mine.pdf"}));

    // With both roads unticked, Create makes no PDF, so the folder still holds two files.
    w->action("UserSelectedFilename1")->setChecked(false);
    w->action("AutoSave1")->setChecked(false);
    runCreate();
    EXPECT_EQ(QDir(out).entryList(QDir::Files).size(), 2);
    expectIdle();
}

TEST_F(CreateWindow, PropertiesDialogFillsTheDocumentTexts) {
    home.addPages(1);
    start();
    w->settings().pdfAuthor = "Ann Example";
    // EditPDF ticks the option that shows the properties dialog during Create; a second trigger
    // below unticks it.
    w->action("EditPDF")->trigger();

    auto editProperties = [this](const QString& subject, bool expectEmptySubject) {
        // The name is saved on the first timer; the properties poll that follows starts after it
        // and finds the modal dialog once Create shows it.
        QTimer::singleShot(0, [=, this] {
            save->FileNameEdit->setText("props");
            save->Save();
        });
        whenPropertiesShow([=](TFPDFProperties* dialog) {
            // The dialog's Title starts as the file name with its extension, and Author comes from
            // the settings.
            EXPECT_EQ(dialog->Title->text(), "props.pdf");
            EXPECT_EQ(dialog->Author->text(), "Ann Example");
            if (expectEmptySubject) {
                EXPECT_EQ(dialog->Subject->text(), "");
                EXPECT_EQ(dialog->Keywords->toPlainText(), "");
            }
            dialog->Subject->setText(subject);
            dialog->Keywords->setPlainText("one\ntwo");
            dialog->close(); // the close box stores like OK
        });
        prompter.answer(Answer::Yes); // the second run replaces props.pdf
        runCreate();
    };
    editProperties("First", true);
    // The texts entered are kept on the window, so later runs start from them.
    EXPECT_EQ(w->DocSubject, "First");
    EXPECT_EQ(w->DocKeywords, "one\ntwo");
    // In the PDF, as every line of it, with CR LF.
    EXPECT_TRUE(readBytes(out + "/props.pdf").contains("/Keywords (one\r\ntwo)\r\n"));
    EXPECT_EQ(pdfInfo(out + "/props.pdf").value("Subject"), "First");
    EXPECT_EQ(pdfInfo(out + "/props.pdf").value("Author"), "Ann Example");
    editProperties("Second", true);
    // The second showing writes the new subject into the replaced props.pdf.
    EXPECT_EQ(pdfInfo(out + "/props.pdf").value("Subject"), "Second");

    // Unticked: no dialog, the texts of the last showing.
    w->action("EditPDF")->trigger();
    typeNameAndSave("plain");
    runCreate();
    // With the option off, the last texts entered are still used, while the title follows the new
    // file name.
    EXPECT_EQ(pdfInfo(out + "/plain.pdf").value("Subject"), "Second");
    EXPECT_EQ(pdfInfo(out + "/plain.pdf").value("Title"), "plain.pdf");
}

TEST_F(CreateWindow, MailGoesToXdgEmailAsOneUntouchedArgumentEach) {
    home.addPages(1);
    PathShim mail;
    // The shim's script writes each argument it gets followed by a NUL byte into a file named
    // after itself plus ".args".
    mail.add("xdg-email", "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$0.args\"");
    start();
    // Quotes, a semicolon, $( ), backquotes and & would be acted on by a shell; seeing them arrive
    // unchanged shows the subject is passed as one argument with no shell between.
    const QString subject = "Q3 \"final\"; $(rm -rf ~) `id` & more";
    whenSaveDialogShows([&] {
        save->FileNameEdit->setText("mailed");
        save->CheckBox1->click();
        save->EmailTo->setText("ann@example.org; bob@example.org");
        save->EmailSubject->setText(subject);
        save->Save();
    });
    runCreate();
    ASSERT_TRUE(prompter.boxes.isEmpty()) << qPrintable(prompter.boxes.value(0).text);
    const QList<QByteArray> args = readBytes(mail.file("xdg-email.args")).split('\0');
    // The final empty piece comes from the NUL after the last argument; both addresses arrive as
    // one argument.
    EXPECT_EQ(args, (QList<QByteArray>{"--utf8", "--subject", subject.toUtf8(), "--attach",
                                       (out + "/mailed.pdf").toUtf8(),
                                       "ann@example.org; bob@example.org", ""}));
    expectIdle();
}

TEST_F(CreateWindow, MailFailures) {
    home.addPages(1);
    start();
    struct Row {
        const char* script;
        const char* expected;
    };
    // No xdg-email at all and an exit status of 3 give the same message; any other failure reports
    // its status and what the program wrote to standard error.
    const Row rows[] = {
        {nullptr, "There is no MAPI-enabled client on the machine"},
        {"exit 3", "There is no MAPI-enabled client on the machine"},
        {"echo 'mail client crashed' >&2; exit 4",
         "Unable to send mail (result 4): mail client crashed"},
    };
    for (const Row& row : rows) {
        prompter.boxes.clear();
        // Rest::Dropped is used when no script is given, so the no-mail-program row finds no
        // xdg-email anywhere.
        auto tools =
            std::make_unique<PathShim>(row.script ? PathShim::Rest::Kept : PathShim::Rest::Dropped);
        if (row.script)
            tools->add("xdg-email", row.script);
        whenSaveDialogShows([&] {
            save->FileNameEdit->setText("m");
            save->CheckBox1->click();
            save->EmailTo->setText("a@b");
            save->Save();
        });
        // The second and third rows find m.pdf from the row before, so Yes lets them replace it.
        prompter.answer(Answer::Yes);
        runCreate();
        if (!row.script)
            tools.reset();
        ASSERT_FALSE(prompter.boxes.isEmpty());
        EXPECT_EQ(prompter.boxes.last().text, row.expected);
        // A failed mail still leaves the PDF made.
        EXPECT_TRUE(QFileInfo::exists(out + "/m.pdf"));
        expectIdle();
    }
}

// The viewer is not waited for: what went wrong is said when the opener ends.
// With no program for PDF files the box says so (it said "Unable to open
// file", or nothing where no xdg-open was found at all).
TEST_F(CreateWindow, AViewerThatFailsToOpenIsReported) {
    struct Row {
        const char* script; // nullptr: no xdg-open on the PATH at all
        const char* expected;
    };
    const Row rows[] = {
        {"exit 4", "Unable to open file"},
        {"exit 3", "No program to open PDF files was found"},
        {nullptr, "No program to open PDF files was found"},
    };
    home.addPages(1);
    start();
    // Viewing is ticked once, so each row's run opens its PDF when done.
    w->action("ViewPDF1")->trigger();
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expected);
        prompter.boxes.clear();
        auto viewer =
            std::make_unique<PathShim>(row.script ? PathShim::Rest::Kept : PathShim::Rest::Dropped);
        if (row.script)
            viewer->add("xdg-open", row.script);
        // A new name per row keeps the exists question from being asked, so the only box is the
        // viewer's.
        const QString name = QString("seen%1").arg(++n);
        typeNameAndSave(name);
        runCreate();
        // The viewer is not waited for, so its box can come after Create has ended; this polls for
        // up to five seconds.
        QTRY_COMPARE_WITH_TIMEOUT(prompter.boxes.size(), 1, 5000);
        if (!row.script)
            viewer.reset();
        EXPECT_EQ(prompter.boxes[0].text, row.expected);
        EXPECT_TRUE(passesQpdfCheck(out + "/" + name + ".pdf"));
        expectIdle();
    }
}

// The Save PDF dialog shows the size the PDF will have at the chosen PDF
// size, in the background; the choice is the setting, and the PDF is made at it.
TEST_F(CreateWindow, TheSaveDialogEstimatesThePdfSizeAndCreateMakesItSo) {
    writeBytes(pageFile(1), scannedPage(Scanned::Text, {850, 1100}, 100));
    writeBytes(pageFile(2), scannedPage(Scanned::Colour, {850, 1100}, 100));
    start();
    QStringList shown;
    whenSaveDialogShows([this, &shown] {
        QLabel* estimate = save->SizeField->SizeEstimate;
        // Original is the size the dialog starts with.
        EXPECT_EQ(save->SizeField->size(), PdfSize::Original);
        // Original is known at once; Compact needs its pages made first.
        QTRY_VERIFY_WITH_TIMEOUT(estimate->text().startsWith("About "), 10000);
        shown << estimate->text();
        save->SizeField->SizeBox->setCurrentText("Compact");
        // Changing the size box stores the setting at once, before any Save.
        EXPECT_EQ(w->settings().pdfSize, "Compact");
        QTRY_VERIFY_WITH_TIMEOUT(
            estimate->text().startsWith("About ") && estimate->text() != shown[0], 10000);
        shown << estimate->text();
        save->FileNameEdit->setText("small");
        save->Save();
    });
    runCreate();
    ASSERT_EQ(shown.size(), 2);
    const QString pdf = QDir(out).filePath("small.pdf");
    EXPECT_TRUE(passesQpdfCheck(pdf));
    const QList<ListedImage> images = listedImages(pdf);
    ASSERT_EQ(images.size(), 2);
    // At Compact the text page is stored with CCITT coding and the colour page stays RGB, and the
    // whole PDF is smaller than the two page files together.
    EXPECT_EQ(images[0].encoding, "ccitt");
    EXPECT_EQ(images[1].color, "rgb");
    EXPECT_LT(QFileInfo(pdf).size(), QFileInfo(pageFile(1)).size() + QFileInfo(pageFile(2)).size());
}

TEST_F(CreateWindow, AnEmptyProjectOnlyRunsTheClosingSteps) {
    start();
    scanCommandsOf(*w)->setOneStepPending(true);
    // Scan It is turned off by hand so expectIdle can show that Create's closing steps turn it
    // back on.
    w->setButtonEnabled(WindowButton::ScanIt, false);
    // Create It is off without pages: the command itself is called.
    EXPECT_FALSE(button(*w, "Button2")->isEnabled());
    create->SaveasPDF1Click();
    waitUntilCreateEnds();
    EXPECT_FALSE(save->isVisible());
    // With no pages, the only status is this one, and the Save PDF dialog never shows.
    EXPECT_EQ(statuses, QStringList{"The project has no pages"});
    expectIdle();
}

TEST_F(CreateWindow, ASecondCreateWhileOneRunsMakesNoPdfAndLeavesTheBusyState) {
    home.addPages(1);
    start();
    whenSaveDialogShows([this] {
        // While the first waits for its name: the button is disabled, and the
        // command itself starts nothing.
        EXPECT_FALSE(button(*w, "Button2")->isEnabled());
        // The second call comes while the first run waits for its name, and must start nothing and
        // make no PDF of its own.
        create->SaveasPDF1Click();
        EXPECT_FALSE(button(*w, "dxButton1")->isEnabled());
        EXPECT_FALSE(button(*w, "Button1")->isEnabled());
        save->FileNameEdit->setText("once");
        save->Save();
    });
    runCreate();
    // Only the first run's PDF exists.
    EXPECT_EQ(QDir(out).entryList(QDir::Files), QStringList{"once.pdf"});
    expectIdle();
}

TEST_F(CreateWindow, SchemeDialogStoresOnEveryWayOfClosing) {
    start();
    w->action("FilenameScheme1")->trigger();
    TFScheme* scheme = forms->FScheme;
    ASSERT_TRUE(scheme->isVisible());
    // Date + Time is the scheme shown when the settings name none, and the folder comes from
    // PDFAutoDir.
    EXPECT_EQ(scheme->ComboBox1->currentText(), "Date + Time");
    EXPECT_EQ(scheme->LMDBrowseEdit1->path(), out);
    scheme->ComboBox1->setCurrentText("User Name + Time");
    scheme->LMDBrowseEdit1->setPath(home.path());
    // The close box stores both fields, just as the button below does.
    scheme->close();
    EXPECT_EQ(w->settings().saveScheme, "User Name + Time");
    EXPECT_EQ(w->settings().pdfAutoDir, home.path());

    w->action("FilenameScheme1")->trigger();
    // A name typed into the box is stored as typed, even one that is not in the list.
    scheme->ComboBox1->setEditText("Typed scheme");
    QTest::mouseClick(scheme->dxButton1, Qt::LeftButton);
    EXPECT_EQ(w->settings().saveScheme, "Typed scheme");
    EXPECT_EQ(w->settings().saveScheme, "Typed scheme");
}

TEST_F(CreateWindow, PageCommandsWaitWhileCreateWaitsForItsName) {
    home.addPages(3);
    start();
    bool tried = false;
    whenSaveDialogShows([this, &tried] {
        tried = true;
        ScanCommands* scan = scanCommandsOf(*w);
        // Scan It and One-Step are both refused while Create waits for its name, and the project's
        // activity is Creating.
        expectPageCommandsRefused(*w, prompter,
                                  {{"Scan It", [scan] { scan->RunScanJob(); }},
                                   {"One-Step", [scan] { scan->ScanandCreate1Click(); }}});
        EXPECT_FALSE(scanCommandsOf(*w)->oneStepPending());
        EXPECT_EQ(w->projectBusy().activity(), Activity::Creating);
        save->FileNameEdit->setText("waited");
        save->Save();
    });
    runCreate();
    EXPECT_TRUE(tried);
    EXPECT_EQ(extractedImages(out + "/waited.pdf").size(), 3);
    // The pages are untouched by the refused commands and by the run.
    EXPECT_EQ(QDir(home.work()).entryList(QDir::Files),
              (QStringList{"Page1.jpg", "Page2.jpg", "Page3.jpg"}));
    EXPECT_TRUE(prompter.boxes.isEmpty());
    expectIdle();
    // Once Create ends, the page items are enabled again.
    expectPageItemsEnabled(*w);
}

TEST_F(CreateWindow, TheWindowRunsItsEventsWhileThePdfIsWrittenAndPaused) {
    home.addPages(3);
    writeBytes(settingsFile(), ("[Corvidane]\r\nPDFAutoDir=" + out +
                                "\r\nUserSel=0\r\nAutoFN=1\r\nSaveScheme=Date + Time\r\n")
                                   .toUtf8());
    start();
    create->successPauseMs = 300;
    create->namingContext = [] {
        return NamingContext{QDateTime(QDate(2005, 1, 5), QTime(14, 30, 12)), "pc", "ann",
                             QLocale::c()};
    };
    // The click returns to the event loop at once: no loop of Create's own
    // runs other commands in the middle.
    button(*w, "Button2")->click();
    ASSERT_TRUE(create->running());
    EXPECT_EQ(statuses, QStringList{"Creating Adobe Acrobat File (pdf) with Autosave"});
    // The wait cursor is up while the run goes on.
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    // During the writing or the pause before the result, page commands wait.
    ASSERT_TRUE(QTest::qWaitFor(
        [this] { return statuses.contains("Rendering Acrobat File: Jan-05-2005_143012 Page 3"); },
        30000));
    ASSERT_TRUE(create->running());
    // Flushing the project during the write or the pause is refused with the busy text on the
    // status line and no box.
    w->FlushProject();
    EXPECT_EQ(w->status(), kProjectBusyText);
    EXPECT_TRUE(prompter.boxes.isEmpty());
    waitUntilCreateEnds();
    const QString pdf = out + "/Jan-05-2005_143012.pdf";
    EXPECT_EQ(statuses.last(), "SUCCESS! " + pdf + ", was created!");
    EXPECT_EQ(extractedImages(pdf).size(), 3);
    // The refused flush left all three pages in the project.
    EXPECT_EQ(w->pageCount(), 3);
    expectIdle();
}

TEST_F(CreateWindow, TheWindowGoingAwayWhileThePdfIsWrittenLeavesAWholePdf) {
    home.addPages(3, 1, {400, 520});
    writeBytes(settingsFile(),
               ("[Corvidane]\r\nPDFAutoDir=" + out + "\r\nUserSel=0\r\nAutoFN=1\r\n").toUtf8());
    start();
    button(*w, "Button2")->click();
    ASSERT_TRUE(create->running());
    // The forms die with the worker still writing: the command waits for it,
    // and its hold on the project and its cursor end with it.
    forms.reset();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    const QStringList left = QDir(out).entryList(QDir::Files);
    ASSERT_EQ(left.size(), 1) << qPrintable(left.join(' '));
    EXPECT_TRUE(left[0].endsWith(".pdf"));
    EXPECT_TRUE(passesQpdfCheck(out + "/" + left[0]));
}
