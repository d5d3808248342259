/*
 * Tests the commands that reorder a project's PageN.jpg files (delete, swap, move, interleave,
 * reverse) and the journal that lets a reorder left half done be finished at the next start. A
 * ScriptedFileSystem made in a test takes over the commands' file operations while it exists,
 * counting them, failing at one chosen step or from one on, and calling a hook after each step.
 * The table test runs every case both with and without exchange support, checks the final order by
 * comparing each page's bytes with the former pages, and fails each step in turn to check that the
 * steps before it are undone. Other tests cover refusals before any change, messages when an undo
 * also fails, page-name parsing and journal recovery.
 */
#include "edit/PageOrder.h"
#include "ScriptedFileSystem.h"
#include "platform/Error.h"
#include "project/PageOrderJournal.h"
#include "project/Workspace.h"
#include "support/NamedCases.h"
#include "support/TestHome.h"

#include <QDir>
#include <cerrno>
#include <functional>
#include <gtest/gtest.h>
#include <numeric>
#include <unistd.h>

using namespace corvidane;
using namespace corvidane::test;

namespace {

// The folder's file names, sorted.
QStringList namesIn(const QString& folder) {
    // Hidden and system files are listed too, so any file a reorder leaves behind makes the
    // comparison with pageNames fail.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// Sorted as strings, the same way namesIn sorts, so with ten or more pages "Page10.jpg" comes
// before "Page2.jpg" in both lists.
QStringList pageNames(int count) {
    QStringList names;
    for (int n = 1; n <= count; ++n)
        names << QString("Page%1.jpg").arg(n);
    names.sort();
    return names;
}

// One row of the table: a test name, how many pages to create, the command to run on the work
// folder, and the expected result.
struct OrderCase {
    const char* name;
    int pages;
    std::function<void(const QString& folder)> run;
    std::vector<int> order; // the former page numbers, in their new order
};
using test::PrintTo;

class PageOrderTable : public ::testing::TestWithParam<std::tuple<OrderCase, bool>> {
protected:
    TestHome home;
    QList<QByteArray> former;

    // former[i] keeps the bytes of Page(i+1) before the command, so expectOrder can tell which
    // picture ended up under each name.
    void makePages(int count) {
        for (const QString& p : home.addPages(count))
            former << readBytes(p);
    }
    // For order {1, 3, 4, 5} the folder must hold exactly Page1.jpg to Page4.jpg, and Page2.jpg
    // must have the bytes that were in Page3.jpg.
    void expectOrder(const std::vector<int>& order) {
        EXPECT_EQ(namesIn(home.work()), pageNames(static_cast<int>(order.size())));
        for (size_t i = 0; i < order.size(); ++i)
            EXPECT_EQ(readBytes(QDir(home.work()).filePath(QString("Page%1.jpg").arg(i + 1))),
                      former[order[i] - 1])
                << "Page" << i + 1 << " should hold the former page " << order[i];
    }
};

TEST_P(PageOrderTable, GivesTheOrderRenamingOnlyAndNeverLeavesAGap) {
    const auto& [c, canExchange] = GetParam();
    makePages(c.pages);
    ScriptedFileSystem fs;
    fs.canExchange = canExchange;
    // Only when exchanges are possible must the project be whole after every single step; the
    // rename-only path is checked at the end alone.
    if (canExchange) {
        // Killed after any step, the project would still be Page1..PageN
        // (the deleted page is removed only in the last step).
        fs.afterStep = [&] {
            const QStringList now = namesIn(home.work());
            // For deleteSecondOfFive each step must leave Page1 to Page5, or Page1 to Page4 once
            // the last step has removed the deleted picture.
            EXPECT_TRUE(now == pageNames(c.pages) || now == pageNames(c.pages - 1))
                << now.join(' ').toStdString();
        };
    }
    c.run(home.work());
    expectOrder(c.order);
}

TEST_P(PageOrderTable, AFailedStepUndoesTheStepsBeforeIt) {
    const auto& [c, canExchange] = GetParam();
    makePages(c.pages);
    int steps = 0;
    {
        // First count the steps of the command on a copy of the same project.
        TestHome dry;
        dry.addPages(c.pages);
        ScriptedFileSystem counting;
        counting.canExchange = canExchange;
        c.run(dry.work());
        steps = counting.operations;
    }
    for (int k = 1; k <= steps; ++k) {
        ScriptedFileSystem fs;
        fs.canExchange = canExchange;
        // Only step k fails; the command must undo steps 1 to k-1, which leaves the original
        // order, and that is also the starting point for the next k.
        fs.failAt = k;
        try {
            c.run(home.work());
            ADD_FAILURE() << "step " << k << " failed without an error";
        } catch (const Error& e) {
            EXPECT_TRUE(e.text().contains("No page was changed.")) << e.what();
        }
        std::vector<int> unchanged(static_cast<size_t>(c.pages));
        std::iota(unchanged.begin(), unchanged.end(), 1);
        expectOrder(unchanged);
    }
}

// Each expected order lists, by new position, the former page number that ends up there; the empty
// list means no page is left.
const OrderCase kOrderCases[] = {
    {"deleteSecondOfFive", 5, [](const QString& f) { deletePage(f, 2, 5); }, {1, 3, 4, 5}},
    {"deleteFirst", 3, [](const QString& f) { deletePage(f, 1, 3); }, {2, 3}},
    {"deleteLastRenamesNothing", 5, [](const QString& f) { deletePage(f, 5, 5); }, {1, 2, 3, 4}},
    {"deleteTheOnlyPage", 1, [](const QString& f) { deletePage(f, 1, 1); }, {}},
    {"swapTwoAndFour", 5, [](const QString& f) { swapPages(f, 2, 4); }, {1, 4, 3, 2, 5}},
    {"swapBackwards", 3, [](const QString& f) { swapPages(f, 3, 1); }, {3, 2, 1}},
    {"swapWithItself", 3, [](const QString& f) { swapPages(f, 2, 2); }, {1, 2, 3}},
    {"moveFiveToTwo", 5, [](const QString& f) { movePage(f, 5, 2); }, {1, 5, 2, 3, 4}},
    {"moveTwoToFour", 5, [](const QString& f) { movePage(f, 2, 4); }, {1, 3, 4, 2, 5}},
    {"moveThreeToFourSwapsNeighbours",
     5,
     [](const QString& f) { movePage(f, 3, 4); },
     {1, 2, 4, 3, 5}},
    {"moveFirstToLast", 4, [](const QString& f) { movePage(f, 1, 4); }, {2, 3, 4, 1}},
    {"moveLastToFirst", 4, [](const QString& f) { movePage(f, 4, 1); }, {4, 1, 2, 3}},
    {"moveToItself", 2, [](const QString& f) { movePage(f, 2, 2); }, {1, 2}},
    // Fronts 1..n, then the backs last first: page n+1 is the back of page n.
    {"interleaveSix", 6, [](const QString& f) { interleavePages(f, 6); }, {1, 6, 2, 5, 3, 4}},
    {"interleaveEight",
     8,
     [](const QString& f) { interleavePages(f, 8); },
     {1, 8, 2, 7, 3, 6, 4, 5}},
    {"interleaveTwo", 2, [](const QString& f) { interleavePages(f, 2); }, {1, 2}},
    {"interleaveNothing", 0, [](const QString& f) { interleavePages(f, 0); }, {}},
    {"reverseFive", 5, [](const QString& f) { reversePages(f, 5); }, {5, 4, 3, 2, 1}},
    {"reverseSix", 6, [](const QString& f) { reversePages(f, 6); }, {6, 5, 4, 3, 2, 1}},
    {"reverseOne", 1, [](const QString& f) { reversePages(f, 1); }, {1}},
    {"reverseNothing", 0, [](const QString& f) { reversePages(f, 0); }, {}},
};

// Every case runs twice, once per value of canExchange, and is named with a suffix, as in
// "deleteFirst_exchange" and "deleteFirst_renames".
INSTANTIATE_TEST_SUITE_P(Table, PageOrderTable,
                         ::testing::Combine(::testing::ValuesIn(kOrderCases), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<OrderCase, bool>>& caseInfo) {
                             return std::string(std::get<0>(caseInfo.param).name) +
                                    (std::get<1>(caseInfo.param) ? "_exchange" : "_renames");
                         });

TEST(PageOrder, InterleaveRefusesAnOddCountAndAGapBeforeTouchingAPage) {
    TestHome home;
    QList<QByteArray> before;
    for (const QString& p : home.addPages(5))
        before << readBytes(p);
    // Counts operations, so the refusals below are shown to happen before any file is touched.
    ScriptedFileSystem fs;
    try {
        interleavePages(home.work(), 5);
        FAIL() << "an odd count was taken";
    } catch (const Error& e) {
        EXPECT_EQ(e.text(), "Interleave needs an even number of pages: the fronts first, then the "
                            "backs. The project has 5 pages; nothing was changed.");
    }
    // Page 3 missing: six pages counted, five there.
    QFile::remove(QDir(home.work()).filePath("Page3.jpg"));
    // With Page3.jpg gone, six pages are counted but five are there, so both interleave and
    // reverse refuse; operations stays 0.
    EXPECT_THROW(interleavePages(home.work(), 6), Error);
    EXPECT_THROW(reversePages(home.work(), 6), Error);
    EXPECT_EQ(fs.operations, 0);
    EXPECT_EQ(namesIn(home.work()),
              (QStringList{"Page1.jpg", "Page2.jpg", "Page4.jpg", "Page5.jpg"}));
    for (int n : {1, 2, 4, 5})
        EXPECT_EQ(readBytes(QDir(home.work()).filePath(QString("Page%1.jpg").arg(n))),
                  before[n - 1]);
}

TEST(PageOrder, InterleaveInAReadOnlyFolderFailsAndKeepsEveryPage) {
    // Root can change a folder without write permission, so the expected failure would not happen.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root renames in a read-only folder";
    TestHome home;
    QList<QByteArray> before;
    for (const QString& p : home.addPages(6))
        before << readBytes(p);
    const QFile::Permissions writable = QFile::permissions(home.work());
    // Owner read and execute only, so no entry in the folder can be renamed; the former
    // permissions are restored before the checks.
    ASSERT_TRUE(QFile::setPermissions(home.work(), QFile::ReadOwner | QFile::ExeOwner));
    EXPECT_THROW(interleavePages(home.work(), 6), Error);
    QFile::setPermissions(home.work(), writable);
    EXPECT_EQ(namesIn(home.work()), pageNames(6));
    for (int n = 1; n <= 6; ++n)
        EXPECT_EQ(readBytes(QDir(home.work()).filePath(QString("Page%1.jpg").arg(n))),
                  before[n - 1]);
}

TEST(PageOrder, WhenTheUndoFailsTooTheMessageSaysSo) {
    TestHome home;
    home.addPages(4);
    ScriptedFileSystem fs;
    fs.failFrom = 3; // the third exchange fails, and so does every undo
    try {
        // Deleting page 1 of 4 fails at the third exchange and every undo fails; the message
        // starts with the failed exchange and adds that the files could not be put back, and the
        // names stay Page1 to Page4 with no gap.
        deletePage(home.work(), 1, 4);
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_TRUE(e.text().startsWith("Cannot exchange the files ")) << e.what();
        EXPECT_TRUE(e.text().contains("could not be put back in their former order")) << e.what();
    }
    // Still every picture under a page name, without a gap.
    EXPECT_EQ(namesIn(home.work()), pageNames(4));
}

TEST(PageOrder, AFailedDeleteOfThePagePutsItBack) {
    TestHome home;
    const QStringList pages = home.addPages(3);
    const QByteArray second = readBytes(pages[1]);
    // Every removal fails with EACCES, so the deleted picture is put back: page 2 keeps its name
    // and its bytes.
    struct NoRemove : ScriptedFileSystem {
        int remove(const QString&) override { return EACCES; }
    } fs;
    try {
        deletePage(home.work(), 2, 3);
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_TRUE(e.text().startsWith("Cannot delete file " + pages[1])) << e.what();
    }
    EXPECT_EQ(namesIn(home.work()), pageNames(3));
    EXPECT_EQ(readBytes(pages[1]), second);
}

TEST(PageOrder, AnOutsidePictureAndGapsAreLeftAsTheyAre) {
    TestHome home;
    const QStringList pages = home.addPages(3);
    QList<QByteArray> former;
    for (const QString& p : pages)
        former << readBytes(p);
    writeBytes(QDir(home.work()).filePath("photo.jpg"), "outside");
    // The strip counts four pictures; there is no Page4.jpg.
    deletePage(home.work(), 1, 4);
    // Page1.jpg was deleted and pages 2 and 3 moved down; the missing Page4.jpg is ignored and
    // photo.jpg is not touched.
    EXPECT_EQ(namesIn(home.work()), (QStringList{"Page1.jpg", "Page2.jpg", "photo.jpg"}));
    EXPECT_EQ(readBytes(pages[0]), former[1]);
    EXPECT_EQ(readBytes(pages[1]), former[2]);
    EXPECT_EQ(readBytes(QDir(home.work()).filePath("photo.jpg")), "outside");
}

TEST(PageOrder, MissingPagesAreAnErrorBeforeAnythingChanges) {
    TestHome home;
    home.addPages(3);
    // Page 4 of 3, page 7 of 3, page 9 and page 0 are all refused with the same message, and the
    // names are checked unchanged after each.
    for (const auto& run : std::vector<std::function<void()>>{
             [&] { deletePage(home.work(), 4, 3); },
             [&] { swapPages(home.work(), 1, 7); },
             [&] { movePage(home.work(), 2, 9); },
             [&] { movePage(home.work(), 0, 2); },
         }) {
        try {
            run();
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_TRUE(e.text().contains("The page does not exist.")) << e.what();
        }
        EXPECT_EQ(namesIn(home.work()), pageNames(3));
    }
}

TEST(PageOrder, PageNumbersAreReadOnlyFromExactPageNames) {
    EXPECT_EQ(pageNumberOfPageFile("/x/Temp/Page7.jpg"), 7);
    EXPECT_EQ(pageNumberOfPageFile("Page123.jpg"), 123);
    // Each of these is refused: leading zeros, lower-case name, zero, a sign, no number,
    // upper-case extension, an extra suffix and a number too large.
    for (const char* name : {"Page007.jpg", "page7.jpg", "Page0.jpg", "Page-1.jpg", "photo.jpg",
                             "Page.jpg", "Page7.JPG", "Page7.jpg.reorder", "Page99999999999.jpg"}) {
        try {
            pageNumberOfPageFile(name);
            ADD_FAILURE() << name;
        } catch (const Error& e) {
            EXPECT_EQ(e.text(), QString(name) + " is not a page of the project (Page1.jpg, "
                                                "Page2.jpg, ...)");
        }
    }
}

TEST(PageOrder, TheRealRenameNeverReplacesAFile) {
    TestHome home;
    const QStringList pages = home.addPages(2);
    const QByteArray second = readBytes(pages[1]);
    // The real layer reports failure as an errno value rather than throwing: EEXIST when the
    // target name is taken, leaving its bytes as they were, and ENOENT when removing a file that
    // is not there.
    EXPECT_EQ(pageFileSystem().rename(pages[0], pages[1]), EEXIST);
    EXPECT_EQ(readBytes(pages[1]), second);
    EXPECT_EQ(pageFileSystem().remove(home.file("none")), ENOENT);
}

} // namespace

namespace {

QList<QByteArray> bytesOf(const QStringList& paths) {
    QList<QByteArray> list;
    for (const QString& p : paths)
        list << readBytes(p);
    return list;
}

} // namespace

TEST(PageOrderJournal, AReorderLeftHalfDoneIsFinishedAtTheNextStart) {
    TestHome home;
    const QList<QByteArray> former = bytesOf(home.addPages(5));
    {
        ScriptedFileSystem fs;
        // Failing from step 3 with the undo failing too leaves the pages mixed and the journal on
        // disk, which the next check confirms before recovery.
        fs.failFrom = 3; // stopped part-way, and the undo fails too: as a kill leaves it
        EXPECT_THROW(deletePage(home.work(), 1, 5), Error);
    }
    ASSERT_TRUE(QFileInfo::exists(pageOrderJournalFile()));
    EXPECT_NE(bytesOf(listProjectFiles(home.work())), former.mid(1));
    // Recovery finishes the delete: Page1 to Page4 hold the former pages 2 to 5 and the journal is
    // gone, so a second call changes nothing.
    recoverPageOrder();
    EXPECT_EQ(namesIn(home.work()), pageNames(4));
    EXPECT_EQ(bytesOf(listProjectFiles(home.work())), former.mid(1));
    EXPECT_FALSE(QFileInfo::exists(pageOrderJournalFile()));
    recoverPageOrder(); // nothing left to do
    EXPECT_EQ(bytesOf(listProjectFiles(home.work())), former.mid(1));
}

TEST(PageOrderJournal, AWhollyUndoneOrFinishedReorderLeavesNoJournal) {
    TestHome home;
    const QList<QByteArray> former = bytesOf(home.addPages(4));
    {
        ScriptedFileSystem fs;
        // A failure at step 2 is undone in full, and a swap that succeeds, both leave no journal
        // behind.
        fs.failAt = 2;
        EXPECT_THROW(reversePages(home.work(), 4), Error);
    }
    EXPECT_FALSE(QFileInfo::exists(pageOrderJournalFile()));
    EXPECT_EQ(bytesOf(listProjectFiles(home.work())), former);
    swapPages(home.work(), 1, 4);
    EXPECT_FALSE(QFileInfo::exists(pageOrderJournalFile()));
}

TEST(PageOrderJournal, ADamagedJournalIsPutAsideAndNoPageMoves) {
    TestHome home;
    const QList<QByteArray> former = bytesOf(home.addPages(3));
    // An empty journal, one with no header, one placing a file by a path outside the folder, and
    // one with no end line; each is renamed with ".damaged" added, bytes unchanged, and no page
    // moves.
    for (const QByteArray& text :
         {QByteArray(), QByteArray("garbage\n"),
          QByteArray("Corvidane page order 1\nfolder 2f746d70\nplace 1 2 ../x.jpg\nend\n"),
          QByteArray("Corvidane page order 1\nfolder 2f746d70\nplace 1 2 Page1.jpg\n")}) {
        writeBytes(pageOrderJournalFile(), text);
        recoverPageOrder();
        EXPECT_FALSE(QFileInfo::exists(pageOrderJournalFile()));
        EXPECT_EQ(readBytes(pageOrderJournalFile() + ".damaged"), text);
        EXPECT_EQ(bytesOf(listProjectFiles(home.work())), former);
    }
}

TEST(PageOrderJournal, ANameTakenFromOutsideMeanwhileSendsThePictureToTheEnd) {
    TestHome home;
    const QStringList pages = home.addPages(2);
    const QList<QByteArray> former = bytesOf(pages);
    // Page1 is to go to Page3, which an outside program has taken.
    const std::vector<PagePlacement> plan{{fileIdentity(pages[0]), "Page3.jpg"},
                                          {fileIdentity(pages[1]), "Page1.jpg"}};
    writeBytes(QDir(home.work()).filePath("Page3.jpg"), "outside");
    // Page3.jpg is taken, so the first picture goes to Page4.jpg after the highest name, the
    // second becomes Page1.jpg, and the outside file keeps its name and bytes.
    applyPageOrder(home.work(), plan, {});
    EXPECT_EQ(namesIn(home.work()), (QStringList{"Page1.jpg", "Page3.jpg", "Page4.jpg"}));
    EXPECT_EQ(readBytes(QDir(home.work()).filePath("Page1.jpg")), former[1]);
    EXPECT_EQ(readBytes(QDir(home.work()).filePath("Page3.jpg")), "outside");
    EXPECT_EQ(readBytes(QDir(home.work()).filePath("Page4.jpg")), former[0]);
}
