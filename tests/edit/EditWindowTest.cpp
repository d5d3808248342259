/*
 * Drives the main window through its menu actions, its thumbnail strip and direct command calls.
 * It then checks the page files on disk, the questions asked through the scripted prompter, and
 * the status text. The EditWindow fixture snapshots page bytes in `former` when the window starts,
 * picks and clicks thumbnails by 1-based page number, and waits for page jobs or for a Swap or
 * Move pick to end. Swap and Move ask a first question, return to the event loop with a PagePick
 * waiting for a click, then ask a second; answers are queued on the prompter before each trigger.
 */
#include "ScriptedFileSystem.h"
#include "edit/EditCommands.h"
#include "edit/PagePick.h"
#include "edit/PageTransforms.h"
#include "platform/JpegCodec.h"
#include "project/Workspace.h"
#include "shell/AppForms.h"
#include "shell/TFCorvidane.h"
#include "shell/ThumbStrip.h"
#include "support/PageJobGate.h"
#include "support/ScriptedPrompter.h"
#include "support/TestHome.h"
#include "support/WindowControls.h"
#include "support/WindowTest.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <numeric>

using namespace corvidane;
using namespace corvidane::test;

namespace {

class EditWindow : public WindowTest {
protected:
    // Page bytes in the order start() created them; index n-1 holds the original page n.
    QList<QByteArray> former;

    // Adds `pages` pages before showing the window, so the strip opens on them; a second call
    // after forms.reset() appends to `former` rather than replacing it.
    TFCorvidane& start(int pages) {
        for (const QString& p : home.addPages(pages))
            former << readBytes(p);
        return showWindow();
    }
    TFCorvidane& w() { return *forms->FCorvidane; }

    // Replaces the strip's selection with the one row of `page`.
    void select(int page) { strip().selectRow(page - 1); }
    // A click on the thumbnail of `page`, as the user picks it.
    void click(int page) {
        // The thumbnail is scrolled into view first, because the click lands on its visual
        // rectangle, which has to lie inside the viewport.
        const QModelIndex index = strip().model()->index(page - 1, 0);
        strip().scrollTo(index);
        QTest::mouseClick(strip().viewport(), Qt::LeftButton, {},
                          strip().visualRect(index).center());
    }
    // Triggers a page item and waits until its page job has ended.
    void run(const char* item) {
        w().action(item)->trigger();
        ASSERT_TRUE(waitForPageJob(w())) << item;
    }
    // Ends the pick of Swap or Move under way by `end` (a click on a page,
    // say) and waits until the command has finished.
    void endPick(const std::function<void()>& end) {
        PagePick* pick = PagePick::of(w());
        ASSERT_NE(pick, nullptr);
        // The spy exists before `end` runs, so an `ended` emitted during it is still counted.
        QSignalSpy ended(pick, &PagePick::ended);
        end();
        // It may have ended while `end` ran the event loop.
        ASSERT_TRUE(!ended.isEmpty() || ended.wait());
    }

    void expectOrder(const std::vector<int>& order) {
        // Hidden files count too, so a leftover temporary file fails the check.
        EXPECT_EQ(QDir(home.work()).entryList(QDir::Files | QDir::Hidden).size(),
                  static_cast<qsizetype>(order.size()));
        for (size_t i = 0; i < order.size(); ++i)
            EXPECT_EQ(readBytes(pageFile(static_cast<int>(i) + 1)), former[order[i] - 1])
                << "Page" << i + 1 << " should hold the former page " << order[i];
    }
    void expectUnchanged() {
        std::vector<int> same(static_cast<size_t>(former.size()));
        // Identity order 1..n: every page must still hold its own original bytes.
        std::iota(same.begin(), same.end(), 1);
        expectOrder(same);
    }
};

// Object names of the menu items that act on the chosen page, including those that start a Swap or
// Move pick.
const char* const kPageItems[] = {
    "Rotate1801", "RotateCW901", "RotateCCW1",   "Mirror1",   "Rotate1802",
    "Flip1",      "RotateCCW2",  "MirrorImage1", "DeleteBMP", "DeleteSelectedPage1",
    "Swap1",      "SwapPages1",  "Move1",        "MovePages1"};

TEST_F(EditWindow, WithAnEmptyStripOrNoPageSelectedNoItemDoesAnything) {
    TFCorvidane& window = start(0);
    for (const char* item : kPageItems)
        window.action(item)->trigger();
    EXPECT_TRUE(prompter.boxes.isEmpty());

    // The first window is destroyed and a fresh one shown over three new pages, which are all
    // `former` then holds.
    forms.reset();
    start(3);
    // With no page chosen no item may act, ask anything or set a status.
    strip().selectionModel()->clear();
    for (const char* item : kPageItems)
        w().action(item)->trigger();
    EXPECT_TRUE(prompter.boxes.isEmpty());
    expectUnchanged();
    EXPECT_EQ(w().status(), "");
}

TEST_F(EditWindow, TheTurnAndMirrorItemsRewriteTheSelectedPage) {
    struct Row {
        const char* item;
        std::function<void(const QString&)> same;
    };
    // The CW items and Flip1 must match a turn by -90, the CCW items a turn by 90, the 180 items a
    // half turn, and both mirror items the mirror function.
    const Row rows[] = {
        {"Rotate1801", [](const QString& p) { rotatePageFile(p, 180); }},
        {"Rotate1802", [](const QString& p) { rotatePageFile(p, 180); }},
        {"RotateCW901", [](const QString& p) { rotatePageFile(p, -90); }},
        {"Flip1", [](const QString& p) { rotatePageFile(p, -90); }},
        {"RotateCCW1", [](const QString& p) { rotatePageFile(p, 90); }},
        {"RotateCCW2", [](const QString& p) { rotatePageFile(p, 90); }},
        {"Mirror1", [](const QString& p) { mirrorPageFile(p); }},
        {"MirrorImage1", [](const QString& p) { mirrorPageFile(p); }},
    };
    start(3);
    const QString expected = home.file("expected.jpg");
    // The items act on page 2 one after another, so `expected` is rebuilt from its current bytes
    // before each one.
    for (const Row& row : rows) {
        select(2);
        writeBytes(expected, readBytes(pageFile(2)));
        row.same(expected);
        run(row.item);
        EXPECT_EQ(readBytes(pageFile(2)), readBytes(expected)) << row.item;
        EXPECT_EQ(readBytes(pageFile(1)), former[0]);
        EXPECT_EQ(readBytes(pageFile(3)), former[2]);
        // The strip was refreshed and the turned page is still the one chosen.
        EXPECT_EQ(w().selectedFile(), pageFile(2)) << row.item;
    }
    EXPECT_TRUE(prompter.boxes.isEmpty());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(EditWindow, DeleteAsksWithTheFileNameAndOnlyYesDeletes) {
    start(5);
    // No and Cancel each ask once and leave all five pages. Only the Yes, given through the other
    // delete item, removes page 2, and the later pages move up to give 1,3,4,5.
    for (const Answer no : {Answer::No, Answer::Cancel}) {
        select(2);
        prompter.answer(no);
        w().action("DeleteSelectedPage1")->trigger();
        expectUnchanged();
    }
    select(2);
    prompter.answer(Answer::Yes);
    w().action("DeleteBMP")->trigger();
    expectOrder({1, 3, 4, 5});
    EXPECT_EQ(w().pageCount(), 4);
    // Three questions: the two refused ones and the accepted one.
    ASSERT_EQ(prompter.boxes.size(), 3);
    const Box& box = prompter.boxes.last();
    EXPECT_EQ(box.name, "ProConfirmDialog1");
    EXPECT_EQ(box.caption, "Delete Scanned Document");
    EXPECT_EQ(box.text, "You are about to delete...");
    EXPECT_EQ(box.detail,
              "Page2.jpg from your project!\nAre you sure that you want to delete this file?");
    EXPECT_EQ(box.icon, BoxIcon::Question);
    EXPECT_EQ(box.buttons, (QList<Answer>{Answer::Yes, Answer::No, Answer::Cancel}));
}

TEST_F(EditWindow, SwapWaitsForTheClickedPageThenExchangesThem) {
    start(5);
    select(2);
    // Both answers are queued before the trigger; the first is used at once, the second only after
    // the pick ends.
    prompter.answer(Answer::Yes).answer(Answer::Yes);
    // The command returns to the event loop while it waits for the pick.
    w().action("SwapPages1")->trigger();
    EXPECT_EQ(w().status(), "Click the page to swap with...");
    ASSERT_EQ(prompter.boxes.size(), 1);
    expectUnchanged();
    endPick([&] { click(4); });
    // Pages 2 and 4 trade places and the rest stay.
    expectOrder({1, 4, 3, 2, 5});
    ASSERT_EQ(prompter.boxes.size(), 2);
    EXPECT_EQ(prompter.boxes[0].caption, "First Swap Page");
    EXPECT_EQ(prompter.boxes[0].text, "The first page chosen to swap is...");
    EXPECT_EQ(prompter.boxes[0].detail, "Page2\nAre you sure this is the page you want to swap?");
    EXPECT_EQ(prompter.boxes[1].name, "ProConfirmDialog3");
    EXPECT_EQ(prompter.boxes[1].caption, "Second Swap Page");
    EXPECT_EQ(prompter.boxes[1].text, "The page you chose to swap with the first is..");
    EXPECT_EQ(prompter.boxes[1].detail, "Page4\nDo you want to swap these pages?");
    EXPECT_EQ(w().status(), "");
}

TEST_F(EditWindow, MoveWaitsForThePlaceThenRenumbers) {
    start(5);
    select(5);
    prompter.answer(Answer::Yes).answer(Answer::Yes);
    w().action("MovePages1")->trigger();
    EXPECT_EQ(w().status(), "Click the place to move the page to...");
    endPick([&] { click(2); });
    // Page 5 taken to place 2 shifts pages 2, 3 and 4 down by one, as the command-line move 5 2
    // does.
    expectOrder({1, 5, 2, 3, 4});
    ASSERT_EQ(prompter.boxes.size(), 2);
    EXPECT_EQ(prompter.boxes[0].caption, "Move Page");
    EXPECT_EQ(prompter.boxes[0].text, "The page you chose to move is...");
    EXPECT_EQ(prompter.boxes[0].detail, "Page5\nAre you sure this is the page you want to move?");
    EXPECT_EQ(prompter.boxes[1].name, "ProConfirmDialog5");
    EXPECT_EQ(prompter.boxes[1].caption, "Move Page");
    EXPECT_EQ(prompter.boxes[1].text, "The placement you chose for this move is...");
    EXPECT_EQ(prompter.boxes[1].detail, "Page2\nDo you want to move the pages?");
}

TEST_F(EditWindow, NoAtEitherQuestionChangesNothing) {
    start(4);
    struct Row {
        const char* item;
        std::vector<Answer> answers;
        int boxes;
    };
    // A first answer other than Yes stops the command before any pick. Yes then No or Cancel asks
    // twice and still changes nothing.
    const Row rows[] = {
        {"Swap1", {Answer::No}, 1},
        {"Swap1", {Answer::Cancel}, 1},
        {"Swap1", {Answer::Yes, Answer::No}, 2},
        {"Swap1", {Answer::Yes, Answer::Cancel}, 2},
        {"Move1", {Answer::No}, 1},
        {"Move1", {Answer::Yes, Answer::No}, 2},
        {"Move1", {Answer::Yes, Answer::Cancel}, 2},
    };
    for (const Row& row : rows) {
        prompter.boxes.clear();
        select(1);
        for (const Answer a : row.answers)
            prompter.answer(a);
        w().action(row.item)->trigger();
        // Yes at the first question: the pick waits for the second page.
        EXPECT_EQ(PagePick::of(w()) != nullptr, row.answers.front() == Answer::Yes) << row.item;
        if (PagePick::of(w()))
            endPick([&] { click(3); });
        EXPECT_EQ(prompter.boxes.size(), row.boxes) << row.item;
        expectUnchanged();
        EXPECT_EQ(w().status(), "");
        // No temporary file is left or shown.
        EXPECT_EQ(w().pageCount(), 4);
    }
}

TEST_F(EditWindow, TheWaitEndsWithNothingDoneWhenTheStripIsEmptiedRefreshedOrCleared) {
    start(3);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w())); // Escape reaches an active window
    struct Row {
        const char* name;
        std::function<void()> during;
    };
    // Each row ends a waiting Swap pick by another route: a strip refresh, a click on empty strip
    // space, Escape, the Cancel button, another page command, or FlushAll1. FlushAll1 is last
    // because it leaves no pages, which the final check expects.
    const Row rows[] = {
        {"refresh", [&] { w().RefreshStrip(); }},
        {"backgroundClick",
         [&] {
             QTest::mouseClick(strip().viewport(), Qt::LeftButton, {},
                               QPoint(strip().viewport()->width() - 5, 20));
         }},
        {"escape", [&] { QTest::keyClick(&w(), Qt::Key_Escape); }},
        {"cancelButton", [&] { button(w(), "ProgressCancel1")->click(); }},
        {"anotherCommand", [&] { run("Mirror1"); }},
        {"flushAll",
         [&] {
             prompter.answer(Answer::Ok);
             w().action("FlushAll1")->trigger();
         }},
    };
    for (const Row& row : rows) {
        prompter.boxes.clear();
        select(1);
        prompter.answer(Answer::Yes);
        w().action("Swap1")->trigger();
        // The Cancel button shows while the pick waits, and must be hidden once it ends.
        EXPECT_TRUE(button(w(), "ProgressCancel1")->isVisible()) << row.name;
        endPick(row.during);
        // The pick is over: a click on another page now only selects it.
        if (w().pageCount() > 0) {
            click(3);
            EXPECT_EQ(w().selectedFile(), pageFile(3)) << row.name;
        }
        EXPECT_FALSE(button(w(), "ProgressCancel1")->isVisible()) << row.name;
        // The second swap question is never asked, whatever ended the wait.
        EXPECT_FALSE(std::any_of(prompter.boxes.begin(), prompter.boxes.end(), [](const Box& b) {
            return b.name == "ProConfirmDialog3";
        })) << row.name;
        EXPECT_EQ(w().status(), "") << row.name;
        if (QByteArray(row.name) == "anotherCommand") {
            // Mirrored, and not swapped.
            EXPECT_NE(readBytes(pageFile(1)), former[0]);
            // The mirror was wanted, so page 1's snapshot takes its new bytes for the rows that
            // follow.
            former[0] = readBytes(pageFile(1));
        }
        // After FlushAll1 no pages are left to compare.
        if (QByteArray(row.name) != "flushAll")
            expectUnchanged();
    }
    EXPECT_EQ(pageCount(), 0);
}

TEST_F(EditWindow, ClosingTheWindowEndsTheWait) {
    start(2);
    select(1);
    prompter.answer(Answer::Yes);
    w().action("Move1")->trigger();
    // Ok answers the exit question that closing brings up; by the time the window is hidden the
    // pick must be gone.
    endPick([&] {
        prompter.answer(Answer::Ok);
        w().close();
    });
    EXPECT_FALSE(w().isVisible());
    EXPECT_EQ(PagePick::of(w()), nullptr);
    ASSERT_EQ(prompter.boxes.size(), 2);
    EXPECT_EQ(prompter.boxes[1].name, "ConfirmExit");
}

TEST_F(EditWindow, ASecondSwapOrMoveWhileOneWaitsDoesNotStart) {
    start(3);
    select(1);
    // Two Yes answers are queued; had the Move or the second Swap started, it would have used one
    // and its question would be among the boxes.
    prompter.answer(Answer::Yes).answer(Answer::Yes);
    w().action("Swap1")->trigger();
    w().action("Move1")->trigger();
    w().action("Swap1")->trigger();
    EXPECT_EQ(w().status(), "Click the page to swap with...");
    endPick([&] { click(3); });
    ASSERT_EQ(prompter.boxes.size(), 2);
    EXPECT_EQ(prompter.boxes[1].name, "ProConfirmDialog3");
    // Only the first pick's swap of pages 1 and 3 happened.
    expectOrder({3, 2, 1});
}

TEST_F(EditWindow, PageCommandsWaitWhileTheProjectIsBusy) {
    start(3);
    {
        // The hold lasts to the end of this block, so the items and direct calls are all tried
        // while the project is busy.
        const ProjectBusy::Hold busy = w().projectBusy().hold(Activity::PageCommand);
        // The items are disabled while the project is busy...
        for (const char* item : {"Rotate1801", "Mirror1", "DeleteBMP", "Swap1", "Move1"}) {
            select(2);
            EXPECT_FALSE(w().action(item)->isEnabled()) << item;
            w().action(item)->trigger();
        }
        // ...and the commands refuse when reached another way (a drag).
        const std::function<void()> commands[] = {
            [&] { RotateIt(w(), 180); },  [&] { Mirror1Click(w()); },
            [&] { DeleteBMPClick(w()); }, [&] { Swap1Click(w()); },
            [&] { Move1Click(w()); },     [&] { movePageByDrag(w(), pageFile(2), pageFile(1)); },
        };
        for (const auto& command : commands) {
            select(2);
            // The status is cleared first so the busy text can only come from this call.
            w().setStatus({});
            command();
            EXPECT_EQ(w().status(), kProjectBusyText);
        }
    }
    EXPECT_TRUE(prompter.boxes.isEmpty());
    expectUnchanged();
}

TEST_F(EditWindow, AFailedRenameIsShownAndEveryPageStaysInPlace) {
    start(5);
    ScriptedFileSystem fs;
    // The scripted file system is given failAt 2, so the file work of the delete fails partway.
    fs.failAt = 2;
    select(1);
    prompter.answer(Answer::Yes);
    w().action("DeleteBMP")->trigger();
    ASSERT_EQ(prompter.boxes.size(), 2);
    EXPECT_EQ(prompter.boxes[1].name, "ErrorBox");
    // The error names the failed exchange and says no page changed; the busy state and the cursor
    // are also back to normal.
    EXPECT_TRUE(prompter.boxes[1].text.startsWith("Cannot exchange the files "))
        << qPrintable(prompter.boxes[1].text);
    EXPECT_TRUE(prompter.boxes[1].text.endsWith("No page was changed."));
    expectUnchanged();
    EXPECT_EQ(w().pageCount(), 5);
    EXPECT_FALSE(w().isProjectBusy());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(EditWindow, AnOutsidePictureIsNoPageToReorder) {
    start(2);
    // A picture outside the page naming, listed third in the strip after the refresh.
    writeBytes(QDir(home.work()).filePath("photo.jpg"), readBytes(pageFile(1)));
    w().RefreshStrip();
    select(3);
    w().action("DeleteBMP")->trigger();
    // Only the refusal is shown; no delete question is asked.
    ASSERT_EQ(prompter.boxes.size(), 1);
    EXPECT_EQ(prompter.boxes[0].text,
              "photo.jpg is not a page of the project (Page1.jpg, Page2.jpg, ...)");
}

// A thumbnail dragged within the strip: the events a drag sends to it.
void dragWithin(ThumbStrip& strip, int fromRow, QPoint to) {
    // The payload is the page file of `fromRow` under the strip's own page type. Enter and move
    // must both be accepted, since a real drag delivers the drop only after they are.
    QMimeData mime;
    mime.setData("application/x-corvidane-page", strip.files().at(fromRow).toUtf8());
    QDragEnterEvent enter(to, Qt::MoveAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(strip.viewport(), &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDragMoveEvent move(to, Qt::MoveAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(strip.viewport(), &move);
    ASSERT_TRUE(move.isAccepted());
    QDropEvent drop(to, Qt::MoveAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(strip.viewport(), &drop);
    EXPECT_TRUE(drop.isAccepted());
}

// A point 3 pixels inside the left edge of the cell at `row`, at its vertical middle; a drop there
// goes before that row.
QPoint gapBefore(ThumbStrip& strip, int row) {
    const QRect cell = strip.visualRect(strip.model()->index(row, 0));
    return {cell.left() + 3, cell.center().y()};
}

TEST_F(EditWindow, DraggingAThumbnailMovesThePageWithoutQuestions) {
    start(5);
    // The move request is queued, so the spy waits for it before the files are checked.
    QSignalSpy moved(&strip(), &ThumbStrip::pageMoveRequested);
    // Page 5 dropped before page 2: 1, 5, 2, 3, 4.
    dragWithin(strip(), 4, gapBefore(strip(), 1));
    ASSERT_TRUE(moved.wait(5000));
    // The request names the dragged page's file and the file of the page it lands before.
    EXPECT_EQ(moved[0][0].toString(), pageFile(5));
    EXPECT_EQ(moved[0][1].toString(), pageFile(2));
    expectOrder({1, 5, 2, 3, 4});
    EXPECT_TRUE(prompter.boxes.isEmpty());

    // Page 1 (former 1) dropped after the last page.
    const QRect last = strip().visualRect(strip().model()->index(4, 0));
    dragWithin(strip(), 0, {last.right() - 3, last.center().y()});
    ASSERT_TRUE(moved.wait(5000));
    expectOrder({5, 2, 3, 4, 1});
}

TEST_F(EditWindow, ADropBesideItselfOrFromElsewhereMovesNothing) {
    start(3);
    QSignalSpy moved(&strip(), &ThumbStrip::pageMoveRequested);
    // Row 1 dropped before itself, or before the row just after it, lands where it already is, so
    // no move is requested.
    dragWithin(strip(), 1, gapBefore(strip(), 1));
    dragWithin(strip(), 1, gapBefore(strip(), 2));
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(home.file("x.png"))});
    QDragEnterEvent enter(gapBefore(strip(), 0), Qt::CopyAction, &files, Qt::LeftButton, {});
    QApplication::sendEvent(strip().viewport(), &enter);
    // Files are no page move: the strip passes them on to the window, which
    // imports them.
    EXPECT_TRUE(enter.isAccepted());
    // A queued move request would be delivered here.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(moved.size(), 0);
    expectUnchanged();
}

} // namespace

TEST_F(EditWindow, InterleaveAndReverseRenumberTheWholeProjectAndRefreshTheStrip) {
    start(6);
    // The strip must be rebuilt once per command. Files are checked right after each trigger, with
    // no page job to wait for.
    QSignalSpy rebuilt(&w().stripEvents(), &StripEvents::rebuilt);
    w().action("InterleavePages1")->trigger();
    expectOrder({1, 6, 2, 5, 3, 4});
    EXPECT_EQ(rebuilt.size(), 1);
    w().action("ReversePages1")->trigger();
    // Reverse reads the interleaved order 1,6,2,5,3,4 backwards.
    expectOrder({4, 3, 5, 2, 6, 1});
    EXPECT_EQ(rebuilt.size(), 2);
    EXPECT_EQ(w().pageCount(), 6);
    EXPECT_TRUE(prompter.boxes.isEmpty());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_FALSE(w().isProjectBusy());
}

TEST_F(EditWindow, InterleaveRefusesAnOddCountWithAMessageAndChangesNothing) {
    start(5);
    w().action("InterleavePages1")->trigger();
    ASSERT_EQ(prompter.boxes.size(), 1);
    // Unlike the command-line text, this message has no trailing newline.
    EXPECT_EQ(prompter.boxes[0].name, "ErrorBox");
    EXPECT_EQ(prompter.boxes[0].text,
              "Interleave needs an even number of pages: the fronts first, then the backs. The "
              "project has 5 pages; nothing was changed.");
    expectUnchanged();
}

TEST_F(EditWindow, InterleaveAndReverseWaitWhileTheProjectIsBusyAndSkipAnEmptyStrip) {
    start(4);
    {
        const ProjectBusy::Hold busy = w().projectBusy().hold(Activity::PageCommand);
        // Disabled items and the direct click functions are both tried under the hold; after the
        // block the items are enabled again.
        for (const char* item : {"InterleavePages1", "ReversePages1"}) {
            EXPECT_FALSE(w().action(item)->isEnabled()) << item;
            w().action(item)->trigger();
        }
        for (const auto& command : {InterleavePages1Click, ReversePages1Click}) {
            w().setStatus({});
            command(w());
            EXPECT_EQ(w().status(), kProjectBusyText);
        }
    }
    expectUnchanged();
    for (const char* item : {"InterleavePages1", "ReversePages1"})
        EXPECT_TRUE(w().action(item)->isEnabled()) << item;

    forms.reset();
    // `former` is cleared because start() appends; the four pages are removed so the fresh window
    // opens on an empty folder.
    former.clear();
    for (int n = 1; n <= 4; ++n)
        QFile::remove(pageFile(n));
    start(0);
    w().action("InterleavePages1")->trigger();
    w().action("ReversePages1")->trigger();
    // On an empty project neither command asks anything or leaves a file behind.
    EXPECT_TRUE(prompter.boxes.isEmpty());
    EXPECT_TRUE(QDir(home.work()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(EditWindow, AnInterleaveWhoseRenameFailsPutsEveryPageBack) {
    start(6);
    ScriptedFileSystem fs;
    // With failAt 3 the interleave's renaming fails partway, and every page renamed so far must go
    // back.
    fs.failAt = 3;
    w().action("InterleavePages1")->trigger();
    ASSERT_EQ(prompter.boxes.size(), 1);
    EXPECT_TRUE(prompter.boxes[0].text.endsWith("No page was changed."))
        << qPrintable(prompter.boxes[0].text);
    expectUnchanged(); // no temporary file either: the folder holds the six pages only
    EXPECT_EQ(w().pageCount(), 6);
}

TEST_F(EditWindow, ThePageChosenStaysChosenAfterACommand) {
    start(4);
    select(3);
    // Turned twice: page 3 both times, the strip where it was.
    run("RotateCW901");
    run("RotateCW901");
    EXPECT_EQ(strip().selectedFile(), pageFile(3));
    EXPECT_EQ(readBytes(pageFile(1)), former[0]);
    // Two clockwise quarter turns swap width and height twice, so the size matches a 40 by 52 test
    // picture while the bytes differ.
    const QImage twice = loadJpegFile(pageFile(3));
    EXPECT_EQ(twice.size(), testPicture({40, 52}).size()); // a half turn keeps the shape
    EXPECT_NE(readBytes(pageFile(3)), former[2]);
    // Deleted: the page that took its number is chosen, then the new last.
    prompter.answer(Answer::Yes);
    w().action("DeleteBMP")->trigger();
    EXPECT_EQ(strip().selectedFile(), pageFile(3));
    EXPECT_EQ(readBytes(pageFile(3)), former[3]);
    prompter.answer(Answer::Yes);
    w().action("DeleteBMP")->trigger();
    EXPECT_EQ(strip().count(), 2);
    EXPECT_EQ(strip().selectedFile(), pageFile(2));
}

TEST_F(EditWindow, TurnMirrorAndDeleteActOnEveryChosenPage) {
    start(5);
    // Rows 0, 2 and 4 are chosen: selectRow replaces the selection and the two select calls add to
    // it.
    strip().selectRow(0);
    strip().selectionModel()->select(strip().model()->index(2, 0), QItemSelectionModel::Select);
    strip().selectionModel()->select(strip().model()->index(4, 0), QItemSelectionModel::Select);
    ASSERT_EQ(strip().selectedFiles(), (QStringList{pageFile(1), pageFile(3), pageFile(5)}));
    run("Mirror1");
    for (int n = 1; n <= 5; ++n)
        EXPECT_EQ(readBytes(pageFile(n)) == former[n - 1], n % 2 == 0) << "page " << n;
    EXPECT_EQ(strip().selectedFiles(), (QStringList{pageFile(1), pageFile(3), pageFile(5)}));
    // One question for all three; the other two stay, in their order.
    prompter.answer(Answer::Yes);
    w().action("DeleteBMP")->trigger();
    ASSERT_EQ(prompter.boxes.size(), 1);
    // The one question gives the count and names all three files.
    EXPECT_TRUE(prompter.boxes[0].detail.startsWith("3 pages (Page1.jpg, Page3.jpg, Page5.jpg)"))
        << qPrintable(prompter.boxes[0].detail);
    expectOrder({2, 4});
    EXPECT_EQ(strip().count(), 2);
}

TEST_F(EditWindow, TheWindowAnswersWhileTheTurnWorksAndRefusesOtherPageCommands) {
    start(3);
    strip().selectAll();
    const QString expected = home.file("expected.jpg");
    writeBytes(expected, former[0]);
    rotatePageFile(expected, -90);
    // The gate holds the page job just before page 2 while the window's event loop keeps running.
    PageJobGate gate(w(), 2);
    w().action("RotateCW901")->trigger();
    // Back in the event loop with the worker held before page 2.
    ASSERT_TRUE(gate.reached());
    bool posted = false;
    // A zero-delay timer firing proves the event loop runs while the worker is held.
    QTimer::singleShot(0, [&] { posted = true; });
    QTRY_VERIFY(posted);
    EXPECT_EQ(w().status(), "Page 2 of 3: Page2.jpg");
    EXPECT_TRUE(control<QProgressBar>(w(), "ProgressBar1")->isVisible());
    EXPECT_TRUE(w().isProjectBusy());
    EXPECT_FALSE(w().action("Mirror1")->isEnabled());
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    // Page 1 is written whole before page 2 is begun.
    EXPECT_EQ(readBytes(pageFile(1)), readBytes(expected));
    EXPECT_EQ(readBytes(pageFile(2)), former[1]);
    // A second page command during the job is refused with the busy text.
    RotateIt(w(), 180);
    EXPECT_EQ(w().status(), kProjectBusyText);

    gate.release();
    ASSERT_TRUE(waitForPageJob(w()));
    // Once released, every chosen page is turned; then the progress bar, cursor and busy state
    // return to idle and the selection is kept.
    for (int n = 1; n <= 3; ++n)
        EXPECT_NE(readBytes(pageFile(n)), former[n - 1]) << n;
    EXPECT_EQ(w().status(), "3 pages done");
    EXPECT_FALSE(w().isProjectBusy());
    EXPECT_FALSE(control<QProgressBar>(w(), "ProgressBar1")->isVisible());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(strip().selectedFiles(), (QStringList{pageFile(1), pageFile(2), pageFile(3)}));
    EXPECT_TRUE(prompter.boxes.isEmpty());
}

TEST_F(EditWindow, AFailureMidJobNamesThePageStopsThereAndKeepsTheEarlierPages) {
    start(3);
    // Page 2 no longer holds a picture, and its damaged bytes become its reference.
    writeBytes(pageFile(2), "damaged");
    former[1] = readBytes(pageFile(2));
    strip().selectAll();
    const QString expected = home.file("expected.jpg");
    writeBytes(expected, former[0]);
    mirrorPageFile(expected);
    // Ok answers the error box the failure brings up.
    prompter.answer(Answer::Ok);
    run("Mirror1");
    ASSERT_EQ(prompter.boxes.size(), 1);
    EXPECT_EQ(prompter.boxes[0].name, "ErrorBox");
    EXPECT_TRUE(prompter.boxes[0].text.contains("Page2.jpg")) << qPrintable(prompter.boxes[0].text);
    // The job stops at page 2: page 1 is already mirrored, pages 2 and 3 are untouched, and no
    // extra file is left.
    EXPECT_EQ(readBytes(pageFile(1)), readBytes(expected));
    EXPECT_EQ(readBytes(pageFile(2)), former[1]);
    EXPECT_EQ(readBytes(pageFile(3)), former[2]);
    EXPECT_EQ(QDir(home.work()).entryList(QDir::Files | QDir::Hidden).size(), 3);
    EXPECT_FALSE(w().isProjectBusy());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}
