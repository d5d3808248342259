/*
 * GoogleTest GUI tests for the main window TFCorvidane, run through a fixture built on WindowTest.
 * The fixture provides a temporary home with page files, a scripted prompter that records every
 * message box, the created forms, and helpers that read and write the settings file. Each test
 * starts the window, drives its actions, buttons, keys or thumbnail strip, and then checks three
 * things: the in-memory settings, the bytes of the settings file, and the page files on disk. Any
 * answer for a message box must be queued on the prompter before the action that shows it.
 * forms.reset() between starts makes the next start() build a new window, which reads the settings
 * file again.
 */
#include "project/ProjectBusy.h"
#include "project/Settings.h"
#include "project/Workspace.h"
#include "scan/ScanCommands.h"
#include "shell/AppForms.h"
#include "shell/HelpWindow.h"
#include "shell/TFCorvidane.h"
#include "shell/ThumbStrip.h"
#include "support/BusyProbe.h"
#include "support/MenuCaptions.h"
#include "support/ScriptedPrompter.h"
#include "support/TestHome.h"
#include "support/WindowControls.h"
#include "support/WindowTest.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

using namespace corvidane;
using namespace corvidane::test;

namespace {

// Fixture adding the shorthand used by every test below; all state lives in WindowTest.
class MainWindow : public WindowTest {
protected:
    // An empty QString means no command-line file. After each forms.reset() the tests take a new
    // reference from start() and never reuse the old one.
    TFCorvidane& start(const QString& commandLineFile = {}) { return showWindow(commandLineFile); }
    // Looks an action up by object name on the window held in forms, so it works only after
    // start().
    bool checked(const char* name) { return forms->FCorvidane->action(name)->isChecked(); }
    // Reduces the strip's full paths to bare file names, so comparisons do not depend on where the
    // temporary home was created.
    QStringList stripNames() {
        QStringList names;
        for (const QString& p : strip().files())
            names << QFileInfo(p).fileName();
        return names;
    }
};

} // namespace

// With no settings file present, checks the built-in defaults, then the first close, which writes
// every key.
TEST_F(MainWindow, FirstStartDefaultsAndTheFirstConfirmedCloseWritesAllKeys) {
    TFCorvidane& w = start();
    EXPECT_EQ(w.windowTitle(), "Corvidane v1.7");
    // The first start shows the strip, the viewer and the buttons (it opened
    // at 772 x 364, with a 40-pixel band for the viewer).
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // boundedTo keeps 1000 x 700 unless the available screen area is smaller; for example, an area
    // of 1280 x 680 expects 1000 x 680.
    EXPECT_EQ(w.size(), QSize(1000, 700).boundedTo(available.size()));
    // Streams the window's top-left corner into the failure message, so a window that ended up off
    // the screen shows where it went.
    EXPECT_TRUE(available.contains(w.geometry())) << w.geometry().x() << "," << w.geometry().y();
    // The work directory for pages is created by the start itself.
    EXPECT_TRUE(QFileInfo(home.work()).isDir());
    // Items checked by default; each failure names its item.
    for (const char* on :
         {"ADF1", "UserSelectedFilename1", "Letter", "ShowTWAIN1", "ShowSelSrc1", "High1"})
        EXPECT_TRUE(checked(on)) << on;
    // Items unchecked by default, including every quality item except High1.
    for (const char* off :
         {"SingleSheet1", "AutoSave1", "Legal", "A4", "ActualSize", "EditPDF", "ViewPDF1",
          "ConvertColor", "High2", "Medium1", "Low1", "Low2", "SkipBlank1", "OCR1"})
        EXPECT_FALSE(checked(off)) << off;
    EXPECT_EQ(w.settings().pdfQuality, 86);
    // Starting reads the settings but writes nothing; the file appears only when the window
    // closes.
    EXPECT_FALSE(QFileInfo::exists(settingsFile()));

    // With no pages there is nothing to lose: the window closes without a
    // question (it used to ask "Are you sure that you want to close Corvidane!").
    EXPECT_TRUE(w.close());
    // An empty box list shows that the close was not preceded by any question.
    EXPECT_TRUE(prompter.boxes.isEmpty());

    // The key list is compared in order, so it checks both the set of 34 keys and the order in
    // which the close writes them.
    const QByteArray file = readBytes(settingsFile());
    EXPECT_EQ(iniKeysOf(file),
              (QStringList{"PDFDir",     "PDFAutoDir", "SaveScheme",   "ADF",        "SglSheet",
                           "UserSel",    "AutoFN",     "ViewPDF",      "ShowTWAIN",  "ShowSelSrc",
                           "EditPDF",    "PDFAuthor",  "Letter",       "Legal",      "StickyColor",
                           "ForceGS",    "ProjectDir", "WMColor",      "WMFont",     "WMAngle",
                           "WMLastUsed", "WMSize",     "WMDegrees",    "PDFQuality", "PaperSize",
                           "SkipBlank",  "OCR",        "OCRLang",      "WinLeft",    "WinTop",
                           "WinWidth",   "WinHeight",  "WinMaximized", "PDFSize"}));
    // Anchoring on CR LF at both ends checks whole lines, Windows line endings, booleans written
    // as 0 and 1, and that these four keys are written next to each other.
    EXPECT_TRUE(file.contains("\r\nADF=1\r\nSglSheet=0\r\nUserSel=1\r\nAutoFN=0\r\n"));
    EXPECT_TRUE(file.contains("\r\nPDFQuality=86\r\n"));
}

// The window opens where it was when it last closed, maximised if it was,
// and within the screen.
TEST_F(MainWindow, TheWindowsPlaceAndSizeAreRememberedAcrossStarts) {
    // Saves a chosen geometry, reads it back from the file, then checks the clamping of a
    // hand-written off-screen, maximised one.
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    TFCorvidane& w = start();
    // Not below the window's own minimum: Qt would not make it smaller.
    const QRect placed(available.left() + 10, available.top() + 20,
                       std::max(available.width() / 2, w.minimumSizeHint().width()),
                       std::max(available.height() / 2, w.minimumSizeHint().height()));
    // setGeometry sets the normal (not maximised) rectangle, which is what the close is expected
    // to store.
    w.setGeometry(placed);
    ASSERT_TRUE(w.close());
    // Reads the file directly rather than through the window, so the check covers what was
    // actually written.
    const Settings written = Settings::read(settingsFile());
    EXPECT_EQ(
        QRect(written.windowLeft, written.windowTop, written.windowWidth, written.windowHeight),
        placed);
    EXPECT_FALSE(written.windowMaximized);
    // Destroys the first window so that the next start() reads the file just written.
    forms.reset();
    EXPECT_EQ(start().geometry(), placed);

    // Maximised, it opens maximised; a place off the screen is brought onto it.
    forms.reset();
    // Hand-written file: left lies 2000 pixels past the screen's right edge, top is -500, size is
    // 300 x 200, and the window is maximised.
    writeBytes(settingsFile(), QString("[Corvidane]\r\nWinLeft=%1\r\nWinTop=-500\r\n"
                                       "WinWidth=300\r\nWinHeight=200\r\nWinMaximized=1\r\n")
                                   .arg(available.right() + 2000)
                                   .toUtf8());
    TFCorvidane& next = start();
    EXPECT_TRUE(next.windowState() & Qt::WindowMaximized);
    // Closed still maximised, its normal place is the one it was given.
    ASSERT_TRUE(next.close());
    const Settings again = Settings::read(settingsFile());
    // The stored normal rectangle is clamped into the available area, keeping its size. Because
    // QRect::right() is left + width - 1, a right edge of 1919 gives a left of 1620. The top is
    // raised to available.top().
    EXPECT_EQ(QRect(again.windowLeft, again.windowTop, again.windowWidth, again.windowHeight),
              QRect(available.right() - 299, available.top(), 300, 200));
    EXPECT_TRUE(again.windowMaximized);
}

// One of the three sizes is checked, as read (anything else is Original), as
// clicked, and as the Save PDF dialog left the setting.
TEST_F(MainWindow, PdfSizeItemsShowAndChangeTheSetting) {
    // The three mutually exclusive items of the PDF Size submenu.
    const char* const items[] = {"PDFSizeOriginal", "PDFSizeCompact", "PDFSizeSmallest"};
    // Joins the names of all checked items, so exactly one checked item yields just its name,
    // while none or several yield something no test expects.
    auto checkedItems = [&] {
        QStringList on;
        for (const char* item : items)
            if (checked(item))
                on << item;
        return on.join(' ');
    };
    // Each value read maps to one item; "huge" is not a known size and falls back to Original.
    for (const auto& [read, item] :
         {std::pair{"Smallest", "PDFSizeSmallest"}, std::pair{"Compact", "PDFSizeCompact"},
          std::pair{"huge", "PDFSizeOriginal"}}) {
        // The file holds only the PDFSize key; every other setting comes from the defaults.
        writeBytes(settingsFile(), QString("[Corvidane]\r\nPDFSize=%1\r\n").arg(read).toUtf8());
        start();
        EXPECT_EQ(checkedItems(), item) << read;
        // Reset inside the loop so each pass reads its own file in a new window.
        forms.reset();
    }
    TFCorvidane& w = start();
    // Triggering a size item writes its name into settings().pdfSize.
    w.action("PDFSizeCompact")->trigger();
    EXPECT_EQ(w.settings().pdfSize, "Compact");
    EXPECT_EQ(checkedItems(), "PDFSizeCompact");
    // Changes the setting behind the menu's back; the checks stay stale until the submenu is about
    // to show.
    w.settings().pdfSize = "Smallest"; // as the Save PDF dialog sets it
    // Emitting aboutToShow by hand is enough for the window to re-check the item that matches the
    // current setting.
    emit w.findChild<QMenu*>("PDFSize1")->aboutToShow();
    EXPECT_EQ(checkedItems(), "PDFSizeSmallest");
}

// Five quality items share one number. The item is chosen from the value read, and the value
// itself is kept unchanged, even out of range.
TEST_F(MainWindow, QualityItemIsCheckedFromTheValueReadAndTheValueIsKept) {
    struct Row {
        int read;
        const char* item;
    };
    // Rows map the value read to its item. Both 85 and 70 pick Medium1, 250 (above 100) picks
    // High2, and -3 picks Low2.
    for (const Row row :
         {Row{100, "High2"}, Row{99, "High1"}, Row{85, "Medium1"}, Row{64, "Low1"}, Row{47, "Low2"},
          Row{70, "Medium1"}, Row{250, "High2"}, Row{-3, "Low2"}}) {
        writeBytes(settingsFile(),
                   QString("[Corvidane]\r\nPDFQuality=%1\r\n").arg(row.read).toUtf8());
        TFCorvidane& w = start();
        for (const char* item : {"High2", "High1", "Medium1", "Low1", "Low2"})
            EXPECT_EQ(checked(item), QByteArray(item) == row.item) << row.read << " " << item;
        // The value read is kept as is: 250 stays 250, and it is not snapped to the checked item's
        // value.
        EXPECT_EQ(w.settings().pdfQuality, row.read);
        forms.reset();
    }
    TFCorvidane& w = start();
    w.action("Low1")->trigger();
    // Triggering Low1 stores that item's own value, 48, in place of the one read.
    EXPECT_EQ(w.settings().pdfQuality, 48);
    EXPECT_TRUE(checked("Low1"));
    EXPECT_FALSE(checked("High1"));
}

// Checks that each option item mirrors its own boolean and that changing one item changes only its
// own setting.
TEST_F(MainWindow, EachOptionItemShowsAndChangesItsOwnSetting) {
    const struct {
        const char* item;
        const char* key;
        // Pointer to a bool member of Settings, so one table row can read and compare the same
        // field on the defaults, on the live settings and on the settings read back.
        bool Settings::*setting;
    } rows[] = {
        {"ADF1", "ADF", &Settings::adf},
        {"SingleSheet1", "SglSheet", &Settings::singleSheet},
        {"Letter", "Letter", &Settings::letter},
        {"Legal", "Legal", &Settings::legal},
        {"ShowTWAIN1", "ShowTWAIN", &Settings::showTwain},
        {"ShowSelSrc1", "ShowSelSrc", &Settings::showSelectSource},
        {"AutoSave1", "AutoFN", &Settings::autoName},
        {"UserSelectedFilename1", "UserSel", &Settings::userSelectsName},
        {"EditPDF", "EditPDF", &Settings::editPdf},
        {"ViewPDF1", "ViewPDF", &Settings::viewPdf},
        {"ConvertColor", "ForceGS", &Settings::forceGray},
        {"SkipBlank1", "SkipBlank", &Settings::skipBlank},
    };
    // Every key the opposite of its default: each item shows its own key.
    const Settings defaults = Settings::defaults();
    // Builds a file in which every key holds the opposite of its default, so a read that fell back
    // to the defaults would show up as a mismatch.
    QByteArray file = "[Corvidane]\r\n";
    for (const auto& r : rows)
        file += QByteArray(r.key) + "=" + (defaults.*r.setting ? "0" : "1") + "\r\n";
    writeBytes(settingsFile(), file);
    TFCorvidane& w = start();
    for (const auto& r : rows) {
        EXPECT_EQ(checked(r.item), !(defaults.*r.setting)) << r.item;
        EXPECT_EQ(w.settings().*r.setting, !(defaults.*r.setting)) << r.item;
    }
    // Changing one item changes its setting and no other.
    for (const auto& r : rows) {
        const Settings before = w.settings();
        // setChecked flips the mark without a trigger, so this checks the toggled-signal path that
        // updates the setting.
        w.action(r.item)->setChecked(!checked(r.item));
        for (const auto& other : rows) {
            const bool changed = w.settings().*other.setting != before.*other.setting;
            // Compares addresses to recognise the row itself; every other row's setting must be
            // unchanged after this click.
            EXPECT_EQ(changed, &other == &r) << r.item << " changed " << other.item;
        }
    }
    // What the close writes is what the items show (no pages: no question).
    ASSERT_TRUE(w.close());
    const Settings written = Settings::read(settingsFile());
    for (const auto& r : rows)
        EXPECT_EQ(written.*r.setting, defaults.*r.setting) << r.key;
}

// A file may set both members of a pair, as ADF and SglSheet do here; they are shown as read until
// a click makes the pair exclusive.
TEST_F(MainWindow, OptionPairsAreShownAsReadAndMadeExclusiveByAClick) {
    writeBytes(settingsFile(), "[Corvidane]\r\nADF=1\r\nSglSheet=1\r\nLetter=0\r\nLegal=0\r\n");
    TFCorvidane& w = start();
    EXPECT_TRUE(checked("ADF1"));
    EXPECT_TRUE(checked("SingleSheet1"));
    EXPECT_FALSE(checked("Letter"));
    EXPECT_FALSE(checked("Legal"));

    // Triggering one member of a pair unchecks the other.
    w.action("SingleSheet1")->trigger();
    EXPECT_TRUE(checked("SingleSheet1"));
    EXPECT_FALSE(checked("ADF1"));
    w.action("Legal")->trigger();
    EXPECT_TRUE(checked("Legal"));
    EXPECT_FALSE(checked("Letter"));
    // Clicking the checked item of a pair keeps it checked.
    w.action("UserSelectedFilename1")->trigger();
    EXPECT_TRUE(checked("UserSelectedFilename1"));
    EXPECT_FALSE(checked("AutoSave1"));
    // Toggles invert their own mark.
    for (const char* toggle :
         {"ShowTWAIN1", "ShowSelSrc1", "ConvertColor", "EditPDF", "ViewPDF1", "SkipBlank1"}) {
        const bool before = checked(toggle);
        w.action(toggle)->trigger();
        EXPECT_NE(checked(toggle), before) << toggle;
    }
    const Settings s = w.settings();
    // showTwain defaults to on and was toggled off, and forceGray defaults to off and was toggled
    // on, so this one line also checks the earlier toggles.
    EXPECT_TRUE(s.singleSheet && s.legal && !s.adf && !s.letter && !s.showTwain && s.forceGray);
}

// Letter, Legal, A4 and Actual Size form one exclusive group. The choice is written as PaperSize,
// beside the Letter and Legal keys.
TEST_F(MainWindow, ThePageSizesAreAGroupOfFourKeptInTheSettingsFile) {
    const char* const items[] = {"Letter", "Legal", "A4", "ActualSize"};
    const auto onlyChecked = [&](const char* on) {
        for (const char* item : items)
            EXPECT_EQ(checked(item), QByteArray(item) == on) << on << ": " << item;
    };
    // PaperSize=A4 wins over Letter=1 when the file is read.
    writeBytes(settingsFile(), "[Corvidane]\r\nLetter=1\r\nLegal=0\r\nPaperSize=A4\r\n");
    TFCorvidane& w = start();
    onlyChecked("A4");
    // Includes repeated A4 and ActualSize triggers, which show that clicking the checked member
    // keeps it checked.
    for (const char* item : {"ActualSize", "Letter", "Legal", "A4", "A4", "ActualSize"}) {
        w.action(item)->trigger();
        onlyChecked(item);
    }
    // Only the actualSize flag is on once Actual Size is chosen.
    EXPECT_TRUE(w.settings().actualSize);
    EXPECT_FALSE(w.settings().a4 || w.settings().letter || w.settings().legal);
    ASSERT_TRUE(w.close());
    const QByteArray file = readBytes(settingsFile());
    // Letter and Legal are written as 1 and 0 although both flags are off in memory; the choice is
    // carried by the PaperSize line that follows.
    EXPECT_TRUE(file.contains("\r\nLetter=1\r\nLegal=0\r\n")) << file.constData();
    EXPECT_TRUE(file.contains("\r\nPaperSize=Actual\r\n")) << file.constData();
    forms.reset();
    // A new window reading that file shows Actual Size checked.
    start();
    onlyChecked("ActualSize");
}

// With pages present, closing asks a question; Cancel must leave the window, the pages and the
// settings file as they were.
TEST_F(MainWindow, CancelAtTheCloseQuestionChangesNothing) {
    home.addPages(2);
    TFCorvidane& w = start();
    // The answer is queued before close(), because the question is asked inside it.
    prompter.answer(Answer::Cancel);
    EXPECT_FALSE(w.close());
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(prompter.boxes.last().text,
              "Are you sure that you want to flush your current project and close Corvidane!");
    // w.pageCount() is the window's count; the fixture's pageCount() counts the files on disk, so
    // both views are checked.
    EXPECT_EQ(w.pageCount(), 2);
    EXPECT_EQ(pageCount(), 2);
    // A cancelled close writes no settings.
    EXPECT_FALSE(QFileInfo::exists(settingsFile()));
}

// OK deletes the page files and still writes the settings before the window closes.
TEST_F(MainWindow, ConfirmedCloseDeletesThePages) {
    home.addPages(3);
    TFCorvidane& w = start();
    prompter.answer(Answer::Ok);
    EXPECT_TRUE(w.close());
    EXPECT_EQ(pageCount(), 0);
    EXPECT_EQ(w.pageCount(), 0);
    EXPECT_TRUE(QFileInfo::exists(settingsFile()));
}

// Keep Pages closes like OK but leaves the page files untouched, so the next start shows them
// again.
TEST_F(MainWindow, KeepPagesClosesWithTheSettingsWrittenAndThePagesLeftForTheNextStart) {
    const QStringList pages = home.addPages(3);
    // The pages' bytes are kept for comparison, so a rewrite of the same file would also be
    // caught.
    QList<QByteArray> before;
    for (const QString& p : pages)
        before << readBytes(p);
    TFCorvidane& w = start();
    // Changes made before the close must be in the written file.
    w.action("Legal")->trigger();
    w.action("Low1")->trigger();

    prompter.answer(Answer::KeepPages);
    EXPECT_TRUE(w.close());
    EXPECT_FALSE(w.isVisible());
    ASSERT_EQ(prompter.boxes.size(), 1);
    EXPECT_EQ(prompter.boxes[0].name, "ConfirmExit");
    EXPECT_EQ(prompter.boxes[0].text,
              "Are you sure that you want to flush your current project and close Corvidane!");
    // The question offers exactly these three buttons, in this order.
    EXPECT_EQ(prompter.boxes[0].buttons,
              (QList<Answer>{Answer::Ok, Answer::KeepPages, Answer::Cancel}));
    // The page files stay as they were; the settings are written as on OK.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(readBytes(pages[i]), before[i]) << i;
    const QByteArray file = readBytes(settingsFile());
    EXPECT_TRUE(file.contains("\r\nLegal=1\r\n")) << file.constData();
    EXPECT_TRUE(file.contains("\r\nPDFQuality=48\r\n")) << file.constData();
    // The same 34 keys as on a first close.
    EXPECT_EQ(iniKeysOf(file).size(), 34);

    // The next start shows them, with the options kept.
    forms.reset();
    TFCorvidane& next = start();
    EXPECT_EQ(next.pageCount(), 3);
    // The kept pages reappear in the strip under their original names.
    EXPECT_EQ(stripNames(), (QStringList{"Page1.jpg", "Page2.jpg", "Page3.jpg"}));
    EXPECT_TRUE(checked("Legal"));
    EXPECT_TRUE(checked("Low1"));
    EXPECT_EQ(next.settings().pdfQuality, 48);
}

// Every way of closing asks one question, only with pages, and Enter keeps
// the pages. File > Exit and Ctrl+Q used to ask a question of their own
// ("... Flush any current Project and Close Corvidane!") before the close
// question, whose default button was OK: two Enters flushed every page.
TEST_F(MainWindow, EveryWayOfClosingAsksOneQuestionWithKeepPagesAsItsDefault) {
    // Four routes to closing: the Exit menu item, Ctrl+Q, the Exit button, and a direct close().
    // Each one must lead to exactly one question.
    const std::function<void(TFCorvidane&)> ways[] = {
        [](TFCorvidane& w) { w.action("Exit1")->trigger(); },
        [](TFCorvidane& w) { QTest::keyClick(&w, Qt::Key_Q, Qt::ControlModifier); },
        [](TFCorvidane& w) { QTest::mouseClick(button(w, "dxButton2"), Qt::LeftButton); },
        [](TFCorvidane& w) { w.close(); },
    };
    int way = 0;
    for (const auto& closeBy : ways) {
        // Numbers each route in failure messages.
        SCOPED_TRACE(way++);
        // Clears the pages left by the previous route, whose Keep Pages answer kept them, before
        // adding two new ones.
        deleteMatchingFiles("*.jpg");
        home.addPages(2);
        prompter.boxes.clear();
        TFCorvidane& w = start();
        // The window must be active for the Ctrl+Q key click to reach its shortcut.
        QApplication::setActiveWindow(&w);
        // Cancel first, so the question can be inspected while the window stays open.
        prompter.answer(Answer::Cancel);
        closeBy(w);
        ASSERT_EQ(prompter.boxes.size(), 1);
        const Box& question = prompter.boxes[0];
        EXPECT_EQ(question.name, "ConfirmExit");
        EXPECT_EQ(question.caption, "Confirm Closing Corvidane");
        EXPECT_EQ(question.text,
                  "Are you sure that you want to flush your current project and close Corvidane!");
        EXPECT_EQ(question.icon, BoxIcon::Warning);
        EXPECT_EQ(question.buttons, (QList<Answer>{Answer::Ok, Answer::KeepPages, Answer::Cancel}));
        EXPECT_EQ(question.defaultButton, Answer::KeepPages);
        EXPECT_TRUE(w.isVisible());

        // Answered with its default, the window closes and the pages stay.
        prompter.answer(*question.defaultButton);
        closeBy(w);
        // The second close adds one box to the one from the cancelled attempt, so no route asks
        // twice.
        EXPECT_EQ(prompter.boxes.size(), 2);
        EXPECT_FALSE(w.isVisible());
        EXPECT_EQ(pageCount(), 2);
        forms.reset();
    }
}

// The two user-facing routes close at once when there are no pages, and still write the settings.
TEST_F(MainWindow, WithoutPagesEveryWayOfClosingClosesWithoutAQuestion) {
    for (const char* way : {"Exit1", "dxButton2"}) {
        SCOPED_TRACE(way);
        TFCorvidane& w = start();
        if (QByteArray(way) == "Exit1")
            w.action(way)->trigger();
        else
            QTest::mouseClick(button(w, way), Qt::LeftButton);
        // No box at all was recorded, so neither a confirmation nor an error was shown.
        EXPECT_TRUE(prompter.boxes.isEmpty());
        EXPECT_FALSE(w.isVisible());
        EXPECT_TRUE(QFileInfo::exists(settingsFile()));
        forms.reset();
    }
}

// When the settings file cannot be written at close, an error box is shown and the window stays
// open, whichever answer was given.
TEST_F(MainWindow, ASettingsFileThatCannotBeWrittenKeepsTheWindowOpen) {
    // OK has deleted the pages by then; Keep Pages leaves them.
    for (const auto& [answer, pagesLeft] : {std::pair{Answer::Ok, 0}, {Answer::KeepPages, 2}}) {
        SCOPED_TRACE(pagesLeft);
        deleteMatchingFiles("*.jpg");
        home.addPages(2);
        // A directory created under the settings file's name makes the write at close fail.
        QDir(home.path()).mkpath("Corvidane.dat");
        prompter.boxes.clear();
        TFCorvidane& w = start();
        prompter.answer(answer);
        EXPECT_FALSE(w.close());
        EXPECT_TRUE(w.isVisible());
        // Two boxes: the close question, then the write error.
        ASSERT_EQ(prompter.boxes.size(), 2);
        EXPECT_EQ(prompter.boxes[1].name, "ErrorBox");
        EXPECT_EQ(prompter.boxes[1].text, "Unable to write to " + settingsFile());
        // The pages go or stay according to the answer given before the failing write.
        EXPECT_EQ(pageCount(), pagesLeft);
        EXPECT_EQ(w.pageCount(), pagesLeft);
        // Hidden by hand, because the failed close left the window visible for the next pass.
        w.hide();
    }
}

// Flush All asks nothing on an empty project. With pages it asks, and Cancel keeps everything
// while OK also resets the One-Step state and the status line.
TEST_F(MainWindow, FlushAll) {
    TFCorvidane& w = start();
    // An empty project: no question.
    w.action("FlushAll1")->trigger();
    EXPECT_TRUE(prompter.boxes.isEmpty());

    home.addPages(3);
    // Pages written to disk after start() appear only after a refresh.
    w.RefreshStrip();
    ScanCommands* scan = scanCommandsOf(w);
    // Puts in place the One-Step state, disabled button and status text that a confirmed flush is
    // expected to clear.
    scan->setOneStepPending(true);
    w.setButtonEnabled(WindowButton::OneStep, false);
    w.setStatus("SUCCESS!");

    prompter.answer(Answer::Cancel);
    // dxButton1 is the Flush All button, with the same question as the menu item.
    QTest::mouseClick(button(w, "dxButton1"), Qt::LeftButton);
    ASSERT_EQ(prompter.boxes.size(), 1);
    EXPECT_EQ(prompter.boxes[0].name, "ConfirmFlush");
    EXPECT_EQ(prompter.boxes[0].caption, "Confirm Flsuh All Files");
    EXPECT_EQ(prompter.boxes[0].text, "You are about to Flush (delete) all scanned documents.");
    EXPECT_EQ(pageCount(), 3);
    EXPECT_EQ(w.pageCount(), 3);
    EXPECT_TRUE(scan->oneStepPending());
    // After Cancel the One-Step button dxButton3 stays disabled, as it was set.
    EXPECT_FALSE(button(w, "dxButton3")->isEnabled());

    prompter.answer(Answer::Ok);
    w.action("FlushAll1")->trigger();
    EXPECT_EQ(pageCount(), 0);
    EXPECT_EQ(w.pageCount(), 0);
    EXPECT_FALSE(scan->oneStepPending());
    // A confirmed flush re-enables One-Step and clears the pending flag.
    EXPECT_TRUE(button(w, "dxButton3")->isEnabled());
    EXPECT_EQ(w.status(), "");
}

// Without pages the commands that make something of them are off and say
// why; the page commands say there are no pages instead of doing nothing.
TEST_F(MainWindow, WithoutPagesTheCommandsSayWhyTheyDoNothing) {
    TFCorvidane& w = start();
    // Button2 is the Create It button.
    QPushButton* create = button(w, "Button2");
    EXPECT_FALSE(create->isEnabled());
    EXPECT_EQ(create->toolTip(), "The project has no pages");
    for (const char* name : {"SaveasPDF1", "PrintPreview1", "Print1", "SavePagesasJPEGs1"}) {
        EXPECT_FALSE(w.action(name)->isEnabled()) << name;
        EXPECT_EQ(w.action(name)->toolTip(), "The project has no pages") << name;
    }
    for (const char* name : {"RotateCW901", "Mirror1", "DeleteBMP", "Swap1", "ReversePages1",
                             "InterleavePages1", "Save1", "FlushAll1"}) {
        // Clears the status line, so each item's message is seen anew and is not left over from
        // the previous item.
        w.setStatus({});
        w.action(name)->trigger();
        EXPECT_EQ(w.status(), "The project has no pages") << name;
    }
    // These commands report through the status line only, never through a box.
    EXPECT_TRUE(prompter.boxes.isEmpty());

    // A page comes: they are on again, with their own tips.
    home.addPages(1);
    // Adding a page and refreshing re-enables the commands and gives them back their own tooltips.
    w.RefreshStrip();
    EXPECT_TRUE(create->isEnabled());
    EXPECT_NE(create->toolTip(), "The project has no pages");
    for (const char* name : {"SaveasPDF1", "PrintPreview1", "Print1", "SavePagesasJPEGs1"}) {
        EXPECT_TRUE(w.action(name)->isEnabled()) << name;
        EXPECT_NE(w.action(name)->toolTip(), "The project has no pages") << name;
    }
}

TEST_F(MainWindow, PagesLeftFromAnEarlierRunAreShownInPageOrder) {
    // Twelve pages plus a file with another name. They are expected in numeric order, Page2 before
    // Page10 where plain text order would put Page10 first, and the other file last.
    home.addPages(12);
    writeBytes(QDir(home.work()).filePath("photo.jpg"), testJpeg({30, 20}));
    TFCorvidane& w = start();
    QStringList expected;
    for (int n = 1; n <= 12; ++n)
        expected << QString("Page%1.jpg").arg(n);
    expected << "photo.jpg";
    EXPECT_EQ(stripNames(), expected);
    EXPECT_EQ(w.pageCount(), 13);
    // After the start the first page is selected.
    EXPECT_EQ(w.selectedFile(), pageFile(1));
    ThumbStrip* strip = control<ThumbStrip>(w, "JvThumbView1");
    // Thumbnails are decoded in the background, so the test waits up to ten seconds.
    QTRY_VERIFY_WITH_TIMEOUT(strip->thumbnailsReady(), 10000);
    EXPECT_EQ(strip->thumbnail(0).size(), QSize(40, 52));
    // The last cell may lie beyond what the strip decodes ahead of the view.
    strip->scrollTo(strip->model()->index(12, 0));
    QTRY_VERIFY_WITH_TIMEOUT(strip->thumbnailsReady(), 10000);
    // The 30 x 20 photo keeps its own size and is not enlarged to the 40 x 52 of the page
    // thumbnails.
    EXPECT_EQ(strip->thumbnail(12).size(), QSize(30, 20));
}

TEST_F(MainWindow, StripSelectionByClickBackgroundClickAndArrowKeys) {
    home.addPages(3);
    TFCorvidane& w = start();
    ThumbStrip* strip = control<ThumbStrip>(w, "JvThumbView1");
    const QRect second = strip->visualRect(strip->model()->index(1, 0));
    // Clicks the centre of the second cell, so the click lands on that item.
    QTest::mouseClick(strip->viewport(), Qt::LeftButton, {}, second.center());
    EXPECT_EQ(w.selectedFile(), pageFile(2));

    QTest::keyClick(strip, Qt::Key_Right);
    EXPECT_EQ(w.selectedFile(), pageFile(3));
    QTest::keyClick(strip, Qt::Key_Left);
    QTest::keyClick(strip, Qt::Key_Left);
    EXPECT_EQ(w.selectedFile(), pageFile(1));
    // Shift with the arrows extends the selection, from the keyboard alone.
    QTest::keyClick(strip, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(strip, Qt::Key_Right, Qt::ShiftModifier);
    // Two Shift+Right presses from page 1 select pages 1 to 3.
    EXPECT_EQ(w.selectedFiles(), (QStringList{pageFile(1), pageFile(2), pageFile(3)}));
    // A plain arrow key collapses the selection to one page.
    QTest::keyClick(strip, Qt::Key_Left);
    EXPECT_EQ(w.selectedFiles().size(), 1);

    const QRect last = strip->visualRect(strip->model()->index(2, 0));
    // A click 40 pixels right of the last cell hits empty viewport, which clears the selection but
    // leaves the pages.
    QTest::mouseClick(strip->viewport(), Qt::LeftButton, {},
                      QPoint(last.right() + 40, last.center().y()));
    EXPECT_EQ(w.selectedFile(), "");
    EXPECT_EQ(w.pageCount(), 3);

    // A refresh keeps the page chosen; with none chosen it chooses the first.
    strip->selectRow(2);
    w.RefreshStrip();
    EXPECT_EQ(w.selectedFile(), pageFile(3));
    // With nothing selected, the refresh falls back to the first page.
    strip->selectionModel()->clear();
    w.RefreshStrip();
    EXPECT_EQ(w.selectedFile(), pageFile(1));
}

TEST_F(MainWindow, ARefreshKeepsTheStripWhereItWasScrolledTo) {
    home.addPages(30);
    TFCorvidane& w = start();
    ThumbStrip* strip = control<ThumbStrip>(w, "JvThumbView1");
    // Selecting row 25 of 30 scrolls the strip; the assertion below makes sure it did, so the
    // check means something.
    strip->selectRow(25);
    const int scrolled = strip->horizontalScrollBar()->value();
    ASSERT_GT(scrolled, 0);
    w.RefreshStrip();
    EXPECT_EQ(strip->horizontalScrollBar()->value(), scrolled);
    // Row 25 holds Page26, and it stays selected.
    EXPECT_EQ(w.selectedFile(), pageFile(26));
}

TEST_F(MainWindow, ARefreshReadsChangedFilesAgainAndKeepsUnchangedOnes) {
    home.addPages(2);
    TFCorvidane& w = start();
    QTRY_VERIFY_WITH_TIMEOUT(control<ThumbStrip>(w, "JvThumbView1")->thumbnailsReady(), 10000);
    const QImage first = control<ThumbStrip>(w, "JvThumbView1")->thumbnail(0);
    // Rewrites page 2 with different content of size 60 x 20.
    writeBytes(pageFile(2), testJpeg({60, 20}, 9));
    {
        QFile touched(pageFile(2));
        ASSERT_TRUE(touched.open(QIODevice::ReadWrite));
        // Moves the modification time five seconds ahead, so the change is seen even if the
        // rewrite fell within the same second as the first write.
        touched.setFileTime(QDateTime::currentDateTime().addSecs(5),
                            QFileDevice::FileModificationTime);
    }
    w.RefreshStrip();
    // The unchanged first page is served from the cache at once, without waiting for decoding.
    EXPECT_EQ(control<ThumbStrip>(w, "JvThumbView1")->thumbnail(0),
              first); // from the cache, at once
    QTRY_VERIFY_WITH_TIMEOUT(control<ThumbStrip>(w, "JvThumbView1")->thumbnailsReady(), 10000);
    // The changed page is decoded again and shows its new size.
    EXPECT_EQ(control<ThumbStrip>(w, "JvThumbView1")->thumbnail(1).size(), QSize(60, 20));
}

TEST_F(MainWindow, MenusCarryTheirCaptionsAndHelpContexts) {
    struct Row {
        const char* name;
        const char* caption;
        int help;
    };
    // Each row holds an object name, the caption without its mnemonic, and the help context number
    // carried as a property.
    const Row rows[] = {
        {"FlushAll1", "Flush All (New Project)", 10},
        {"OpenProject1", "Open Project..", 29},
        {"SaveProject1", "Save Project...", 30},
        {"SelectSource1", "Select Source...", 5},
        {"FilenameScheme1", "Select Autosave Scheme...", 6},
        {"Scan1", "Scan It...", 7},
        {"SaveasPDF1", "Create It (Save PDF)...", 8},
        {"ScanandCreate1", "Scan It and Create It (One-Step)...", 9},
        {"ImportandConvertPictureFiles1", "Import and Convert Picture Files...", 38},
        {"SavePagesasJPEGs1", "Export Project...", 37},
        {"Print1", "Print Project...", 11},
        {"Exit1", "Exit", 12},
        {"AddSticky", "Add Sticky Note To Selected Page...", 26},
        {"AddWaterMark1", "Add Watermark To Selected Page...", 35},
        {"SwapPages1", "Swap Selected Page...", 31},
        {"MovePages1", "Move Selected Page...", 33},
        {"InterleavePages1", "Interleave Pages (Manual Duplex)", 52},
        {"ReversePages1", "Reverse Page Order", 53},
        {"Rotate1802", "  Rotate Selected Page 180", 39},
        {"Flip1", "Rotate Selected Page CW", 39},
        {"RotateCCW2", "Rotate Selected Page CCW", 39},
        {"MirrorImage1", "  Mirror Page", 40},
        {"PreviewPage1", "Preview Selected Page...", 34},
        {"ExportPage1", "Export Selected Page...", 37},
        {"DeleteSelectedPage1", "Delete Selected Page...", 32},
        {"ADF1", "Automatic Document Feed", 13},
        {"SingleSheet1", "Single Sheet - Manual Feed", 14},
        {"Letter", "US Letter 8.5 X 11", 15},
        {"Legal", "US Legal 8.5 X 14", 15},
        {"A4", "A4 210 X 297 mm", 15},
        {"ActualSize", "Actual Size (from scan resolution)", 15},
        {"ShowTWAIN1", "Show TWAIN Interface", 16},
        {"ShowSelSrc1", "Show Select Source", 17},
        {"AutoSave1", "Use Autosave Scheme", 24},
        {"UserSelectedFilename1", "User Selects Filename", 25},
        {"PDFQuality1", "PDF Quality", 36},
        {"PDFSize1", "PDF Size", 36},
        {"PDFSizeOriginal", "Original (the pages as scanned)", 36},
        {"PDFSizeCompact", "Compact (text in black and white)", 36},
        {"PDFSizeSmallest", "Smallest (also fewer dots per inch)", 36},
        {"EditPDF", "Edit PDF File Properties", 18},
        {"ViewPDF1", "View PDF After Creation", 20},
        {"ConvertColor", "Convert Color To Grayscale", 0},
        {"SkipBlank1", "Skip Blank Pages", 51},
        {"CorvidaneHelp1", "Corvidane Help...", 21},
        {"About", "About...", 23},
        {"AddStickyNote1", "Add Sticky Note...", 26},
        {"AddWatermark2", "Add Watermark...", 35},
        {"Swap1", "Swap...", 31},
        {"Move1", "Move...", 33},
        {"Rotate1801", "  Rotate 180", 39},
        {"RotateCW901", "Rotate CW", 39},
        {"RotateCCW1", "Rotate CCW", 39},
        {"Mirror1", "  Mirror", 40},
        {"Preview1", "Preview...", 34},
        {"Save1", "Export...", 37},
        {"DeleteBMP", "Delete...", 32},
        {"Cancel1", "Cancel", 0},
    };
    TFCorvidane& w = start();
    for (const Row& row : rows) {
        QAction* item = w.action(row.name);
        // withoutMnemonic strips the accelerator marker, so a caption matches regardless of which
        // letter is underlined.
        EXPECT_EQ(withoutMnemonic(item->text()), row.caption) << row.name;
        EXPECT_EQ(accessibleCaption(item), row.caption) << row.name;
        // Items without help carry context 0, as ConvertColor and Cancel1 do.
        EXPECT_EQ(item->property(kHelpContextProperty).toInt(), row.help) << row.name;
    }
    struct ButtonRow {
        QPushButton* button;
        const char* caption;
        int help;
    };
    for (const ButtonRow& b : {ButtonRow{button(w, "Button1"), "  Scan It", 7},
                               ButtonRow{button(w, "Button2"), "Create It", 8},
                               ButtonRow{button(w, "dxButton3"), "Scan-Create (One-Step)", 9},
                               ButtonRow{button(w, "dxButton1"), "Flush All    (New Project)", 10},
                               ButtonRow{button(w, "dxButton2"), "     Exit", 12}}) {
        // A button with an accessible name is checked by that name, otherwise by its text.
        EXPECT_EQ(b.button->accessibleName().isEmpty() ? b.button->text()
                                                       : b.button->accessibleName(),
                  b.caption);
        EXPECT_EQ(b.button->property(kHelpContextProperty).toInt(), b.help);
        // Every main button has the same fixed size and an icon.
        EXPECT_EQ(b.button->size(), QSize(125, 49));
        EXPECT_FALSE(b.button->icon().isNull());
    }
    QStringList menus;
    // The top-level menus are read from the menu bar in order, by their accessible captions.
    for (QAction* m : w.menuBar()->actions())
        menus << accessibleCaption(m);
    EXPECT_EQ(menus, (QStringList{"File", "Edit", "Options", "Help"}));
}

namespace {

// A menu as the user sees it: its items by object name in order, "|" a
// separator, "+" a check item, a submenu's items in brackets after ">", and
// an item's keys in brackets. The OCR languages are the installed ones.
QString menuLook(const QMenu* menu) {
    // Example output: a separator appears as "|", Print1 as "Print1[Ctrl+P]", and a check item
    // inside a submenu as "PDFQuality1>(High2+ ...)".
    QStringList out;
    for (QAction* item : menu->actions()) {
        if (item->isSeparator()) {
            out << "|";
            continue;
        }
        QString look = item->objectName();
        if (item->isCheckable())
            look += "+";
        if (!item->shortcut().isEmpty())
            look += "[" + item->shortcut().toString() + "]";
        // The contents of the OCR language submenu depend on what is installed, so only its name
        // is included; the items are checked separately below.
        if (item->menu() && item->objectName() != "OCRLanguage1")
            look += ">(" + menuLook(item->menu()) + ")";
        out << look;
    }
    return out.join(' ');
}

} // namespace

TEST_F(MainWindow, TheMenusKeepTheirOrderSeparatorsChecksAndKeys) {
    TFCorvidane& w = start();
    QStringList menus;
    for (QAction* m : w.menuBar()->actions())
        menus << menuLook(m->menu());
    // File menu: groups, order and shortcuts, one string per menu.
    EXPECT_EQ(menus.value(0), "FlushAll1 | OpenProject1[Ctrl+O] SaveProject1[Ctrl+S] | "
                              "SelectSource1 FilenameScheme1 | Scan1 SaveasPDF1 ScanandCreate1 | "
                              "ImportandConvertPictureFiles1 SavePagesasJPEGs1 PrintPreview1 "
                              "Print1[Ctrl+P] | Exit1[Ctrl+Q]");
    EXPECT_EQ(menus.value(1), "AddSticky AddWaterMark1 | SwapPages1 MovePages1 InterleavePages1 "
                              "ReversePages1 | Rotate1802 Flip1[Ctrl+R] RotateCCW2[Ctrl+Shift+R] "
                              "MirrorImage1 | PreviewPage1 ExportPage1 DeleteSelectedPage1[Del]");
    EXPECT_EQ(menus.value(2),
              "ADF1+ SingleSheet1+ | Letter+ Legal+ A4+ ActualSize+ | ShowTWAIN1+ ShowSelSrc1+ | "
              "AutoSave1+ UserSelectedFilename1+ | "
              "PDFQuality1>(High2+ High1+ Medium1+ Low1+ Low2+) "
              "PDFSize1>(PDFSizeOriginal+ PDFSizeCompact+ PDFSizeSmallest+) | "
              "EditPDF+ ViewPDF1+ ConvertColor+ SkipBlank1+ | OCR1+ OCRLanguage1");
    EXPECT_EQ(menus.value(3), "CorvidaneHelp1 About");
    EXPECT_EQ(menus.size(), 4);
    // Every installed language item is checkable and named with the OCRLang_ prefix, whatever
    // their number.
    for (QAction* language : w.findChild<QMenu*>("OCRLanguage1")->actions()) {
        EXPECT_TRUE(language->objectName().startsWith("OCRLang_"));
        EXPECT_TRUE(language->isCheckable());
    }
    // The strip's popup menu, checked with the same notation.
    EXPECT_EQ(menuLook(w.findChild<QMenu*>("PopupMenu1")),
              "AddStickyNote1 AddWatermark2 | Swap1 Move1 | Rotate1801 RotateCW901 RotateCCW1 "
              "Mirror1 | Preview1 Save1 DeleteBMP | Cancel1");
}

TEST_F(MainWindow, TheFormsAreCreatedInTheProgramsOrder) {
    start();
    QStringList names;
    // Only children that are top-level windows count, in the order they were created as children
    // of the main window.
    for (QObject* child : forms->FCorvidane->children())
        if (child->isWidgetType() && static_cast<QWidget*>(child)->isWindow())
            names << child->objectName();
    // The popup menu is itself a window-type widget, so it is removed before comparing the list of
    // forms.
    names.removeAll("PopupMenu1");
    EXPECT_EQ(names,
              (QStringList{"FScheme", "FAddSticky", "FSaveandMail", "FWaterMark", "FExpType"}));
    // The global accessor returns the same forms object that the fixture owns.
    EXPECT_EQ(appForms(), forms.get());
}

TEST_F(MainWindow, F1OpensTheHelpOfTheFocusedControlOrHighlightedItem) {
    TFCorvidane& w = start();
    QApplication::setActiveWindow(&w);
    button(w, "dxButton1")->setFocus();
    // F1 on a focused control opens the help at that control's context: 10 for the Flush All
    // button.
    QTest::keyClick(button(w, "dxButton1"), Qt::Key_F1);
    EXPECT_EQ(HelpWindow::instance().shownContext(), 10);
    EXPECT_TRUE(HelpWindow::instance().source().endsWith("#context-10"));
    // The test program has no help file beside it: the built-in copy is shown.
    EXPECT_TRUE(HelpWindow::instance().shownText().contains(
        "Deletes every page of the current project after you confirm"));

    // Finds the Options menu as the first object associated with ADF1, or nullptr if it has none.
    QMenu* options = w.action("ADF1")->associatedObjects().isEmpty()
                         ? nullptr
                         : qobject_cast<QMenu*>(w.action("ADF1")->associatedObjects().first());
    ASSERT_NE(options, nullptr);
    options->popup(w.mapToGlobal(QPoint(10, 10)));
    // Highlights Letter; F1 must then use that item's context, 15, and not the menu's.
    options->setActiveAction(w.action("Letter"));
    QTest::keyClick(options, Qt::Key_F1);
    EXPECT_EQ(HelpWindow::instance().shownContext(), 15);

    w.action("CorvidaneHelp1")->trigger();
    // The Help menu item opens the help with no context.
    EXPECT_EQ(HelpWindow::instance().shownContext(), 0);
    HelpWindow::instance().hide();
}

TEST_F(MainWindow, TheHelpFileHasASectionForEveryContext) {
    TFCorvidane& w = start();
    // CORVIDANE_HELP_SOURCE names the help page at build time; an empty read fails here rather
    // than letting every check below pass.
    const QByteArray html = readBytes(CORVIDANE_HELP_SOURCE);
    ASSERT_FALSE(html.isEmpty());
    QList<QObject*> carriers;
    for (QAction* a : w.findChildren<QAction*>())
        carriers << a;
    for (QWidget* b : w.findChildren<QWidget*>())
        carriers << b;
    carriers << &w;
    for (QObject* o : carriers) {
        const int context = o->property(kHelpContextProperty).toInt();
        // Context 0 means no help, so only positive contexts need an anchor in the page.
        if (context > 0) {
            EXPECT_TRUE(html.contains(QString("id=\"context-%1\"").arg(context).toUtf8()))
                << qPrintable(o->objectName()) << " " << context;
        }
    }
}

TEST_F(MainWindow, AboutBoxShowsTheVersionAndClosesWithItsButton) {
    TFCorvidane& w = start();
    QString versionText;
    // The About box runs a modal loop inside trigger(), so its check is queued to run once that
    // loop processes events. The ASSERT there leaves only the lambda.
    QTimer::singleShot(0, [&] {
        QWidget* box = QApplication::activeModalWidget();
        ASSERT_NE(box, nullptr);
        versionText = box->findChild<QLabel*>("Version")->text();
        // Clicking OK ends the modal loop, which lets trigger() return.
        QTest::mouseClick(box->findChild<QPushButton*>("OKButton"), Qt::LeftButton);
    });
    w.action("About")->trigger();
    EXPECT_EQ(versionText, "Version 1.7.9");
}

TEST_F(MainWindow, ACommandLineFileNoKindAcceptsIsIgnoredSilently) {
    const QString notes = home.file("notes.txt");
    // A text file is of no kind the program accepts on its command line.
    writeBytes(notes, "hello");
    home.addPages(1);
    TFCorvidane& w = start(notes);
    EXPECT_TRUE(prompter.boxes.isEmpty());
    EXPECT_EQ(w.pageCount(), 1);
    EXPECT_EQ(w.status(), "");
    // No wait cursor is left behind by the ignored file.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(MainWindow, PageCommandsWaitWhileACommandWorksOnThePages) {
    home.addPages(2);
    TFCorvidane& w = start();
    QSignalSpy changes(&w.projectBusy(), &ProjectBusy::activityChanged);
    {
        // The first hold switches the project to PageCommand.
        const ProjectBusy::Hold busy = w.projectBusy().hold(Activity::PageCommand);
        // A nested hold does not change the activity again, so the spy sees no signal for it.
        ProjectBusy::Hold second = w.projectBusy().hold(Activity::Exporting); // holds nest
        // Asks for One-Step off while busy; the release must restore this request, not the state
        // from before the hold.
        w.setButtonEnabled(WindowButton::OneStep, false);
        expectPageCommandsRefused(w, prompter);
        w.action("FlushAll1")->trigger(); // disabled: nothing happens
        EXPECT_EQ(pageCount(), 2);
        // Releasing the inner hold leaves the outer one in force.
        second.release();
        EXPECT_TRUE(w.isProjectBusy());
    }
    // Two changes: into PageCommand at the first hold, and back to Idle when the last hold ends at
    // the closing brace.
    ASSERT_EQ(changes.size(), 2);
    EXPECT_EQ(changes[0][0].value<Activity>(), Activity::PageCommand);
    EXPECT_EQ(changes[1][0].value<Activity>(), Activity::Idle);
    expectPageItemsEnabled(w);
    // The buttons come back as the commands last asked.
    EXPECT_TRUE(button(w, "dxButton1")->isEnabled());
    // dxButton3 stays off because that was the last request; dxButton1 comes back on.
    EXPECT_FALSE(button(w, "dxButton3")->isEnabled());
    prompter.answer(Answer::Ok);
    w.action("FlushAll1")->trigger();
    EXPECT_EQ(pageCount(), 0);
}

TEST_F(MainWindow, ARefreshStillBusyAfterTheDelayShowsTheWaitCursorUntilItEnds) {
    TFCorvidane& w = start();
    ThumbStrip* strip = control<ThumbStrip>(w, "JvThumbView1");
    // A delay of 0 lets the wait cursor appear as soon as the refresh is still busy.
    strip->setBusyCursorDelay(0);
    // Twenty large pages of 1700 x 2200 keep the refresh busy long enough to observe the cursor.
    home.addPages(20, 1, {1700, 2200});
    w.RefreshStrip();
    // Waits for whichever comes first, so the next check can tell a visible cursor from a refresh
    // that ended too soon.
    QTRY_VERIFY_WITH_TIMEOUT(QApplication::overrideCursor() != nullptr || strip->thumbnailsReady(),
                             20000);
    EXPECT_NE(QApplication::overrideCursor(), nullptr) << "the refresh ended before the delay";
    QTRY_VERIFY_WITH_TIMEOUT(strip->thumbnailsReady(), 20000);
    // The cursor is removed once every thumbnail is ready.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(strip->thumbnail(0).size(), QSize(128, 166));
}
