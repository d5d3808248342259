// Scan It, One-Step and Select Source from the main window, with our Source
// Manager over SANE's test backend: the pages, the buttons of every path, the
// source's dialog, the abort path and the mended failure path.

#include "ScanTestSupport.h"
#include "create/CreateCommand.h"
#include "platform/JpegCodec.h"
#include "project/ProjectBusy.h"
#include "project/Workspace.h"
#include "scan/BlankPage.h"
#include "scan/MultiTWAIN.h"
#include "scan/ScanCommands.h"
#include "scan/ScanJob.h"
#include "shell/AppForms.h"
#include "shell/TFCorvidane.h"
#include "support/BusyProbe.h"
#include "support/PdfCheck.h"
#include "support/ScriptedPrompter.h"
#include "support/TestHome.h"
#include "support/WindowControls.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace corvidane;
using namespace corvidane::test;

namespace {

// The enabled state of Button1, Button2, dxButton1, dxButton2, dxButton3 as
// "11101" and so on.
QString buttonStates(const TFCorvidane& w) {
    QString s;
    for (const char* name : {"Button1", "Button2", "dxButton1", "dxButton2", "dxButton3"})
        s += button(w, name)->isEnabled() ? '1' : '0';
    return s;
}

QWidget* visibleWindow(const char* name) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == name && w->isVisible())
            return w;
    return nullptr;
}

// Runs `act` with the window called `name` once it shows, while the command
// that opens it runs its own event loop.
void whenShown(const char* name, std::function<void(QWidget*)> act) {
    auto tries = std::make_shared<int>(0);
    auto poll = std::make_shared<std::function<void()>>();
    // The poll holds itself for the next round; clearing it when done ends
    // that cycle (the round that runs is the timer's own copy).
    *poll = [name, act, tries, poll] {
        if (QWidget* w = visibleWindow(name)) {
            *poll = nullptr;
            act(w);
            return;
        }
        if (++*tries > 500) {
            *poll = nullptr;
            ADD_FAILURE() << name << " did not show";
            return;
        }
        QTimer::singleShot(10, *poll);
    };
    QTimer::singleShot(0, *poll);
}

void choose(QWidget* dialog, const char* box, const QVariant& data) {
    auto* combo = dialog->findChild<QComboBox*>(box);
    ASSERT_NE(combo, nullptr) << box;
    const int i = combo->findData(data);
    ASSERT_GE(i, 0) << box << " offers no " << qPrintable(data.toString());
    combo->setCurrentIndex(i);
    emit combo->activated(i);
}

void click(QWidget* dialog, const char* button) {
    auto* b = dialog->findChild<QPushButton*>(button);
    ASSERT_NE(b, nullptr) << button;
    b->click();
}

class ScanWindow : public ::testing::Test {
protected:
    TestHome home;
    SaneTestEnvironment sane;
    ScriptedPrompter prompter;
    std::unique_ptr<AppForms> forms;
    TFCorvidane* w = nullptr;

    // The window as the program starts it, with the options given.
    void start(bool showSelectSource, bool showTwain, const ScanSettings& settings = feeder()) {
        forms = std::make_unique<AppForms>();
        w = forms->FCorvidane;
        RegisterTwainIdentity();
        installScanCommands(*w);
        w->action("ShowSelSrc1")->setChecked(showSelectSource);
        w->action("ShowTWAIN1")->setChecked(showTwain);
        w->show();
        useSaneBridge(settings);
    }
    static ScanSettings feeder() {
        ScanSettings s;
        s.device = "test:0";
        s.source = "feeder";
        s.resolution = 40;
        s.options = {{"br-x", "30"}, {"br-y", "20"}};
        return s;
    }
    static ScanSettings flatbed() {
        ScanSettings s = feeder();
        s.source = "flatbed";
        return s;
    }
    QStringList pageNames() const {
        QStringList names;
        for (const QString& p : listProjectFiles(workFolder()))
            names << QFileInfo(p).fileName();
        return names;
    }
    void expectIdleAfterTheJob() {
        EXPECT_FALSE(scanCommandsOf(*w)->blinking());
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(w->status(), "");
        EXPECT_EQ(TwainState(), 1);
    }
    void TearDown() override { EXPECT_EQ(prompter.unansweredBoxes(), 0); }
};

QStringList pageRange(int first, int last) {
    QStringList names;
    for (int n = first; n <= last; ++n)
        names << QString("Page%1.jpg").arg(n);
    return names;
}

} // namespace

TEST_F(ScanWindow, AFeederBatchFollowsTheExistingPages) {
    home.addPages(3);
    start(false, false);
    w->RefreshStrip();
    button(*w, "Button1")->click();
    EXPECT_EQ(pageNames(), pageRange(1, 13));
    for (int n = 4; n <= 13; ++n)
        EXPECT_EQ(loadJpegFile(pageFile(n)).size(), QSize(47, 31)) << n; // 30 x 20 mm at 40 dpi
    EXPECT_EQ(w->pageCount(), 13);
    EXPECT_EQ(buttonStates(*w), "11110") << "One-Step waits until the pages are in a PDF";
    expectIdleAfterTheJob();
    EXPECT_TRUE(prompter.boxes.isEmpty());
    EXPECT_NEAR(w->EstimatedDpi, 47 / 8.5, 1e-9);
}

TEST_F(ScanWindow, TheSourcesDialogScansWithTheChosenSettingsAndRemembersThem) {
    start(false, true, ScanSettings{});
    bool sawBusyWindow = false;
    whenShown("SaneSourceDialog", [&](QWidget* dialog) {
        // While the source is enabled the job holds the project: every button
        // is disabled, and the status line blinks.
        EXPECT_EQ(buttonStates(*w), "00000");
        EXPECT_EQ(w->projectBusy().activity(), Activity::Scanning);
        EXPECT_TRUE(scanCommandsOf(*w)->blinking());
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        QTRY_COMPARE_WITH_TIMEOUT(w->status(), QString("Scanning"), 5000);
        sawBusyWindow = true;
        choose(dialog, "SourceBox", "Flatbed");
        choose(dialog, "ModeBox", "Gray");
        choose(dialog, "ResolutionBox", 75.0);
        choose(dialog, "AreaBox", "full");
        click(dialog, "ScanButton");
    });
    button(*w, "Button1")->click();
    EXPECT_TRUE(sawBusyWindow);
    EXPECT_EQ(visibleWindow("SaneSourceDialog"), nullptr) << "the acquire closes the dialog";
    ASSERT_EQ(pageNames(), pageRange(1, 1));
    EXPECT_EQ(loadJpegFile(pageFile(1)).size(), QSize(590, 590)); // 200 mm at 75 dpi
    expectIdleAfterTheJob();

    QSettings store(sane.storeFile(), QSettings::IniFormat);
    const QString group = store.childGroups().value(0);
    EXPECT_EQ(store.value(group + "/Name").toString(), "test:0");
    EXPECT_EQ(store.value(group + "/mode").toString(), "Gray");
    EXPECT_EQ(store.value(group + "/resolution").toDouble(), 75.0);
}

TEST_F(ScanWindow, ClosingTheSourcesDialogEndsTheJobQuietly) {
    home.addPages(2);
    start(false, true);
    w->RefreshStrip();
    whenShown("SaneSourceDialog", [](QWidget* dialog) { click(dialog, "CancelButton"); });
    button(*w, "Button1")->click();
    // The user's own Cancel is no failure: no "The Scan Job Was Aborted!" box
    // (which this path showed before), only the status line.
    EXPECT_TRUE(prompter.boxes.isEmpty()) << qPrintable(prompter.boxes.value(0).text);
    EXPECT_EQ(w->status(), "Scan cancelled");
    EXPECT_EQ(pageNames(), pageRange(1, 2));
    EXPECT_EQ(buttonStates(*w), "11111");
    EXPECT_FALSE(scanCommandsOf(*w)->blinking());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(TwainState(), 1);
}

TEST_F(ScanWindow, AfterAJamTheSourcesDialogScansAgainOnEnter) {
    ScanSettings s = feeder();
    s.options.append(ScanSettings::Option{"read-return-value", "Default", 1});
    s.options.append(ScanSettings::Option{"read-return-value", "SANE_STATUS_JAMMED", 3});
    start(false, true, s);
    prompter.answer(Answer::Ok);
    prompter.answer(Answer::Ok);
    QStringList focusAfterBatch;
    int batches = 0;
    int tries = 0;
    const auto idleDialog = [] {
        QWidget* dialog = visibleWindow("SaneSourceDialog");
        auto* scan = dialog ? dialog->findChild<QPushButton*>("ScanButton") : nullptr;
        return scan && scan->isEnabled() ? dialog : nullptr;
    };
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [&, poll] {
        QWidget* dialog = idleDialog();
        if (!dialog && ++tries > 1000) {
            ADD_FAILURE() << "the source's dialog did not come back";
            if (QWidget* busy = visibleWindow("SaneSourceDialog"))
                click(busy, "CancelButton");
            return;
        }
        if (!dialog) {
            QTimer::singleShot(10, *poll);
            return;
        }
        QWidget* focus = dialog->focusWidget();
        if (batches == 0) {
            auto* mode = dialog->findChild<QComboBox*>("ModeBox");
            mode->setFocus();
            focus = mode;
        }
        focusAfterBatch << (focus ? focus->objectName() : QString());
        if (batches++ < 2) {
            // Enter scans the next stack of paper, as it did the first.
            QTest::keyClick(focus ? focus : dialog, Qt::Key_Return);
            QTimer::singleShot(10, *poll);
        } else {
            QTest::keyClick(dialog, Qt::Key_Escape);
        }
    };
    QTimer::singleShot(0, *poll);
    button(*w, "Button1")->click();
    *poll = nullptr; // the poll held itself; the job is over, so is the poll
    EXPECT_EQ(focusAfterBatch.join(' '), "ModeBox ModeBox ModeBox");
    ASSERT_EQ(prompter.boxes.size(), 2) << "each batch stopped at its third sheet";
    EXPECT_EQ(prompter.boxes[1].text, "The scan stopped: Document feeder jammed (test:0, page 3)");
    EXPECT_EQ(pageNames(), pageRange(1, 4));
    expectIdleAfterTheJob();
}

TEST_F(ScanWindow, TheSourcesDialogsLabelsMoveTheFocusWithAlt) {
    start(false, true);
    QStringList reached;
    whenShown("SaneSourceDialog", [&](QWidget* dialog) {
        // Shortcuts only reach the active window.
        QApplication::setActiveWindow(dialog);
        if (!QTest::qWaitForWindowActive(dialog)) {
            ADD_FAILURE() << "the dialog never became the active window";
            click(dialog, "CancelButton");
            return;
        }
        for (const Qt::Key key : {Qt::Key_R, Qt::Key_M, Qt::Key_A, Qt::Key_D, Qt::Key_S}) {
            QTest::keyClick(dialog, key, Qt::AltModifier);
            reached << (dialog->focusWidget() ? dialog->focusWidget()->objectName() : QString());
        }
        click(dialog, "CancelButton");
    });
    // The Cancel ends the job quietly (it showed "The Scan Job Was Aborted!").
    button(*w, "Button1")->click();
    EXPECT_EQ(reached.join(' '), "ResolutionBox ModeBox AreaBox DepthBox SourceBox");
}

TEST_F(ScanWindow, AnAbortedOneStepStaysPendingWithScanItDisabled) {
    start(false, false, feeder());
    // The test device's read status: every page is cancelled.
    ScanSettings cancelling = flatbed();
    cancelling.options.append(
        ScanSettings::Option{"read-return-value", "SANE_STATUS_CANCELLED", 1});
    useSaneBridge(cancelling);
    prompter.answer(Answer::Ok);
    button(*w, "dxButton3")->click();
    EXPECT_EQ(prompter.boxes.value(0).text, "The Scan Job Was Aborted!");
    // Create It is off too: there are no pages to make a PDF of.
    EXPECT_EQ(buttonStates(*w), "00111");
    EXPECT_TRUE(scanCommandsOf(*w)->oneStepPending());
    expectIdleAfterTheJob();
    EXPECT_TRUE(pageNames().isEmpty());
}

TEST_F(ScanWindow, OneStepMakesThePdfOnceThePagesAreSaved) {
    start(false, false, flatbed());
    w->action("AutoSave1")->trigger();
    w->settings().pdfAutoDir = home.path();
    auto* create = w->findChild<CreateCommand*>("CreateCommand");
    ASSERT_NE(create, nullptr);
    create->successPauseMs = 0;
    QSignalSpy createStarted(w->action("SaveasPDF1"), &QAction::triggered);
    w->action("ScanandCreate1")->trigger();
    EXPECT_EQ(createStarted.count(), 1);
    EXPECT_TRUE(QTest::qWaitFor([create] { return !create->running(); }, 30000));
    EXPECT_EQ(pageNames(), pageRange(1, 1));
    const QStringList pdfs = QDir(home.path()).entryList({"*.pdf"});
    ASSERT_EQ(pdfs.size(), 1);
    EXPECT_EQ(pdfInfo(home.file(pdfs[0])).value("Pages"), "1");
    EXPECT_FALSE(scanCommandsOf(*w)->oneStepPending());
    EXPECT_EQ(buttonStates(*w), "11111");
    EXPECT_FALSE(scanCommandsOf(*w)->blinking());
    // The job's finishing steps leave Create's result on the status line.
    EXPECT_EQ(w->status(), "SUCCESS! " + home.file(pdfs[0]) + ", was created!");
}

TEST_F(ScanWindow, AOneStepWhosePdfFailsSaysSoOnTheStatusLine) {
    start(false, false, flatbed());
    w->action("AutoSave1")->trigger();
    w->settings().pdfAutoDir = home.file("no such folder");
    auto* create = w->findChild<CreateCommand*>("CreateCommand");
    ASSERT_NE(create, nullptr);
    w->action("ScanandCreate1")->trigger();
    EXPECT_TRUE(QTest::qWaitFor([create] { return !create->running(); }, 30000));
    ASSERT_EQ(prompter.boxes.size(), 1);
    EXPECT_EQ(prompter.boxes[0].name, "ErrorBox");
    EXPECT_EQ(pageNames(), pageRange(1, 1));
    EXPECT_TRUE(w->status().startsWith("The PDF " + home.file("no such folder") + "/"))
        << qPrintable(w->status());
    EXPECT_TRUE(w->status().endsWith(" was not made.")) << qPrintable(w->status());
}

TEST_F(ScanWindow, OneStepDoesNothingWhileAPdfIsBeingWritten) {
    start(false, false, flatbed());
    {
        const ProjectBusy::Hold creating = w->projectBusy().hold(Activity::Creating);
        EXPECT_EQ(buttonStates(*w), "00000");
        scanCommandsOf(*w)->ScanandCreate1Click();
        EXPECT_EQ(w->status(), kProjectBusyText);
    }
    EXPECT_FALSE(scanCommandsOf(*w)->oneStepPending());
    EXPECT_EQ(buttonStates(*w), "10111"); // Create It waits for pages
    EXPECT_TRUE(pageNames().isEmpty());
}

TEST_F(ScanWindow, GreyConversionTurnsColourPagesGrey) {
    ScanSettings s = flatbed();
    s.options.append(ScanSettings::Option{"test-picture", "Color pattern"});
    start(false, false, s);
    w->action("ConvertColor")->trigger();
    button(*w, "Button1")->click();
    ASSERT_EQ(pageNames(), pageRange(1, 1));
    const QImage page = loadJpegFile(pageFile(1));
    int coloured = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) {
            const QRgb p = page.pixel(x, y);
            coloured += std::abs(qRed(p) - qGreen(p)) > 8 || std::abs(qGreen(p) - qBlue(p)) > 8;
        }
    EXPECT_EQ(coloured, 0);
}

TEST_F(ScanWindow, AWidePageGetsTheRescanAdviceAfterTheJob) {
    ScanSettings s = flatbed();
    s.mode = "gray";
    s.resolution = 360;
    s.options = {{"br-x", "200"}, {"br-y", "2"}}; // 2834 pixels wide
    start(false, false, s);
    bool pagesSavedFirst = false;
    prompter.onBox = [&](const Box&) { pagesSavedFirst = QFileInfo(pageFile(1)).isFile(); };
    prompter.answer(Answer::Ok);
    button(*w, "Button1")->click();
    ASSERT_EQ(prompter.boxes.size(), 1);
    EXPECT_EQ(prompter.boxes[0].text, "For best results, please rescan at 300 dpi or less!");
    EXPECT_TRUE(pagesSavedFirst);
    EXPECT_GT(w->EstimatedDpi, 324);
}

TEST_F(ScanWindow, APageFileThatCannotBeWrittenEndsTheJobCleanly) {
    home.addPages(1);
    start(false, false);
    w->RefreshStrip();
    ASSERT_TRUE(QDir(home.work()).mkdir("Page3.jpg")); // the second new page has nowhere to go
    prompter.answer(Answer::Ok);
    button(*w, "Button1")->click();
    ASSERT_EQ(prompter.boxes.size(), 1);
    EXPECT_EQ(prompter.boxes[0].name, "ErrorBox");
    EXPECT_TRUE(prompter.boxes[0].text.contains(pageFile(3))) << qPrintable(prompter.boxes[0].text);
    EXPECT_EQ(pageNames(), pageRange(1, 2));
    EXPECT_EQ(w->pageCount(), 2) << "the strip shows the pages saved before the failure";
    EXPECT_EQ(w->selectedFile(), pageFile(2)) << "the first new page";
    EXPECT_EQ(buttonStates(*w), "11111");
    expectIdleAfterTheJob();
}

TEST_F(ScanWindow, NoSecondScanOrSelectionStartsWhileOneRuns) {
    start(false, true);
    int dialogs = 0;
    whenShown("SaneSourceDialog", [&](QWidget* dialog) {
        ++dialogs;
        w->action("Scan1")->trigger();
        w->action("ScanandCreate1")->trigger();
        w->action("SelectSource1")->trigger();
        EXPECT_FALSE(scanCommandsOf(*w)->oneStepPending());
        click(dialog, "ScanButton");
    });
    button(*w, "Button1")->click();
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(pageNames(), pageRange(1, 10));
    EXPECT_TRUE(prompter.boxes.isEmpty());
}

TEST_F(ScanWindow, PageCommandsWaitWhileTheScanRuns) {
    // Open Project, Flush All or Create during the acquire would rewrite,
    // delete or read the pages while the job numbers new ones from the old
    // count; each would ask for a file or show a box first.
    home.addPages(2);
    start(false, true);
    w->RefreshStrip();
    auto* create = w->findChild<CreateCommand*>("CreateCommand");
    ASSERT_NE(create, nullptr);
    bool tried = false;
    whenShown("SaneSourceDialog", [&](QWidget* dialog) {
        tried = true;
        // The Source Manager lets window events run during the acquire.
        expectPageCommandsRefused(*w, prompter,
                                  {{"Create", [create] { create->SaveasPDF1Click(); }}});
        for (const char* name : {"OpenProject1", "SaveProject1", "SaveasPDF1", "FlushAll1"})
            w->action(name)->trigger(); // disabled: nothing runs
        EXPECT_TRUE(QFileInfo::exists(pageFile(2)));
        click(dialog, "ScanButton");
    });
    button(*w, "Button1")->click();
    EXPECT_TRUE(tried);
    EXPECT_EQ(pageNames(), pageRange(1, 12)) << "no gap, nothing overwritten";
    EXPECT_EQ(w->pageCount(), 12);
    EXPECT_TRUE(prompter.boxes.isEmpty());
    EXPECT_TRUE(prompter.fileDialogs.isEmpty());
    EXPECT_EQ(buttonStates(*w), "11110");
    expectIdleAfterTheJob();
    expectPageItemsEnabled(*w);
}

TEST_F(ScanWindow, SelectSourceMakesTheChosenDeviceTheDefault) {
    start(false, false);
    const auto pick = [&](const char* button, int row) {
        whenShown("SaneDeviceDialog", [=](QWidget* dialog) {
            auto* list = dialog->findChild<QListWidget*>("DeviceList");
            ASSERT_NE(list, nullptr);
            ASSERT_EQ(list->count(), 2);
            list->setCurrentRow(row);
            click(dialog, button);
        });
        w->action("SelectSource1")->trigger();
    };
    pick("SelectButton", 1);
    // Kept beside the settings file, nothing in the user's configuration folder.
    EXPECT_EQ(sane.storeFile(), home.file("sane-sources.ini"));
    EXPECT_TRUE(QFileInfo(home.file("sane-sources.ini")).isFile());
    EXPECT_EQ(QDir(sane.configFolder()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
              QStringList{});
    QSettings store(sane.storeFile(), QSettings::IniFormat);
    EXPECT_EQ(store.value("DefaultDevice").toString(), "test:1");
    pick("CancelButton", 0);
    store.sync();
    EXPECT_EQ(store.value("DefaultDevice").toString(), "test:1") << "cancel keeps the default";
    EXPECT_EQ(TwainState(), 1);
}

// The test device has a flatbed and a ten-sheet feeder: ten pages show that
// the feeder scanned, one that the flatbed did.
TEST_F(ScanWindow, TheFeedOptionChoosesTheSourceOfADeviceThatHasBoth) {
    ScanSettings noSource = feeder();
    noSource.source.clear();
    start(false, false, noSource);
    ASSERT_TRUE(w->action("ADF1")->isChecked());
    button(*w, "Button1")->click();
    EXPECT_EQ(pageNames(), pageRange(1, 10)) << "Automatic Document Feed: the feeder";

    w->action("SingleSheet1")->trigger();
    button(*w, "Button1")->click();
    EXPECT_EQ(pageNames(), pageRange(1, 11)) << "Single Sheet: the flatbed";

    w->action("ADF1")->trigger();
    button(*w, "Button1")->click();
    EXPECT_EQ(pageNames(), pageRange(1, 21));

    // Both checked (a settings file can say so): the device's own choice,
    // its flatbed.
    w->action("SingleSheet1")->setChecked(true);
    button(*w, "Button1")->click();
    EXPECT_EQ(pageNames(), pageRange(1, 22));

    // A source named for the session (corvidane-cli's --source) comes first.
    w->action("SingleSheet1")->trigger();
    useSaneBridge(feeder());
    button(*w, "Button1")->click();
    EXPECT_EQ(pageNames(), pageRange(1, 32));
    EXPECT_TRUE(prompter.boxes.isEmpty()) << qPrintable(prompter.boxes.value(0).text);
}

TEST_F(ScanWindow, TheSourcesDialogStartsWithTheFeedOptionsSourceAndTheUsersPickWins) {
    start(false, true, ScanSettings{});
    const auto sourceShown = [](QWidget* dialog) {
        auto* box = dialog->findChild<QComboBox*>("SourceBox");
        return box ? box->currentData().toString() : QString();
    };
    QStringList shown;
    whenShown("SaneSourceDialog", [&](QWidget* dialog) {
        shown << sourceShown(dialog);
        click(dialog, "ScanButton");
    });
    button(*w, "Button1")->click();
    EXPECT_EQ(pageNames(), pageRange(1, 10));

    w->action("SingleSheet1")->trigger();
    whenShown("SaneSourceDialog", [&](QWidget* dialog) {
        shown << sourceShown(dialog);
        choose(dialog, "SourceBox", "Automatic Document Feeder"); // the user's pick
        click(dialog, "ScanButton");
    });
    button(*w, "Button1")->click();
    EXPECT_EQ(pageNames(), pageRange(1, 20));
    EXPECT_EQ(shown, (QStringList{"Automatic Document Feeder", "Flatbed"}));
}

TEST_F(ScanWindow, AfterAScanTheFirstNewPageIsSelectedAndInView) {
    home.addPages(12);
    start(false, false);
    w->RefreshStrip();
    ASSERT_EQ(w->selectedFile(), pageFile(1));
    button(*w, "Button1")->click();
    ASSERT_EQ(w->pageCount(), 22);
    EXPECT_EQ(w->selectedFile(), pageFile(13));
    auto* strip = w->findChild<QAbstractItemView*>("JvThumbView1");
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->currentIndex().row(), 12);
    const QRect cell = strip->visualRect(strip->currentIndex());
    // Scrolled to it: the cell shows whole (but for its spacing pixel).
    EXPECT_GE(strip->viewport()->rect().intersected(cell).width(), cell.width() - 1)
        << cell.x() << " in " << strip->viewport()->width();
    EXPECT_GT(strip->horizontalScrollBar()->value(), 0);
}

TEST_F(ScanWindow, EachPageShowsInTheStripAsItIsWrittenWithTheCountOnTheStatusLine) {
    home.addPages(12);
    start(false, false);
    w->RefreshStrip();
    auto* strip = w->findChild<QAbstractItemView*>("JvThumbView1");
    ASSERT_NE(strip, nullptr);
    // What the window showed each time the status line counted pages.
    struct Seen {
        QString status;
        int pages;
        QString selected;
        bool inView;
    };
    QList<Seen> seen;
    QObject::connect(w, &TFCorvidane::statusChanged, w, [&](const QString& text) {
        if (!text.contains("scanned"))
            return;
        const QRect cell = strip->visualRect(strip->currentIndex());
        seen.append({text, w->pageCount(), w->selectedFile(),
                     strip->viewport()->rect().intersected(cell).width() >= cell.width() - 1});
    });
    button(*w, "Button1")->click();
    ASSERT_EQ(w->pageCount(), 22);
    QStringList texts;
    for (const Seen& s : seen) {
        texts << s.status;
        // "... - 3 pages scanned": the third new page is in the strip,
        // selected and scrolled into view.
        const int scanned = s.status.section(' ', -3, -3).toInt();
        SCOPED_TRACE(s.status.toStdString());
        EXPECT_EQ(s.pages, 12 + scanned);
        EXPECT_EQ(s.selected, pageFile(12 + scanned));
        EXPECT_TRUE(s.inView);
    }
    // While a sheet transfers the line names it beside the count; once the
    // feeder is empty, the count alone.
    const QRegularExpression scanning("^Scanning page ([0-9]+) - ([0-9]+) pages? scanned$");
    int whileScanning = 0;
    for (const QString& text : texts) {
        const QRegularExpressionMatch m = scanning.match(text);
        if (m.hasMatch()) {
            ++whileScanning;
            EXPECT_GT(m.captured(1).toInt(), m.captured(2).toInt()) << qPrintable(text);
        }
    }
    EXPECT_GT(whileScanning, 0) << qPrintable(texts.join('|'));
    EXPECT_EQ(texts.last(), "10 pages scanned") << qPrintable(texts.join('|'));
    // Once the job is over, its first new page is selected, as before.
    EXPECT_EQ(w->selectedFile(), pageFile(13));
    EXPECT_EQ(w->status(), "");
}

TEST_F(ScanWindow, TheSourceManagerFollowsTheProgramFolderWhereverItIs) {
    // corvidane-cli's --home moves the program's folder within the process.
    start(false, false);
    const QString elsewhere = home.file("elsewhere");
    QDir().mkpath(elsewhere);
    setProgramFolderOverride(elsewhere);
    whenShown("SaneDeviceDialog", [](QWidget* dialog) {
        auto* list = dialog->findChild<QListWidget*>("DeviceList");
        ASSERT_NE(list, nullptr);
        list->setCurrentRow(1);
        click(dialog, "SelectButton");
    });
    w->action("SelectSource1")->trigger();
    setProgramFolderOverride({});
    EXPECT_TRUE(QFileInfo(QDir(elsewhere).filePath("sane-sources.ini")).isFile());
    EXPECT_FALSE(QFileInfo::exists(home.file("sane-sources.ini")));
}

TEST_F(ScanWindow, AFifoWhereTheSourceManagersFileBelongsIsLeftAlone) {
    // Read, it would hang the scan; the scanner works without remembering.
    if (!makeFifo(home.file("sane-sources.ini")))
        GTEST_SKIP() << "no FIFOs here";
    start(false, true, flatbed());
    whenShown("SaneSourceDialog", [](QWidget* dialog) { click(dialog, "ScanButton"); });
    button(*w, "Button1")->click();
    EXPECT_EQ(pageNames(), pageRange(1, 1));
    const QFileInfo store(home.file("sane-sources.ini"));
    EXPECT_FALSE(store.isFile()) << "still the FIFO";
    EXPECT_TRUE(store.exists());
}

TEST_F(ScanWindow, ACancelledSelectionCancelsTheScan) {
    ScanSettings s = flatbed();
    s.device.clear();
    start(true, false, s);
    whenShown("SaneDeviceDialog", [](QWidget* dialog) { click(dialog, "CancelButton"); });
    button(*w, "Button1")->click();
    // Before, the default source scanned whatever the user did here.
    EXPECT_TRUE(pageNames().isEmpty());
    EXPECT_TRUE(prompter.boxes.isEmpty()) << qPrintable(prompter.boxes.value(0).text);
    EXPECT_EQ(w->status(), "Scan cancelled");
    EXPECT_EQ(buttonStates(*w), "10111"); // no pages: Create It off
    EXPECT_EQ(TwainState(), 1);
}

TEST_F(ScanWindow, WithNoScannerAtAllOneBoxSaysSo) {
    // SANE with no backend: it sees no scanner.
    QTemporaryDir noBackends;
    writeBytes(noBackends.filePath("dll.conf"), "");
    struct RestoreConfig {
        QByteArray value = qgetenv("SANE_CONFIG_DIR");
        ~RestoreConfig() { qputenv("SANE_CONFIG_DIR", value); }
    } restore;
    qputenv("SANE_CONFIG_DIR", noBackends.path().toUtf8());
    const struct {
        const char* path;
        bool selectSource;
        bool sourceUi;
        const char* action;
        const char* buttonsAfter;
    } rows[] = {
        // Create It stays off throughout: there are no pages.
        {"Scan It, Select Source and the source's dialog on", true, true, "Scan1", "10111"},
        {"Scan It, both dialogs off", false, false, "Scan1", "10111"},
        {"Scan It, only the source's dialog on", false, true, "Scan1", "10111"},
        {"Select Source", true, true, "SelectSource1", "10111"},
        // An aborted One-Step stays pending, with Scan It disabled.
        {"One-Step", true, true, "ScanandCreate1", "00111"},
    };
    start(false, false, ScanSettings{});
    for (const auto& r : rows) {
        SCOPED_TRACE(r.path);
        prompter.boxes.clear();
        w->action("ShowSelSrc1")->setChecked(r.selectSource);
        w->action("ShowTWAIN1")->setChecked(r.sourceUi);
        prompter.answer(Answer::Ok);
        w->action(r.action)->trigger();
        ASSERT_EQ(prompter.boxes.size(), 1) << qPrintable(prompter.boxes.value(1).text);
        EXPECT_EQ(prompter.boxes[0].name, "NoScanner");
        EXPECT_EQ(prompter.boxes[0].text,
                  "No scanner was found. Check that it is switched on and connected, and that "
                  "its SANE driver is installed (scanimage -L lists the scanners SANE sees).");
        EXPECT_EQ(visibleWindow("SaneDeviceDialog"), nullptr);
        EXPECT_TRUE(pageNames().isEmpty());
        EXPECT_EQ(w->status(), "");
        EXPECT_EQ(buttonStates(*w), r.buttonsAfter);
        EXPECT_EQ(TwainState(), 1);
    }
}

TEST_F(ScanWindow, Timer1BlinksTheScanningText) {
    start(false, false);
    const struct {
        bool oneStep;
        QString before;
        QString after;
    } rows[] = {
        {false, "", "Scanning"},
        {false, "Scanning", ""},
        {false, "Processing Images", ""},
        {true, "", "Scanning with One-Step"},
        {true, "Scanning with One-Step", ""},
    };
    for (const auto& r : rows) {
        const ProjectBusy::Hold scanning =
            w->projectBusy().hold(r.oneStep ? Activity::OneStep : Activity::Scanning);
        w->setStatus(r.before);
        scanCommandsOf(*w)->Timer1Timer();
        EXPECT_EQ(w->status(), r.after) << qPrintable(r.before);
    }
    EXPECT_EQ(w->findChild<QTimer*>("Timer1")->interval(), 700);
}

namespace {

// Ten sheets from the test feeder, large enough to judge: two of the colour
// pattern, two white, two grids, four black.
ScanSettings sheetsWithTwoWhite() {
    ScanSettings s;
    s.device = "test:0";
    s.source = "feeder";
    s.resolution = 100;
    s.options = {{"br-x", "60"},
                 {"br-y", "80"},
                 {"test-picture", "Solid white", 3},
                 {"test-picture", "Grid", 5},
                 {"test-picture", "Solid black", 7}};
    return s;
}

} // namespace

TEST_F(ScanWindow, SkipBlankPagesDropsTheWhiteSheetsAndCountsThemOnTheStatusLine) {
    home.addPages(2);
    start(false, false, sheetsWithTwoWhite());
    w->RefreshStrip();
    w->action("SkipBlank1")->setChecked(true);
    button(*w, "Button1")->click();
    EXPECT_EQ(w->status(), "Scanned 10 pages, skipped 2 blank");
    // The eight pages kept follow the two there were, with no gap.
    EXPECT_EQ(pageNames(), pageRange(1, 10));
    EXPECT_EQ(w->pageCount(), 10);
    for (int n = 3; n <= 10; ++n) {
        const QByteArray page = readBytes(pageFile(n));
        EXPECT_FALSE(isBlankPage(page)) << n;
        EXPECT_EQ(loadJpegFile(pageFile(n)).size(), QSize(236, 314)) << n; // 60 x 80 mm at 100 dpi
    }
    // Grid pages come third and fourth of the kept ones, black from the fifth.
    EXPECT_NE(readBytes(pageFile(5)), readBytes(pageFile(3)));
    EXPECT_EQ(qGray(loadJpegFile(pageFile(7)).pixel(100, 100)), 0);
    EXPECT_EQ(buttonStates(*w), "11110");
    EXPECT_TRUE(prompter.boxes.isEmpty());
}

TEST_F(ScanWindow, WithoutSkipBlankPagesWhitePagesAreKeptAndTheStatusLineStaysEmpty) {
    start(false, false, sheetsWithTwoWhite());
    ASSERT_FALSE(w->action("SkipBlank1")->isChecked());
    button(*w, "Button1")->click();
    EXPECT_EQ(pageNames(), pageRange(1, 10));
    EXPECT_TRUE(isBlankPage(readBytes(pageFile(3))));
    expectIdleAfterTheJob();

    // Checked, with nothing blank in the batch: the status line is as before.
    forms.reset();
    for (int n = 1; n <= 10; ++n)
        QFile::remove(pageFile(n));
    start(false, false, feeder());
    w->action("SkipBlank1")->setChecked(true);
    button(*w, "Button1")->click();
    EXPECT_EQ(pageNames(), pageRange(1, 10));
    expectIdleAfterTheJob();
}
