// What a project replacement killed at each of its steps leaves, and how the
// next start makes the work folder whole again.

#include "project/WorkFolderSwap.h"
#include "project/Workspace.h"
#include "support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace corvidane;
using namespace corvidane::test;

namespace {

// Each test gets its own TestHome. home.work() is its Temp folder, and leftover sets sit beside it
// as hidden folders named .Temp.new-, .Temp.ready- or .Temp.old- followed by a tag.
class WorkFolderRecovery : public ::testing::Test {
protected:
    TestHome home;

    // A set of pages in a folder of the home, each page holding `label`.
    void makeSet(const QString& folder, const QByteArray& label, int pages) {
        QDir(home.path()).mkpath(folder);
        // Each page holds the label followed by its number, for example old3, so a test can tell
        // which set ended up as Temp.
        for (int n = 1; n <= pages; ++n)
            writeBytes(QDir(home.file(folder)).filePath(QString("Page%1.jpg").arg(n)),
                       label + QByteArray::number(n));
    }
    // Lists hidden and system entries too, sorted by name, so leftover dot-folders show up in the
    // comparisons.
    QStringList entriesOf(const QString& folder) const {
        return QDir(folder).entryList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }
    QByteArray page(int n) const { return readBytes(pageFile(n)); }
};

TEST_F(WorkFolderRecovery, AHalfBuiltSetIsRemovedAndTheProjectStays) {
    makeSet("Temp", "old", 3);
    makeSet(".Temp.new-1a2b", "new", 1);
    // A .new folder is a set still being built, so recovery removes it and Temp keeps its three
    // old pages.
    recoverWorkFolder();
    EXPECT_EQ(entriesOf(home.path()), QStringList{"Temp"});
    EXPECT_EQ(entriesOf(home.work()), (QStringList{"Page1.jpg", "Page2.jpg", "Page3.jpg"}));
    EXPECT_EQ(page(3), "old3");
}

TEST_F(WorkFolderRecovery, ACompleteSetNotYetExchangedIsRemovedAndTheOldProjectStays) {
    makeSet("Temp", "old", 3);
    makeSet(".Temp.ready-1a2b", "new", 2);
    // With Temp present, the .ready folder is removed and Temp's pages stay as they were.
    recoverWorkFolder();
    EXPECT_EQ(entriesOf(home.path()), QStringList{"Temp"});
    EXPECT_EQ(page(1), "old1");
    EXPECT_EQ(page(3), "old3");
}

TEST_F(WorkFolderRecovery, AfterTheExchangeTheOldSetGoesAndItsSubFoldersComeBack) {
    makeSet("Temp", "new", 2);
    makeSet(".Temp.ready-1a2b", "old", 3);
    QDir(home.path()).mkpath(".Temp.ready-1a2b/mine/inner");
    writeBytes(home.file(".Temp.ready-1a2b/mine/inner/keep"), "user's");
    // Temp stays and the .ready folder is removed, but its subfolders, here mine with its nested
    // file, are moved into Temp first.
    recoverWorkFolder();
    EXPECT_EQ(entriesOf(home.path()), QStringList{"Temp"});
    EXPECT_EQ(entriesOf(home.work()), (QStringList{"Page1.jpg", "Page2.jpg", "mine"}));
    EXPECT_EQ(readBytes(QDir(home.work()).filePath("mine/inner/keep")), "user's");
    EXPECT_EQ(page(2), "new2");
}

// Without the one-step exchange the work folder is missing for a moment.
TEST_F(WorkFolderRecovery, KilledBetweenTheTwoRenamesTheCompleteNewSetIsTaken) {
    QDir(home.work()).removeRecursively();
    makeSet(".Temp.old-1a2b", "old", 3);
    makeSet(".Temp.ready-1a2b", "new", 2);
    QDir(home.path()).mkpath(".Temp.old-1a2b/mine");
    // With no Temp, the complete .ready set becomes Temp and the .old set's subfolder mine is
    // carried into it; afterwards neither leftover folder remains.
    ASSERT_TRUE(ensureWorkFolder()); // the start-up path
    EXPECT_EQ(entriesOf(home.path()), QStringList{"Temp"});
    EXPECT_EQ(entriesOf(home.work()), (QStringList{"Page1.jpg", "Page2.jpg", "mine"}));
    EXPECT_EQ(page(1), "new1");
}

TEST_F(WorkFolderRecovery, KilledAfterTheOldSetWasPutAsideItComesBack) {
    QDir(home.work()).removeRecursively();
    makeSet(".Temp.old-1a2b", "old", 3);
    makeSet(".Temp.new-1a2b", "new", 1); // not complete: never taken
    // With no Temp and only an incomplete .new set, the .old set becomes Temp again and the .new
    // one is removed.
    recoverWorkFolder();
    EXPECT_EQ(entriesOf(home.path()), QStringList{"Temp"});
    EXPECT_EQ(entriesOf(home.work()), (QStringList{"Page1.jpg", "Page2.jpg", "Page3.jpg"}));
    EXPECT_EQ(page(3), "old3");
}

TEST_F(WorkFolderRecovery, OtherFoldersAndFilesOfTheHomeAreLeftAlone) {
    makeSet("Temp", "old", 1);
    makeSet(".Temp.newer", "x", 1);   // not a name a replacement makes
    makeSet("Temp.new-1a2b", "x", 1); // no leading dot
    writeBytes(home.file(".Temp.new-file"), "a file, not a folder");
    // Only folders named with a dot, Temp., then new-, ready- or old- and a tag are touched.
    // .Temp.newer, a name without the dot, and a plain file named like a set all stay.
    recoverWorkFolder();
    EXPECT_EQ(entriesOf(home.path()),
              (QStringList{".Temp.new-file", ".Temp.newer", "Temp", "Temp.new-1a2b"}));
}

TEST_F(WorkFolderRecovery, NothingIsCleanedWhileAReplacementIsUnderWay) {
    makeSet("Temp", "old", 1);
    // Constructing a WorkFolderSwap already makes its set; recovery while the swap is alive must
    // leave that set in place.
    WorkFolderSwap underWay;
    const QStringList during = entriesOf(home.path());
    ASSERT_EQ(during.size(), 2); // Temp and the set being built
    recoverWorkFolder();
    EXPECT_EQ(entriesOf(home.path()), during);
}

TEST_F(WorkFolderRecovery, AnAbandonedReplacementRemovesWhatItBuilt) {
    makeSet("Temp", "old", 2);
    {
        WorkFolderSwap swap;
        swap.addFile("Page1.jpg", "new1", pageFile(1));
    }
    EXPECT_EQ(entriesOf(home.path()), QStringList{"Temp"});
    EXPECT_EQ(page(1), "old1");
}

} // namespace
