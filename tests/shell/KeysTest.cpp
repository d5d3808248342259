// The keyboard in the main window: menu mnemonics, the shortcuts, F10 and
// Enter on a focused button; and what the window tells the user without
// being asked: why a button is disabled, how an empty strip gets pages.

#include "create/CreateCommand.h"
#include "create/TFSaveandMail.h"
#include "output/TFExpType.h"
#include "project/ProjectBusy.h"
#include "project/Workspace.h"
#include "scan/ScanCommands.h"
#include "shell/AppForms.h"
#include "shell/TFCorvidane.h"
#include "shell/ThumbStrip.h"
#include "support/MenuCaptions.h"
#include "support/PageJobGate.h"
#include "support/PictureFixtures.h"
#include "support/ScriptedPrompter.h"
#include "support/TestHome.h"
#include "support/WindowControls.h"
#include "support/WindowTest.h"

#include <QAction>
#include <QApplication>
#include <QHelpEvent>
#include <QImageReader>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

using namespace corvidane;
using namespace corvidane::test;

namespace {

class Keys : public WindowTest {
protected:
    TFCorvidane& start() {
        TFCorvidane& w = showWindow();
        QApplication::setActiveWindow(&w);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&w));
        return w;
    }
    // The strip as the key events' receiver.
    ThumbStrip* strip() { return &WindowTest::strip(); }
    QMenu* menuOf(const char* item) {
        return qobject_cast<QMenu*>(forms->FCorvidane->action(item)->associatedObjects().value(0));
    }
};

QImage pagePicture(int n) {
    return QImageReader(pageFile(n)).read();
}

// The menus of the window: the menu bar's, the quality submenu and the
// strip's pop-up menu.
QList<QMenu*> menusOf(TFCorvidane& w) {
    QList<QMenu*> menus;
    for (QAction* top : w.menuBar()->actions())
        menus << top->menu();
    menus << w.findChild<QMenu*>("PDFQuality1") << w.findChild<QMenu*>("PopupMenu1");
    return menus;
}

// The letter after the mnemonic marker; 0 when the caption has no marker
// or more than one.
QChar mnemonicOf(const QString& caption) {
    QChar found;
    int markers = 0;
    for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
        if (caption[i] != '&')
            continue;
        if (caption[i + 1] == '&') {
            ++i; // a literal "&"
            continue;
        }
        ++markers;
        found = caption[i + 1].toUpper();
    }
    return markers == 1 ? found : QChar();
}

} // namespace

TEST_F(Keys, EveryMenuAndItemHasOneMnemonicUniqueWithinItsMenu) {
    TFCorvidane& w = start();
    QString bar;
    for (QAction* top : w.menuBar()->actions())
        bar += mnemonicOf(top->text());
    EXPECT_EQ(bar, "FEOH");
    for (QMenu* menu : menusOf(w)) {
        ASSERT_NE(menu, nullptr);
        std::set<QChar> letters;
        for (QAction* item : menu->actions()) {
            if (item->isSeparator())
                continue;
            const QChar letter = mnemonicOf(item->text());
            EXPECT_TRUE(letter.isLetterOrNumber()) << qPrintable(item->text());
            EXPECT_TRUE(letters.insert(letter).second)
                << qPrintable(menu->objectName() + ": " + item->text() + " repeats " + letter);
            // The caption is the same text without the marker, for the eye
            // and for assistive tools.
            EXPECT_EQ(accessibleCaption(item), withoutMnemonic(item->text()));
        }
    }
}

TEST_F(Keys, AltAndTheMenusLetterOpensItAndAnItemsLetterRunsIt) {
    writeBytes(pageFile(1), testJpeg({40, 52}, 3));
    start();
    const QImage before = pagePicture(1);
    for (const auto& [key, item] :
         {std::pair{Qt::Key_F, "FlushAll1"}, std::pair{Qt::Key_E, "AddSticky"},
          std::pair{Qt::Key_O, "ADF1"}, std::pair{Qt::Key_H, "About"}}) {
        SCOPED_TRACE(item);
        QTest::keyClick(strip(), key, Qt::AltModifier);
        QTRY_VERIFY_WITH_TIMEOUT(menuOf(item)->isVisible(), 5000);
        QTest::keyClick(menuOf(item), Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!menuOf(item)->isVisible(), 5000);
    }
    // Alt+E, then R: "Rotate Selected Page CW".
    QTest::keyClick(strip(), Qt::Key_E, Qt::AltModifier);
    QTRY_VERIFY_WITH_TIMEOUT(menuOf("Flip1")->isVisible(), 5000);
    QTest::keyClick(menuOf("Flip1"), Qt::Key_R);
    QTRY_COMPARE_WITH_TIMEOUT(pagePicture(1).size(), QSize(52, 40), 5000);
    EXPECT_LT(meanDifference(pagePicture(1), before.transformed(QTransform().rotate(90))), 6);
    EXPECT_TRUE(prompter.boxes.isEmpty());
}

TEST_F(Keys, F10OpensTheFirstMenu) {
    TFCorvidane& w = start();
    QTest::keyClick(strip(), Qt::Key_F10);
    QTRY_VERIFY_WITH_TIMEOUT(menuOf("FlushAll1")->isVisible(), 5000);
    EXPECT_EQ(w.menuBar()->activeAction(), menuOf("FlushAll1")->menuAction());
    QTest::keyClick(menuOf("FlushAll1"), Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(!menuOf("FlushAll1")->isVisible(), 5000);
}

TEST_F(Keys, ShortcutsReachTheirCommands) {
    writeBytes(pageFile(1), testJpeg({40, 52}, 3));
    writeBytes(pageFile(2), testJpeg({40, 52}, 5));
    writeBytes(pageFile(3), testJpeg({40, 52}, 7));
    const QImage original = testPicture({40, 52}, 3);
    TFCorvidane& w = start();
    EXPECT_TRUE(strip()->hasFocus() || QApplication::focusWidget() != nullptr);
    ASSERT_EQ(w.selectedFile(), pageFile(1));
    const QImage before = pagePicture(1);

    // Ctrl+R turns the selected page clockwise, Ctrl+Shift+R back.
    QTest::keyClick(strip(), Qt::Key_R, Qt::ControlModifier);
    ASSERT_TRUE(waitForPageJob(w));
    ASSERT_EQ(pagePicture(1).size(), QSize(52, 40));
    EXPECT_LT(meanDifference(pagePicture(1), before.transformed(QTransform().rotate(90))), 6);
    EXPECT_GT(meanDifference(pagePicture(1), before.transformed(QTransform().rotate(-90))), 20);
    QTest::keyClick(strip(), Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(waitForPageJob(w));
    ASSERT_EQ(pagePicture(1).size(), QSize(40, 52));
    EXPECT_LT(meanDifference(pagePicture(1), original), 8);

    // Delete asks about the selected page; Yes deletes it.
    prompter.answer(Answer::Yes);
    QTest::keyClick(strip(), Qt::Key_Delete);
    ASSERT_EQ(prompter.boxes.size(), 1);
    EXPECT_EQ(prompter.boxes[0].caption, "Delete Scanned Document");
    EXPECT_EQ(listProjectFiles(workFolder()), (QStringList{pageFile(1), pageFile(2)}));
    EXPECT_LT(meanDifference(pagePicture(1), testPicture({40, 52}, 5)), 8); // page 2 moved down

    // Ctrl+O and Ctrl+S open the project dialogs (cancelled here).
    prompter.choosePath({}).choosePath({});
    QTest::keyClick(strip(), Qt::Key_O, Qt::ControlModifier);
    QTest::keyClick(strip(), Qt::Key_S, Qt::ControlModifier);
    ASSERT_EQ(prompter.fileDialogs.size(), 2);
    EXPECT_EQ(prompter.fileDialogs[0].caption, "Open Corvidane Project");
    EXPECT_EQ(prompter.fileDialogs[1].caption, "Save Corvidane Project");

    // Ctrl+P reaches "Print Project..." (its command is printing's own).
    QAction* print = w.action("Print1");
    QObject::disconnect(print, &QAction::triggered, nullptr, nullptr);
    QSignalSpy printed(print, &QAction::triggered);
    QTest::keyClick(strip(), Qt::Key_P, Qt::ControlModifier);
    EXPECT_EQ(printed.size(), 1);

    // Ctrl+Q is File > Exit: the close question, here answered Cancel.
    prompter.answer(Answer::Cancel);
    QTest::keyClick(strip(), Qt::Key_Q, Qt::ControlModifier);
    ASSERT_EQ(prompter.boxes.size(), 2);
    EXPECT_EQ(prompter.boxes[1].name, "ConfirmExit");
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(prompter.unansweredBoxes(), 0);
}

TEST_F(Keys, ShortcutsOfPageCommandsDoNothingWhileTheProjectIsBusy) {
    writeBytes(pageFile(1), testJpeg({40, 52}, 3));
    TFCorvidane& w = start();
    const QByteArray bytes = readBytes(pageFile(1));
    {
        const ProjectBusy::Hold busy = w.projectBusy().hold(Activity::PageCommand);
        QTest::keyClick(strip(), Qt::Key_R, Qt::ControlModifier);
        QTest::keyClick(strip(), Qt::Key_Delete);
    }
    EXPECT_EQ(readBytes(pageFile(1)), bytes);
    EXPECT_TRUE(prompter.boxes.isEmpty());
    QTest::keyClick(strip(), Qt::Key_R, Qt::ControlModifier);
    ASSERT_TRUE(waitForPageJob(w));
    EXPECT_EQ(pagePicture(1).size(), QSize(52, 40));
}

TEST_F(Keys, EnterAndReturnPressTheFocusedButton) {
    home.addPages(2);
    TFCorvidane& w = start();
    QPushButton* flush = button(w, "dxButton1");
    flush->setFocus();
    prompter.answer(Answer::Cancel);
    QTest::keyClick(flush, Qt::Key_Enter, Qt::KeypadModifier);
    ASSERT_EQ(prompter.boxes.size(), 1);
    EXPECT_EQ(prompter.boxes[0].caption, "Confirm Flsuh All Files");
    EXPECT_EQ(w.pageCount(), 2);
    prompter.answer(Answer::Ok);
    QTest::keyClick(flush, Qt::Key_Return);
    ASSERT_EQ(prompter.boxes.size(), 2);
    EXPECT_EQ(w.pageCount(), 0);
    EXPECT_EQ(listProjectFiles(workFolder()), QStringList());
}

TEST_F(Keys, ADisabledButtonSaysWhyInItsTooltip) {
    home.addPages(2);
    TFCorvidane& w = start();
    auto tips = [&] {
        QStringList out;
        for (const char* name : {"Button1", "Button2", "dxButton3", "dxButton1", "dxButton2"})
            out << button(w, name)->toolTip();
        return out;
    };
    const QStringList none{"", "", "", "", ""};
    EXPECT_EQ(tips(), none);

    // After a plain scan One-Step waits for Create It; Flush All ends that.
    w.setButtonEnabled(WindowButton::OneStep, false);
    EXPECT_EQ(
        tips(),
        (QStringList{"", "", "Create It first: the pages scanned are not in a PDF yet", "", ""}));
    prompter.answer(Answer::Cancel);
    w.FlushProject();
    EXPECT_EQ(tips()[2], "Create It first: the pages scanned are not in a PDF yet");
    prompter.answer(Answer::Ok);
    w.FlushProject();
    // Without pages, Create It says it needs some.
    EXPECT_EQ(tips(), (QStringList{"", "The project has no pages", "", "", ""}));
    home.addPages(2);
    w.RefreshStrip();
    EXPECT_EQ(tips(), none);

    // A One-Step cut short leaves Scan It disabled and One-Step pending.
    ScanCommands* scan = scanCommandsOf(w);
    scan->setOneStepPending(true);
    w.setButtonEnabled(WindowButton::ScanIt, false);
    EXPECT_EQ(tips()[0],
              "One-Step is still pending: Scan-Create (One-Step) scans again, Create It ends it");
    scan->setOneStepPending(false);
    w.IdleState();
    EXPECT_EQ(tips(), none);

    // While a command holds the project every button waits for it, saying
    // which command when it is a scan or Create; the reason goes with it.
    const struct {
        Activity activity;
        const char* tip;
    } rows[] = {
        {Activity::Scanning, "Wait: the scanner is still scanning"},
        {Activity::OneStep, "Wait: One-Step is still scanning"},
        {Activity::Creating, "Wait: Create It has not finished the PDF yet"},
        {Activity::PageCommand, kProjectBusyText},
        {Activity::ProjectFile, kProjectBusyText},
        {Activity::Exporting, kProjectBusyText},
        {Activity::Printing, kProjectBusyText},
        {Activity::Starting, kProjectBusyText},
    };
    for (const auto& row : rows) {
        {
            const ProjectBusy::Hold busy = w.projectBusy().hold(row.activity);
            const QString wait = row.tip;
            EXPECT_EQ(tips(), (QStringList{wait, wait, wait, wait, wait})) << row.tip;
        }
        EXPECT_EQ(tips(), none) << row.tip;
    }
}

TEST_F(Keys, WhileCreateRunsTheButtonsSayItHasNotFinished) {
    home.addPages(1);
    TFCorvidane& w = start();
    // User-named: Create waits for the Save PDF dialog.
    w.action("SaveasPDF1")->trigger();
    TFSaveandMail* dialog = forms->FSaveandMail;
    ASSERT_TRUE(dialog->isVisible());
    for (const char* name : {"Button1", "Button2", "dxButton3", "dxButton1", "dxButton2"}) {
        EXPECT_FALSE(button(w, name)->isEnabled()) << name;
        EXPECT_EQ(button(w, name)->toolTip(), "Wait: Create It has not finished the PDF yet")
            << name;
    }
    QSignalSpy finished(w.findChild<CreateCommand*>(), &CreateCommand::finished);
    dialog->close();
    ASSERT_TRUE(finished.size() == 1 || finished.wait(5000));
    for (const char* name : {"Button1", "Button2", "dxButton3", "dxButton1", "dxButton2"})
        EXPECT_EQ(button(w, name)->toolTip(), "") << name;
}

TEST_F(Keys, TheTooltipShownOnADisabledButtonIsItsReason) {
    TFCorvidane& w = start();
    QPushButton* oneStep = button(w, "dxButton3");
    w.setButtonEnabled(WindowButton::OneStep, false);
    // The state changed behind the button's back: the tooltip follows it
    // when it is shown.
    ScanCommands* scanCommands = scanCommandsOf(w);
    scanCommands->setOneStepPending(true);
    w.setButtonEnabled(WindowButton::ScanIt, false);
    scanCommands->setOneStepPending(false);
    QHelpEvent help(QEvent::ToolTip, QPoint(10, 10), oneStep->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(oneStep, &help);
    QTRY_COMPARE_WITH_TIMEOUT(
        QToolTip::text(), QString("Create It first: the pages scanned are not in a PDF yet"), 5000);
    QPushButton* scan = button(w, "Button1");
    QHelpEvent onScan(QEvent::ToolTip, QPoint(10, 10), scan->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(scan, &onScan);
    // Nothing pending any more: the reason left is the generic one.
    QTRY_COMPARE_WITH_TIMEOUT(QToolTip::text(), QString(kProjectBusyText), 5000);
    QToolTip::hideText();
}

TEST_F(Keys, AnEmptyStripShowsHowPagesComeIn) {
    TFCorvidane& w = start();
    ThumbStrip* s = strip();
    ASSERT_GT(s->viewport()->width(), 3 * (kThumbnailSize + 4));
    EXPECT_EQ(s->hint(), "Scan It, or drop pictures here");
    // Pixels unlike the background in the middle third, right of where a
    // first thumbnail stands.
    auto inkInMiddle = [&] {
        const QImage shot = s->viewport()->grab().toImage();
        const QRgb background = shot.pixel(shot.width() - 3, 2);
        int ink = 0;
        for (int y = shot.height() / 3; y < shot.height() * 2 / 3; ++y)
            for (int x = shot.width() / 3; x < shot.width() * 2 / 3; ++x)
                ink += shot.pixel(x, y) != background;
        return ink;
    };
    const int emptyInk = inkInMiddle();
    EXPECT_GT(emptyInk, 50) << "no text in the middle of the empty strip";

    home.addPages(1);
    w.RefreshStrip();
    EXPECT_EQ(s->hint(), "");
    // The one thumbnail stands at the left; the middle shows no text.
    EXPECT_EQ(inkInMiddle(), 0);

    prompter.answer(Answer::Ok);
    w.FlushProject();
    EXPECT_EQ(s->hint(), "Scan It, or drop pictures here");
    EXPECT_EQ(inkInMiddle(), emptyInk);
}

TEST_F(Keys, TheExportTypeDialogIsWideEnoughForItsWholeTitle) {
    start();
    TFExpType* dialog = forms->FExpType;
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    EXPECT_EQ(dialog->windowTitle(), "Export Type");
    // A desktop's title bar: an 11-point bold title beside an icon and
    // three buttons of 24 pixels.
    QFont titleFont = dialog->font();
    titleFont.setPointSizeF(11);
    titleFont.setBold(true);
    const int needed = QFontMetrics(titleFont).horizontalAdvance("Export Type") + 4 * 24;
    EXPECT_GE(dialog->width(), needed);
    EXPECT_GE(dialog->width(), TFExpType::titleBarWidth("Export Type", dialog->font()));
    // A larger text makes the dialog wider.
    QFont large = dialog->font();
    large.setPointSizeF(large.pointSizeF() * 2);
    EXPECT_GT(TFExpType::titleBarWidth("Export Type", large),
              TFExpType::titleBarWidth("Export Type", dialog->font()));
    dialog->hide();
}
