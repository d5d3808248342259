/*
 * Drives the sticky-note and watermark dialogs through the main window as a user would, with menu
 * actions, presses on the preview, typed page names and button clicks, then checks the page files
 * byte for byte. The StampDialogs fixture starts a project with a given number of pages, opens a
 * dialog and waits for its worker. Each test therefore follows the order open, place, then write,
 * and a write with no placement leaves the files as they were. Expected images are rebuilt
 * separately from the stored page with composeNote and composeWatermark, then compared after JPEG
 * encoding at quality 90. The prompter answers message boxes ahead of time and records each one,
 * so tests check both the boxes shown and that no others appeared.
 */
#include "annotate/StampPage.h"
#include "annotate/StampStyle.h"
#include "annotate/StampWidgets.h"
#include "annotate/StickyNote.h"
#include "annotate/TFAddSticky.h"
#include "annotate/TFWaterMark.h"
#include "edit/PageTransforms.h"
#include "platform/JpegCodec.h"
#include "platform/JpegEncoder.h"
#include "project/Workspace.h"
#include "shell/AppForms.h"
#include "shell/TFCorvidane.h"
#include "shell/ThumbStrip.h"
#include "support/PageJobGate.h"
#include "support/ScopedEnv.h"
#include "support/ScriptedPrompter.h"
#include "support/TestHome.h"
#include "support/WindowControls.h"
#include "support/WindowTest.h"
#include "support/WorkerLatch.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <gtest/gtest.h>

using namespace corvidane;
using namespace corvidane::test;

namespace {

// Fixture whose helpers hold the waits each step needs: the dialogs load pages and compose
// placements on a worker, so nothing may be asserted until isWorking is false or workDone has
// fired.
class StampDialogs : public WindowTest {
protected:
    // Pages are added before the window is shown, so the window starts with them. The default
    // width of 850 is estimated as 850 / 8.5 = 100 dpi, the level-one case where drags move the
    // stamp.
    TFCorvidane& start(int pages, QSize size = {850, 1100}) {
        home.addPages(pages, 1, size);
        return showWindow();
    }
    // These accessors dereference forms, so they are valid only while it holds the window; the
    // test that calls forms.reset() between rows calls start() again before using them.
    TFCorvidane& w() { return *forms->FCorvidane; }
    TFAddSticky& sticky() { return *forms->FAddSticky; }
    TFWaterMark& watermark() { return *forms->FWaterMark; }
    // Pages are numbered from 1 as in the names Page1, Page2; the strip's rows are numbered from
    // 0.
    void select(int page) { strip().selectRow(page - 1); }

    // Runs the event loop until the dialog's worker has nothing more to do:
    // the page or placement asked for last is shown.
    static bool waitForWork(StampDialog& dialog) {
        // Returns at once when idle, because a spy made after the last workDone would otherwise
        // wait out the full 60 seconds.
        if (!dialog.isWorking())
            return true;
        // The spy must exist before the wait; wait() runs the event loop, so results posted from
        // the worker are delivered meanwhile.
        QSignalSpy done(&dialog, &StampDialog::workDone);
        return done.wait(60000);
    }
    // Waits until the workers are idle: what the dialogs let go (a working
    // copy, a placement) is freed there.
    static void waitForWorkers() { QThreadPool::globalInstance()->waitForDone(); }
    // Opens a dialog by its menu item and waits for its page list and page.
    void open(const char* item, StampDialog& dialog) {
        w().action(item)->trigger();
        ASSERT_TRUE(dialog.isVisible());
        // The page list fills asynchronously; it must match the main window's page count before
        // the page is awaited, so no test sees a half-filled list.
        QTRY_COMPARE_WITH_TIMEOUT(dialog.ComboBox1->count(), w().pageCount(), 5000);
        ASSERT_TRUE(waitForWork(dialog));
    }
    // Presses the dialog's button and waits until the page it writes (if any)
    // has been written.
    void write(StampDialog& dialog) {
        // dxButton1 is the dialog's action button. With no placement it only closes the dialog,
        // and the tests that do this still expect waitForPageJob to succeed.
        button(dialog, "dxButton1")->click();
        ASSERT_TRUE(waitForPageJob(w()));
    }
    // A click on the preview once the page is there; waits for the placement.
    void click(StampDialog& dialog, QPoint at) {
        // Waits first so the press lands on a loaded preview; the load test shows that presses
        // made while a page loads place nothing.
        ASSERT_TRUE(waitForWork(dialog));
        QTest::mousePress(dialog.Image1, Qt::LeftButton, {}, at);
        QTest::mouseRelease(dialog.Image1, Qt::LeftButton, {}, at);
        // The press and release start a composition on the worker; waiting again makes
        // composedPage reflect this click.
        ASSERT_TRUE(waitForWork(dialog));
    }
    // Types `name` into the page field and confirms it with Enter (the page
    // loads on the worker).
    void typePage(StampDialog& dialog, const QString& name) {
        QLineEdit* field = dialog.ComboBox1->lineEdit();
        field->setFocus();
        // Selecting all first makes the typed name replace the current one instead of being
        // appended to it.
        field->selectAll();
        QTest::keyClicks(field, name);
        // Return commits the name. A name that is not a project page raises the ErrorBox before
        // this returns, which the refusal test relies on by counting boxes straight afterwards.
        QTest::keyClick(field, Qt::Key_Return);
    }
    // Snapshots every file in the work folder, hidden ones included, keyed by name. Comparing two
    // snapshots shows whether anything was written, added or left behind.
    QMap<QString, QByteArray> workFiles() {
        QMap<QString, QByteArray> files;
        for (const QString& name : QDir(home.work()).entryList(QDir::Files | QDir::Hidden))
            files[name] = readBytes(QDir(home.work()).filePath(name));
        return files;
    }
    // Rebuilds the note a dialog should compose: the stored page, the preview point mapped through
    // previewScale, and the level taken from the width's dpi estimate. An 850-wide page gives 100
    // dpi, which the click test expects to be level 1.
    QImage expectedNote(int page, QPoint at, const QStringList& lines, WindowsColour colour) {
        const QImage image = loadJpegFile(pageFile(page));
        return composeNote(image, at, previewScale(image.size()), lines, colour,
                           noteLevel(estimatedDpi(image.width())));
    }
    // Always uses the Click variant of the text bitmap at the page's level; the drag test builds
    // the Drag variant at level 1 itself.
    QImage expectedWatermark(int page, QPoint at, const WatermarkStyle& style) {
        const QImage image = loadJpegFile(pageFile(page));
        const int level = watermarkLevel(estimatedDpi(image.width()));
        return composeWatermark(
            image, watermarkBitmap(watermarkTextBitmap(style, level, Placement::Click), style), at,
            previewScale(image.size()), style);
    }
};

// Sorted so the result does not depend on child order; the expected labels in the tests are listed
// alphabetically to match.
QStringList labelsOf(const QWidget& dialog) {
    QStringList texts;
    for (const QLabel* label : dialog.findChildren<QLabel*>())
        texts << label->text();
    texts.sort();
    return texts;
}

// Each row is one dialog, reached by two menu items. Every item must open the same fixed-size,
// non-modal tool window owned by the main window, with the two centres no more than 6 pixels apart
// in Manhattan distance.
TEST_F(StampDialogs, BothAreToolWindowsOfTheMainWindowCentredOnItWithTheirControls) {
    start(2);
    struct Row {
        QStringList items; // the menu items that show it
        StampDialog* dialog;
        const char* title;
        QSize size;
        int help;
        const char* button;
        QStringList labels;
    };
    const Row rows[] = {
        {{"AddSticky", "AddStickyNote1"},
         &sticky(),
         "Add Sticky Note",
         {459, 299},
         26,
         "Stick Note on PDF",
         {"Select Page", "Select Sticky Note Color", "Ten (10) Lines Maximum"}},
        {{"AddWaterMark1", "AddWatermark2"},
         &watermark(),
         "Add Watermark",
         {462, 252},
         35,
         "Place WaterMark on PDF",
         {"Angle", "Font", "Font Color", "Select Page", "Size", "Watermark Position",
          "Watermark Text"}},
    };
    for (const Row& row : rows)
        for (const QString& item : row.items) {
            // open() also waits for the list and the page, so each item is checked on a loaded
            // dialog; Cancel at the end hides it, so the next item opens it afresh.
            open(qPrintable(item), *row.dialog);
            StampDialog& d = *row.dialog;
            EXPECT_EQ(d.windowTitle(), row.title);
            EXPECT_EQ(d.size(), row.size);
            EXPECT_EQ(d.minimumSize(), row.size);
            EXPECT_EQ(d.maximumSize(), row.size);
            EXPECT_EQ(d.property("helpContext").toInt(), row.help);
            EXPECT_EQ(d.parentWidget(), &w());
            EXPECT_EQ(d.windowType(), Qt::Tool);
            EXPECT_FALSE(d.isModal());
            EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
            // The offset is measured against the main window's frame, not its client area.
            const QPoint offset = d.geometry().center() - w().frameGeometry().center();
            EXPECT_LE(offset.manhattanLength(), 6) << qPrintable(item);
            EXPECT_EQ(labelsOf(d), row.labels);
            EXPECT_EQ(button(d, "dxButton1")->text(), row.button);
            EXPECT_EQ(button(d, "dxButton2")->text(), "Cancel");
            EXPECT_EQ(control<PagePreview>(d, "Image1")->size(), QSize(170, 216));
            EXPECT_EQ(control<PagePreview>(d, "Image1")->cursor().shape(), Qt::CrossCursor);
            EXPECT_TRUE(control<QComboBox>(d, "ComboBox1")->isEditable());
            // Both colour boxes offer sixteen entries; a colour outside them is shown as its hex
            // text, as the settings test checks.
            EXPECT_EQ(control<ColourComboBox>(d, "ColorComboBox1")->count(), 16);
            button(d, "dxButton2")->click();
            EXPECT_FALSE(d.isVisible());
        }
    // Controls that only one dialog has are checked after the loop.
    EXPECT_EQ(control<QPlainTextEdit>(sticky(), "Memo1")->size(), QSize(249, 169));
    EXPECT_TRUE(button(watermark(), "dxButton1")->isDefault());
    // The size ranges from 24 to 192 and the angle from 0 to 90; the settings test steps both.
    EXPECT_EQ(control<QSpinBox>(watermark(), "SpinEdit1")->minimum(), 24);
    EXPECT_EQ(control<QSpinBox>(watermark(), "SpinEdit1")->maximum(), 192);
    EXPECT_EQ(control<QSpinBox>(watermark(), "SpinEdit2")->minimum(), 0);
    EXPECT_EQ(control<QSpinBox>(watermark(), "SpinEdit2")->maximum(), 90);
    QComboBox* positions = control<QComboBox>(watermark(), "ComboBox2");
    ASSERT_EQ(positions->count(), 3);
    EXPECT_EQ(positions->itemText(0), "Angled Down");
    EXPECT_EQ(positions->itemText(1), "Angled Up");
    EXPECT_EQ(positions->itemText(2), "Horizontal");
    QComboBox* texts = control<QComboBox>(watermark(), "ComboBox3");
    QStringList items;
    for (int i = 0; i < texts->count(); ++i)
        items << texts->itemText(i);
    EXPECT_EQ(items, (QStringList{"Confidential", "Copy", "Do Not Copy", "Draft", "Preliminary",
                                  "Restricted"}));
    EXPECT_TRUE(texts->isEditable());
    // The system's typefaces, fontconfig's families.
    QComboBox* fonts = control<QComboBox>(watermark(), "FontComboBox1");
    // Only one common family is required, since the full list depends on the machine.
    EXPECT_GE(fonts->findText("DejaVu Sans"), 0);
}

// With no pages, each menu item first raises a warning. Ok closes the dialog; Cancel leaves it
// open with an empty page list.
TEST_F(StampDialogs, WithoutPagesTheWarningOkClosesAndCancelLeavesAnEmptyList) {
    start(0);
    struct Row {
        const char* item;
        StampDialog* dialog;
        const char* name;
        const char* caption;
    };
    const Row rows[] = {{"AddSticky", &sticky(), "StickyWarn", "Add Sticky Notes"},
                        {"AddWaterMark1", &watermark(), "WaterMarkWarn", "Add WaterMark"}};
    for (const Row& row : rows) {
        // The answer is queued before the trigger so the box finds it when it appears.
        prompter.answer(Answer::Ok);
        w().action(row.item)->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(row.dialog->isVisible(), false, 5000);
        ASSERT_EQ(prompter.boxes.size(), 1);
        const Box box = prompter.boxes.takeFirst();
        EXPECT_EQ(box.name, row.name);
        EXPECT_EQ(box.caption, row.caption);
        EXPECT_EQ(box.text, "You Have Not Scanned Any Forms Yet!");
        EXPECT_EQ(box.icon, BoxIcon::Warning);
        EXPECT_EQ(box.buttons, (QList<Answer>{Answer::Ok, Answer::Cancel}));

        prompter.answer(Answer::Cancel);
        w().action(row.item)->trigger();
        // Waits for the second box, then clears it, so the check at the end covers only what
        // follows.
        QTRY_COMPARE_WITH_TIMEOUT(prompter.boxes.size(), 1, 5000);
        prompter.boxes.clear();
        // qWait(0) lets posted events run, so the visibility check sees the dialog's state after
        // Cancel.
        QTest::qWait(0);
        EXPECT_TRUE(row.dialog->isVisible());
        EXPECT_EQ(row.dialog->ComboBox1->count(), 0);
        // Clicks on the empty preview do nothing; the button only closes.
        click(*row.dialog, {50, 50});
        EXPECT_TRUE(row.dialog->composedPage().isNull());
        write(*row.dialog);
        EXPECT_FALSE(row.dialog->isVisible());
    }
    // Neither run created a page file.
    EXPECT_TRUE(workFiles().isEmpty());
    EXPECT_TRUE(prompter.boxes.isEmpty());
}

TEST_F(StampDialogs, AClickPlacesTheNoteAndStickWritesItToThatPageAtQualityNinety) {
    start(3);
    // Selecting Page2 in the strip before opening makes it the dialog's starting page; the note is
    // written to that page only.
    select(2);
    open("AddStickyNote1", sticky());
    EXPECT_EQ(sticky().ComboBox1->currentText(), "Page2");
    EXPECT_EQ(sticky().loadedPageName(), "Page2");
    EXPECT_DOUBLE_EQ(w().EstimatedDpi, 100.0);
    QStringList items;
    for (int i = 0; i < sticky().ComboBox1->count(); ++i)
        items << sticky().ComboBox1->itemText(i);
    EXPECT_EQ(items, (QStringList{"Page1", "Page2", "Page3"}));
    const auto before = workFiles();

    // Two typed lines separated by Return become the two lines of the note.
    QTest::keyClicks(sticky().Memo1, "Call Bob");
    QTest::keyClick(sticky().Memo1, Qt::Key_Return);
    QTest::keyClicks(sticky().Memo1, "at noon");
    sticky().ColorComboBox1->setCurrentIndex(sticky().ColorComboBox1->findText("Aqua"));
    // setCurrentIndex does not emit activated, so the test emits it as a user's pick would; the
    // colour setting is updated on that signal.
    emit sticky().ColorComboBox1->activated(sticky().ColorComboBox1->currentIndex());
    // The Aqua entry is stored as 0xFFFF00, and the expected note is built with the same value.
    EXPECT_EQ(w().settings().stickyColor, 0xFFFF00);
    click(sticky(), {20, 30});
    const QImage expected = expectedNote(2, {20, 30}, {"Call Bob", "at noon"}, 0xFFFF00);
    EXPECT_EQ(sticky().composedPage().image, expected);
    // Level 1 for the 100 dpi page.
    EXPECT_EQ(sticky().noteLevelOfLastClick(), 1);
    // Composing changes nothing in the work folder; only the button writes.
    EXPECT_EQ(workFiles(), before); // nothing written until the button

    write(sticky());
    EXPECT_FALSE(sticky().isVisible());
    // The written page must equal the expected image encoded optimized at quality 90, byte for
    // byte, so any change to the encoding fails here.
    EXPECT_EQ(readBytes(pageFile(2)), encodeJpegOptimized(expected, 90));
    EXPECT_EQ(readBytes(pageFile(1)), before["Page1.jpg"]);
    EXPECT_EQ(readBytes(pageFile(3)), before["Page3.jpg"]);
    // No extra files: only Page1 to Page3.
    EXPECT_EQ(workFiles().size(), 3);
    EXPECT_TRUE(sticky().Memo1->toPlainText().isEmpty());
    // The strip was refreshed and the stamped page is still the one chosen.
    EXPECT_EQ(w().selectedFile(), pageFile(2));
    EXPECT_FALSE(w().isProjectBusy());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(prompter.boxes.isEmpty());

    // The next showing starts without a placement: the button writes nothing.
    const auto after = workFiles();
    select(3);
    open("AddSticky", sticky());
    EXPECT_TRUE(sticky().composedPage().isNull());
    write(sticky());
    EXPECT_FALSE(sticky().isVisible());
    EXPECT_EQ(workFiles(), after);
}

// Three clicks each compose a placement. Only the one at the last point, (30,180), reaches the
// file, so earlier placements are replaced, not stacked.
TEST_F(StampDialogs, OnlyTheLastOfThreePlacementsReachesThePage) {
    start(2);
    // wmLastUsed fills the text box when the dialog opens.
    w().settings().wmLastUsed = "Draft";
    select(1);
    open("AddWaterMark1", watermark());
    for (const QPoint at : {QPoint(10, 40), QPoint(60, 100), QPoint(30, 180)})
        click(watermark(), at);
    // The style is read after the clicks, so the expectation uses exactly the style the dialog
    // composed with.
    WatermarkStyle style = watermark().style();
    EXPECT_EQ(style.text, "Draft");
    EXPECT_EQ(style.colour, 255);
    EXPECT_EQ(style.points, 56);
    const QImage expected = expectedWatermark(1, {30, 180}, style);
    EXPECT_EQ(watermark().composedPage().image, expected);
    write(watermark());
    EXPECT_FALSE(watermark().isVisible());
    EXPECT_EQ(readBytes(pageFile(1)), encodeJpegOptimized(expected, 90));
}

// Every name in the loop is refused: paths that lead out of the work folder, Page0 and Page999
// outside 1 to 3, and Page01, which exists as a file but is not a project page name.
TEST_F(StampDialogs, TypedNamesThatAreNoProjectPagesAreRefusedAndTouchNoFile) {
    start(3);
    // Decoy files beside the project and inside the work folder, so a refusal cannot rest on the
    // file being missing.
    writeBytes(home.file("x.jpg"), testJpeg({40, 52}, 9));
    writeBytes(QDir(home.work()).filePath("Page01.jpg"), testJpeg({40, 52}, 9));
    select(1);
    open("AddSticky", sticky());
    click(sticky(), {10, 10});
    // The preview and files as they are before the loop; every refusal must leave them unchanged.
    const QImage shown = sticky().Image1->shown();
    const auto before = workFiles();
    for (const QString& name : {QString("..\\..\\x"), home.file("x"), QString("Page0"),
                                QString("Page999"), QString("Page01"), QString("../x")}) {
        prompter.answer(Answer::Ok);
        typePage(sticky(), name);
        ASSERT_EQ(prompter.boxes.size(), 1) << qPrintable(name);
        const Box box = prompter.boxes.takeFirst();
        EXPECT_EQ(box.name, "ErrorBox");
        // The message quotes the typed text exactly and names the valid range, Page1 to Page3.
        EXPECT_EQ(box.text, "\"" + name +
                                "\" is not a page of this project: its pages are "
                                "Page1 to Page3.")
            << qPrintable(box.text);
        EXPECT_EQ(sticky().loadedPageName(), "Page1");
        EXPECT_EQ(sticky().Image1->shown(), shown);
        EXPECT_TRUE(sticky().isVisible());
    }
    // Enter loaded the typed page; it did not press a button.
    typePage(sticky(), "Page3");
    ASSERT_TRUE(waitForWork(sticky()));
    EXPECT_TRUE(sticky().isVisible());
    EXPECT_EQ(sticky().loadedPageName(), "Page3");
    // The placement on Page1 went with it.
    EXPECT_TRUE(sticky().composedPage().isNull());
    write(sticky());
    EXPECT_EQ(workFiles(), before);
    EXPECT_TRUE(prompter.boxes.isEmpty());
}

// Both dialogs are open at once on different pages; each keeps its working copy in its own folder
// outside the project home.
TEST_F(StampDialogs, BothDialogsOpenAtOnceEachWriteTheirOwnPage) {
    start(3);
    w().settings().wmLastUsed = "Copy";
    select(1);
    open("AddSticky", sticky());
    select(2);
    open("AddWaterMark1", watermark());
    ASSERT_TRUE(sticky().isVisible());
    EXPECT_EQ(sticky().loadedPageName(), "Page1");
    EXPECT_EQ(watermark().loadedPageName(), "Page2");
    EXPECT_NE(QFileInfo(sticky().workingCopyFile()).absolutePath(),
              QFileInfo(watermark().workingCopyFile()).absolutePath());
    for (const StampDialog* d :
         {static_cast<StampDialog*>(&sticky()), static_cast<StampDialog*>(&watermark())}) {
        EXPECT_FALSE(d->workingCopyFile().startsWith(home.path()));
        EXPECT_TRUE(QFileInfo(d->workingCopyFile()).isFile());
    }
    // Page3 is in neither dialog and must come out unchanged.
    const QByteArray page3 = readBytes(pageFile(3));

    QTest::keyClicks(sticky().Memo1, "note");
    click(sticky(), {30, 40});
    click(watermark(), {20, 100});
    const QImage note = expectedNote(1, {30, 40}, {"note"}, 65535);
    const QImage mark = expectedWatermark(2, {20, 100}, watermark().style());
    const QString stickyCopy = sticky().workingCopyFile();
    // Writing the note closes the sticky dialog. Its working-copy folder is removed on a worker,
    // so the test waits for the pool before checking that it is gone.
    write(sticky());
    waitForWorkers();
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(stickyCopy).absolutePath()));
    // Once the note is written and the strip rebuilt: the watermark dialog
    // finds Page2 as it loaded it and writes it.
    write(watermark());
    EXPECT_FALSE(watermark().isVisible());
    // Each page holds only its own stamp.
    EXPECT_EQ(readBytes(pageFile(1)), encodeJpegOptimized(note, 90));
    EXPECT_EQ(readBytes(pageFile(2)), encodeJpegOptimized(mark, 90));
    EXPECT_EQ(readBytes(pageFile(3)), page3);
    EXPECT_TRUE(prompter.boxes.isEmpty());
}

// Deleting Page3's file and refreshing the strip makes the dialog drop that page: the list shrinks
// to two, the placement and preview are cleared, and a box says why.
TEST_F(StampDialogs, APageGoneFromTheProjectDropsThePlacementAndSaysSo) {
    start(3);
    select(3);
    open("AddSticky", sticky());
    click(sticky(), {20, 20});
    ASSERT_FALSE(sticky().composedPage().isNull());
    QFile::remove(pageFile(3));
    prompter.answer(Answer::Ok);
    w().RefreshStrip();
    // The box comes after the refresh, asynchronously, hence the timed wait.
    QTRY_COMPARE_WITH_TIMEOUT(prompter.boxes.size(), 1, 5000);
    EXPECT_EQ(prompter.boxes[0].text,
              "Page3 is no longer a page of the project, so the note was dropped. Pick a page "
              "again.");
    EXPECT_EQ(sticky().ComboBox1->count(), 2);
    EXPECT_TRUE(sticky().composedPage().isNull());
    EXPECT_TRUE(sticky().Image1->shown().isNull());
    const auto before = workFiles();
    write(sticky());
    EXPECT_EQ(workFiles(), before);
    EXPECT_FALSE(sticky().isVisible());
}

// Two routes are tested. A rotation from the main window is seen at once and reloads the page; a
// file rewritten outside the program is caught only when the page is written.
TEST_F(StampDialogs, APageChangedInTheMainWindowIsLoadedAgainAndThePlacementDropped) {
    start(3);
    w().settings().wmLastUsed = "Draft";
    select(2);
    open("AddWaterMark1", watermark());
    click(watermark(), {20, 60});
    // Page 2 turned from the main window while the dialog is open.
    select(2);
    prompter.answer(Answer::Ok);
    // RotateCCW2 rewrites Page2 from the main window; the dialog reloads it and drops its
    // placement.
    w().action("RotateCCW2")->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(prompter.boxes.size(), 1, 5000);
    EXPECT_EQ(prompter.boxes[0].text, "Page2 was changed in the main window and has been loaded "
                                      "again; place the watermark again.");
    EXPECT_TRUE(watermark().composedPage().isNull());
    EXPECT_EQ(watermark().loadedPageName(), "Page2");
    const QByteArray turned = readBytes(pageFile(2));
    // With no placement left, the button writes nothing, and the rotated file stays as it is.
    write(watermark());
    EXPECT_EQ(readBytes(pageFile(2)), turned);

    // A change behind the strip's back is found when the page is written.
    select(2);
    open("AddWaterMark1", watermark());
    click(watermark(), {20, 60});
    // The replacement has the size the page already had, so only its content differs from what the
    // dialog loaded.
    writeBytes(pageFile(2), testJpeg({850, 1100}, 42));
    const QByteArray replaced = readBytes(pageFile(2));
    prompter.answer(Answer::Ok);
    write(watermark());
    // The box from the first half is still recorded, so this one is the second.
    ASSERT_EQ(prompter.boxes.size(), 2);
    EXPECT_EQ(prompter.boxes[1].name, "ErrorBox");
    EXPECT_TRUE(prompter.boxes[1].text.startsWith("Page2 was changed since it was loaded here"));
    EXPECT_EQ(readBytes(pageFile(2)), replaced);
    // The refused write keeps the dialog open and clears the placement; the page on disk stays as
    // replaced.
    EXPECT_TRUE(watermark().isVisible());
    EXPECT_TRUE(watermark().composedPage().isNull());
    // Placed again on the page as it is now, it is written.
    click(watermark(), {20, 60});
    const QImage expected = expectedWatermark(2, {20, 60}, watermark().style());
    write(watermark());
    EXPECT_EQ(readBytes(pageFile(2)), encodeJpegOptimized(expected, 90));
}

// While a page command holds the project, the button writes nothing, shows kProjectBusyText on the
// status line and leaves the dialog open with its placement.
TEST_F(StampDialogs, WritingWaitsWhileTheProjectIsBusy) {
    start(2);
    select(1);
    open("AddSticky", sticky());
    click(sticky(), {20, 20});
    const QByteArray before = readBytes(pageFile(1));
    {
        // The hold lasts until the end of this block; leaving the block frees the project.
        const ProjectBusy::Hold busy = w().projectBusy().hold(Activity::PageCommand);
        write(sticky());
        EXPECT_EQ(w().status(), kProjectBusyText);
        EXPECT_EQ(readBytes(pageFile(1)), before);
        EXPECT_TRUE(sticky().isVisible());
    }
    // The placement is still there once the project is free.
    bool wasBusy = false;
    // Connected before the second write: that write takes the project as a PageCommand activity,
    // which sets the flag.
    QObject::connect(&w().projectBusy(), &ProjectBusy::activityChanged, &sticky(),
                     [&](Activity now) { wasBusy = wasBusy || now == Activity::PageCommand; });
    write(sticky());
    EXPECT_TRUE(wasBusy);
    EXPECT_NE(readBytes(pageFile(1)), before);
    EXPECT_FALSE(sticky().isVisible());
    EXPECT_FALSE(w().isProjectBusy());
}

TEST_F(StampDialogs, TheTenLineRuleDeletesWhatFollowsTheTenthLineWithOneMessage) {
    start(1);
    open("AddSticky", sticky());
    QPlainTextEdit* memo = sticky().Memo1;
    memo->setFocus();
    // Return comes only between lines, so after ten lines there is no trailing break and no box
    // yet.
    for (int i = 1; i <= 10; ++i) {
        QTest::keyClicks(memo, QString("line %1").arg(i));
        if (i < 10)
            QTest::keyClick(memo, Qt::Key_Return);
    }
    EXPECT_TRUE(prompter.boxes.isEmpty());
    prompter.answer(Answer::Ok);
    QTest::keyClick(memo, Qt::Key_Return);
    ASSERT_EQ(prompter.boxes.size(), 1);
    EXPECT_EQ(prompter.boxes[0].text, "TooMany Lines! Sorry, You Can Only Have Ten.");
    EXPECT_EQ(memo->document()->blockCount(), 10);
    EXPECT_TRUE(memo->toPlainText().endsWith("line 10"));
    // A paste of many lines: one message, the first ten lines kept.
    memo->clear();
    prompter.boxes.clear();
    prompter.answer(Answer::Ok);
    QStringList many;
    for (int i = 1; i <= 15; ++i)
        many << QString::number(i);
    // All fifteen lines arrive in one insertion, and only one box is expected for it.
    memo->insertPlainText(many.join('\n'));
    EXPECT_EQ(prompter.boxes.size(), 1);
    EXPECT_EQ(memo->toPlainText(), many.mid(0, 10).join('\n'));
    // Closing empties the text.
    button(sticky(), "dxButton2")->click();
    // Cancel clears the memo.
    EXPECT_TRUE(memo->toPlainText().isEmpty());
}

// Runs once at 850 by 1100 (100 dpi, level 1) and once at 2550 by 3300 (2550 / 8.5 = 300 dpi).
// Only the first lets a drag move the stamp; the second keeps it at the press point.
TEST_F(StampDialogs, DraggingMovesTheStampOnlyOnLevelOnePages) {
    struct Row {
        QSize page;
        bool moves;
    };
    for (const Row row : {Row{{850, 1100}, true}, Row{{2550, 3300}, false}}) {
        // Each row starts from a fresh window built with its own page size.
        forms.reset();
        start(1, row.page);
        if (row.page.width() > 2500) {
            // 300 dpi: no rescan message below 324.
        }
        open("AddSticky", sticky());
        QTest::keyClicks(sticky().Memo1, "drag");
        // Press, then move without releasing: the move is composed while the button is still down.
        QTest::mousePress(sticky().Image1, Qt::LeftButton, {}, {20, 30});
        QTest::mouseMove(sticky().Image1, {40, 60});
        ASSERT_TRUE(waitForWork(sticky()));
        const QImage page = loadJpegFile(pageFile(1));
        const PreviewScale scale = previewScale(page.size());
        const int level = noteLevel(estimatedDpi(page.width()));
        // At level one the note follows the move to (40,60) at level 1; otherwise it stays at the
        // press point (20,30) with the page's own level.
        const QImage expected = row.moves
                                    ? composeNote(page, {40, 60}, scale, {"drag"}, 65535, 1)
                                    : composeNote(page, {20, 30}, scale, {"drag"}, 65535, level);
        EXPECT_EQ(sticky().composedPage().image, expected) << row.page.width();
        QTest::mouseRelease(sticky().Image1, Qt::LeftButton, {}, {40, 60});
        // After the release moves place nothing.
        QTest::mouseMove(sticky().Image1, {80, 90});
        // A move after the release starts no new work.
        EXPECT_FALSE(sticky().isWorking());
        EXPECT_EQ(sticky().composedPage().image, expected);
        button(sticky(), "dxButton2")->click();

        // The watermark: the drag variant sets the text in by five pixels.
        w().settings().wmLastUsed = "Draft";
        open("AddWaterMark1", watermark());
        QTest::mousePress(watermark().Image1, Qt::LeftButton, {}, {20, 30});
        QTest::mouseMove(watermark().Image1, {40, 60});
        ASSERT_TRUE(waitForWork(watermark()));
        const WatermarkStyle style = watermark().style();
        // At level one the watermark uses the Drag text variant at level 1; otherwise it uses the
        // Click variant at the page's level, at the press point.
        const int wmLevel = watermarkLevel(estimatedDpi(page.width()));
        const QImage mark =
            row.moves
                ? composeWatermark(
                      page, watermarkBitmap(watermarkTextBitmap(style, 1, Placement::Drag), style),
                      {40, 60}, scale, style)
                : composeWatermark(
                      page,
                      watermarkBitmap(watermarkTextBitmap(style, wmLevel, Placement::Click), style),
                      {20, 30}, scale, style);
        EXPECT_EQ(watermark().composedPage().image, mark) << row.page.width();
        QTest::mouseRelease(watermark().Image1, Qt::LeftButton, {}, {40, 60});
        button(watermark(), "dxButton2")->click();
    }
    EXPECT_TRUE(prompter.boxes.isEmpty());
}

// 2800 / 8.5 ≈ 329.4 dpi, above the 324 limit named in the drag test, so opening shows the rescan
// box and still loads the page, at resolution level 3.
TEST_F(StampDialogs, ALargePageShowsTheRescanMessageAndLoadsAllTheSame) {
    start(1, {2800, 3600});
    prompter.answer(Answer::Ok);
    open("AddWaterMark1", watermark());
    QTRY_COMPARE_WITH_TIMEOUT(prompter.boxes.size(), 1, 5000);
    EXPECT_EQ(prompter.boxes[0].text, "For best results, please rescan at 300 dpi or less!");
    EXPECT_EQ(watermark().loadedPageName(), "Page1");
    EXPECT_EQ(watermark().resolutionLevel(), 3);
    EXPECT_NEAR(w().EstimatedDpi, 2800 / 8.5, 1e-9);
}

// Each stored watermark setting goes into its control when the dialog opens, and each control
// change is written back at once, not on closing.
TEST_F(StampDialogs, WatermarkSettingsGoIntoTheControlsAndEveryChangeIsKept) {
    start(1);
    Settings& s = w().settings();
    // The settings test expects 0x800000 to show as Navy in the colour box.
    s.wmColor = 0x800000;
    s.wmFont = "Microsoft Sans Serif";
    s.wmAngle = "Angled Up";
    s.wmLastUsed = "Preliminary";
    s.wmSize = 72;
    s.wmDegrees = 20;
    open("AddWaterMark1", watermark());
    TFWaterMark& d = watermark();
    EXPECT_EQ(d.ColorComboBox1->currentText(), "Navy");
    EXPECT_EQ(d.FontComboBox1->currentText(), "Microsoft Sans Serif");
    EXPECT_EQ(d.ComboBox2->currentText(), "Angled Up");
    EXPECT_EQ(d.ComboBox3->currentText(), "Preliminary");
    EXPECT_EQ(d.SpinEdit1->value(), 72);
    EXPECT_EQ(d.SpinEdit2->value(), 20);
    // The angle box is enabled for the Angled Up position.
    EXPECT_TRUE(d.SpinEdit2->isEnabled());
    // Showing changed nothing.
    EXPECT_EQ(s.wmFont, "Microsoft Sans Serif");

    // Each step is written back straight away: 72 becomes 73, and 20 becomes 19.
    d.SpinEdit1->stepUp();
    EXPECT_EQ(s.wmSize, 73);
    d.SpinEdit2->stepDown();
    EXPECT_EQ(s.wmDegrees, 19);
    // Text that is not in the list is still stored as the last used text.
    d.ComboBox3->setEditText("Top Secret");
    EXPECT_EQ(s.wmLastUsed, "Top Secret");
    d.ColorComboBox1->setCurrentIndex(d.ColorComboBox1->findText("Lime"));
    emit d.ColorComboBox1->activated(d.ColorComboBox1->currentIndex());
    EXPECT_EQ(s.wmColor, 0x00FF00);
    d.FontComboBox1->setCurrentIndex(d.FontComboBox1->findText("DejaVu Serif"));
    emit d.FontComboBox1->textActivated("DejaVu Serif");
    EXPECT_EQ(s.wmFont, "DejaVu Serif");
    d.ComboBox2->setCurrentIndex(d.ComboBox2->findText("Horizontal"));
    EXPECT_EQ(s.wmAngle, "Horizontal");
    // Horizontal disables the angle but keeps its value, 19.
    EXPECT_FALSE(d.SpinEdit2->isEnabled());
    EXPECT_EQ(d.SpinEdit2->value(), 19); // the angle keeps its value
    // Any other position text is drawn horizontally and the box says so.
    d.ComboBox2->setEditText("sideways");
    // Free text enables the angle until the next placement; the click then sets both the box and
    // the setting to Horizontal and disables the angle again.
    EXPECT_TRUE(d.SpinEdit2->isEnabled());
    click(d, {20, 100});
    EXPECT_EQ(d.ComboBox2->currentText(), "Horizontal");
    EXPECT_EQ(s.wmAngle, "Horizontal");
    EXPECT_FALSE(d.SpinEdit2->isEnabled());

    // Cancel rolls nothing back: the changed settings stay.
    button(d, "dxButton2")->click();
    EXPECT_EQ(s.wmSize, 73);
    EXPECT_EQ(s.wmLastUsed, "Top Secret");
    EXPECT_EQ(s.wmColor, 0x00FF00);
    // A colour outside the sixteen is kept as it is.
    s.stickyColor = 0x123456;
    open("AddSticky", sticky());
    EXPECT_EQ(sticky().ColorComboBox1->colour(), 0x123456);
    EXPECT_EQ(sticky().ColorComboBox1->currentText(), "0x123456");
    button(sticky(), "dxButton2")->click();
    EXPECT_EQ(s.stickyColor, 0x123456);
}

// The box keeps the missing name as it was stored, and the status line names the family used
// instead, which the test finds through stampFont and QFontInfo.
TEST_F(StampDialogs, ARememberedFontThatIsNotInstalledIsNamedOnTheStatusLine) {
    start(1);
    w().settings().wmFont = "No Such Face";
    open("AddWaterMark1", watermark());
    EXPECT_EQ(watermark().FontComboBox1->currentText(), "No Such Face");
    EXPECT_EQ(w().status(), "The font No Such Face is not installed; " +
                                QFontInfo(stampFont("No Such Face", 12, false)).family() +
                                " is used.");
    button(watermark(), "dxButton2")->click();
}

// Each dialog makes a folder named corvidane-sticky-... (for the sticky dialog) to hold its
// working copy. Cancel removes it on a worker; destroying the windows removes an open dialog's
// folder before forms.reset() returns.
TEST_F(StampDialogs, TheWorkingCopiesGoWhenTheDialogsCloseAndWhenTheProgramEnds) {
    start(2);
    select(1);
    open("AddSticky", sticky());
    const QString folder = QFileInfo(sticky().workingCopyFile()).absolutePath();
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_TRUE(QFileInfo(folder).fileName().startsWith("corvidane-sticky-"));
    button(sticky(), "dxButton2")->click();
    waitForWorkers();
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(sticky().workingCopyFile().isEmpty());

    open("AddWaterMark1", watermark());
    // This local named open hides the fixture's open() for the rest of the test.
    const QString open = QFileInfo(watermark().workingCopyFile()).absolutePath();
    EXPECT_TRUE(QFileInfo(open).isDir());
    forms.reset();
    EXPECT_FALSE(QFileInfo::exists(open));
    // Nothing of them beside the program.
    EXPECT_EQ(QDir(home.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

// The gate stops the page job on the worker before it writes, so the test can inspect the dialog
// and the window while the job is still running.
TEST_F(StampDialogs, ThePageIsWrittenOnAWorkerWhileTheWindowAnswers) {
    start(2);
    w().settings().wmLastUsed = "Draft";
    select(2);
    open("AddWaterMark1", watermark());
    click(watermark(), {20, 60});
    const QImage expected = expectedWatermark(2, {20, 60}, watermark().style());
    const QByteArray before = readBytes(pageFile(2));
    PageJobGate gate(w(), 1);
    button(watermark(), "dxButton1")->click();
    ASSERT_TRUE(gate.reached());
    // The dialog stays, taking no input, until the page is written.
    EXPECT_TRUE(watermark().isVisible());
    EXPECT_FALSE(watermark().isEnabled());
    EXPECT_TRUE(w().isProjectBusy());
    EXPECT_EQ(readBytes(pageFile(2)), before);
    bool posted = false;
    // A zero-delay timer that fires shows that the main event loop still runs while the job is
    // held.
    QTimer::singleShot(0, [&] { posted = true; });
    QTRY_VERIFY(posted);
    // Page commands such as Mirror1 are disabled while the project is busy.
    EXPECT_FALSE(w().action("Mirror1")->isEnabled());

    // Once released, the job writes the page; the dialog hides and is enabled again, and Page2
    // stays selected.
    gate.release();
    ASSERT_TRUE(waitForPageJob(w()));
    EXPECT_FALSE(watermark().isVisible());
    EXPECT_TRUE(watermark().isEnabled());
    EXPECT_EQ(readBytes(pageFile(2)), encodeJpegOptimized(expected, 90));
    EXPECT_FALSE(w().isProjectBusy());
    EXPECT_EQ(w().selectedFile(), pageFile(2));
    EXPECT_TRUE(prompter.boxes.isEmpty());
}

TEST_F(StampDialogs, APageLoadsOnTheWorkerWhileTheDialogAnswersAndWaitsForIt) {
    start(2);
    select(2);
    // The latch holds the first page load on the worker; meanwhile the dialog shows and names
    // Page2, but has no loaded page or preview.
    WorkerLatch latch;
    watermark().setWorkGate(latch.gate());
    w().action("AddWaterMark1")->trigger();
    ASSERT_TRUE(latch.reached());
    bool posted = false;
    QTimer::singleShot(0, [&] { posted = true; });
    QTRY_VERIFY(posted);
    TFWaterMark& d = watermark();
    EXPECT_TRUE(d.isVisible());
    EXPECT_TRUE(d.isWorking());
    EXPECT_EQ(d.ComboBox1->currentText(), "Page2");
    EXPECT_TRUE(d.loadedPageName().isEmpty());
    EXPECT_TRUE(d.Image1->shown().isNull());
    // What needs the page waits for it; the rest of the dialog answers.
    EXPECT_FALSE(d.Image1->isEnabled());
    EXPECT_FALSE(d.dxButton1->isEnabled());
    EXPECT_TRUE(d.ComboBox1->isEnabled());
    EXPECT_TRUE(d.ComboBox3->isEnabled());
    EXPECT_TRUE(d.dxButton2->isEnabled());
    // A press and a button click made during the load are ignored: the dialog stays open, and
    // after the load there is no placement.
    emit d.Image1->pressed({20, 60});
    d.dxButton1->click();
    EXPECT_TRUE(d.isVisible());

    latch.release();
    ASSERT_TRUE(waitForWork(d));
    EXPECT_EQ(d.loadedPageName(), "Page2");
    EXPECT_TRUE(d.Image1->isEnabled());
    EXPECT_TRUE(d.dxButton1->isEnabled());
    // The preview is the stored page passed through PagePreview::fitted; an 850-wide page gives
    // level 1.
    EXPECT_EQ(d.Image1->shown(), PagePreview::fitted(loadJpegFile(pageFile(2))));
    EXPECT_EQ(d.resolutionLevel(), 1);
    EXPECT_TRUE(d.composedPage().isNull()); // the press while it loaded placed nothing
    EXPECT_TRUE(prompter.boxes.isEmpty());
}

// The button is pressed while the latch holds the composition. No page job starts then, but once
// composing ends the page is written and the dialog closes.
TEST_F(StampDialogs, TheButtonPressedWhileThePlacementIsComposedWritesIt) {
    start(2);
    w().settings().wmLastUsed = "Draft";
    select(1);
    open("AddWaterMark1", watermark());
    const QImage expected = expectedWatermark(1, {20, 60}, watermark().style());
    const QByteArray before = readBytes(pageFile(1));
    WorkerLatch latch;
    watermark().setWorkGate(latch.gate());
    // The preview's signals are emitted directly rather than through mouse events; the latch
    // catches the composition they start.
    emit watermark().Image1->pressed({20, 60});
    emit watermark().Image1->released();
    ASSERT_TRUE(latch.reached());
    watermark().dxButton1->click();
    EXPECT_TRUE(watermark().isVisible());
    EXPECT_FALSE(PageJob::of(w()).running());
    EXPECT_EQ(readBytes(pageFile(1)), before);

    latch.release();
    ASSERT_TRUE(waitForWork(watermark()));
    ASSERT_TRUE(waitForPageJob(w()));
    EXPECT_FALSE(watermark().isVisible());
    EXPECT_EQ(readBytes(pageFile(1)), encodeJpegOptimized(expected, 90));
    EXPECT_TRUE(prompter.boxes.isEmpty());
}

// Loads and placements requested behind a held one: only the newest is shown. Page2's load ends
// after Page3 was requested, so pageShown fires only for Page3.
TEST_F(StampDialogs, ALoadOrPlacementOvertakenByANewerOneIsNeverShown) {
    start(3);
    select(1);
    open("AddSticky", sticky());
    QStringList shown;
    QObject::connect(&sticky(), &StampDialog::pageShown, &sticky(),
                     [&](const QString& name) { shown << name; });
    {
        WorkerLatch latch;
        sticky().setWorkGate(latch.gate());
        typePage(sticky(), "Page2");
        ASSERT_TRUE(latch.reached());
        typePage(sticky(), "Page3"); // waits behind Page2
        latch.release();
        ASSERT_TRUE(waitForWork(sticky()));
    }
    // Page2 never reaches pageShown.
    EXPECT_EQ(shown, QStringList{"Page3"});
    EXPECT_EQ(sticky().loadedPageName(), "Page3");
    EXPECT_EQ(sticky().Image1->shown(), PagePreview::fitted(loadJpegFile(pageFile(3))));

    // A drag: of the placements asked for while one is composed, only the
    // last is shown.
    QTest::keyClicks(sticky().Memo1, "drag");
    WorkerLatch latch;
    sticky().setWorkGate(latch.gate());
    QTest::mousePress(sticky().Image1, Qt::LeftButton, {}, {20, 30});
    ASSERT_TRUE(latch.reached());
    // Two moves are queued while the press's composition is held; once it is released, the
    // composed page and the preview are those for (40,60).
    QTest::mouseMove(sticky().Image1, {30, 40});
    QTest::mouseMove(sticky().Image1, {40, 60});
    latch.release();
    ASSERT_TRUE(waitForWork(sticky()));
    QTest::mouseRelease(sticky().Image1, Qt::LeftButton, {}, {40, 60});
    const QImage page = loadJpegFile(pageFile(3));
    const QImage expected =
        composeNote(page, {40, 60}, previewScale(page.size()), {"drag"}, 65535, 1);
    EXPECT_EQ(sticky().composedPage().image, expected);
    EXPECT_EQ(sticky().Image1->shown(), PagePreview::fitted(expected));
    EXPECT_TRUE(prompter.boxes.isEmpty());
}

// TMPDIR points at a folder in the test home, so working copies made during a held load can be
// found. Both Cancel and destroying the window must leave that folder empty once the workers
// finish.
TEST_F(StampDialogs, ClosingOrDestroyingTheDialogWhileAPageLoadsLeavesNothingBehind) {
    start(2);
    const QString temp = home.file("temp");
    ASSERT_TRUE(QDir().mkpath(temp));
    const ScopedEnv tmp("TMPDIR", QFile::encodeName(temp));
    // Lists every entry, hidden files and folders included, except . and ..
    const auto leftovers = [&] {
        return QDir(temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    };
    select(1);
    {
        WorkerLatch latch;
        watermark().setWorkGate(latch.gate());
        w().action("AddWaterMark1")->trigger();
        ASSERT_TRUE(latch.reached());
        // Cancel while the load is held: the dialog hides at once, and the finished load must not
        // bring back a page, a working copy or a preview.
        button(watermark(), "dxButton2")->click();
        EXPECT_FALSE(watermark().isVisible());
        latch.release();
        ASSERT_TRUE(waitForWork(watermark()));
    }
    EXPECT_TRUE(watermark().loadedPageName().isEmpty());
    EXPECT_TRUE(watermark().workingCopyFile().isEmpty());
    EXPECT_TRUE(watermark().Image1->shown().isNull());
    // The preview is enabled again even though no page was loaded.
    EXPECT_TRUE(watermark().Image1->isEnabled());
    waitForWorkers();
    EXPECT_EQ(leftovers(), QStringList()); // the working copy made meanwhile went too

    // The dialog and its window destroyed while the worker still loads: the
    // worker finishes on its own and frees what it made.
    WorkerLatch latch;
    sticky().setWorkGate(latch.gate());
    w().action("AddSticky")->trigger();
    ASSERT_TRUE(latch.reached());
    // Destroys the windows while the sticky load is still held; the released worker then finishes
    // alone and must remove what it made.
    forms.reset();
    latch.release();
    waitForWorkers();
    EXPECT_EQ(leftovers(), QStringList());
    EXPECT_TRUE(prompter.boxes.isEmpty());
}

} // namespace
