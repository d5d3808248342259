#include "edit/FolderWatch.h"
#include "platform/Error.h"
#include "support/TestHome.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace corvidane;
using namespace corvidane::test;

namespace {

// Long enough for an event that would come to have come: the settling delay
// and then some.
constexpr int kQuietMs = 1200;

class Watch : public ::testing::Test {
protected:
    QTemporaryDir dir;
    FolderWatch watch;
    QSignalSpy changed{&watch, &FolderWatch::changed};

    void write(const QString& name, const QByteArray& bytes = "new contents") {
        writeBytes(dir.filePath(name), bytes);
    }
};

TEST_F(Watch, FiresOnceAfterAnOutsideWriteAndTheSettlingDelay) {
    writeBytes(dir.filePath("Page1.jpg"), "old");
    watch.arm(dir.path());
    EXPECT_TRUE(watch.armed());
    QElapsedTimer clock;
    clock.start();
    write("Page1.jpg");
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_GE(clock.elapsed(), 450); // the 500 ms wait, on a timer
    EXPECT_FALSE(watch.armed());
    // A second save by the other program does not report again.
    write("Page1.jpg", "saved again");
    EXPECT_FALSE(changed.wait(kQuietMs));
    EXPECT_EQ(changed.size(), 1);
}

TEST_F(Watch, SeesWritesInSubfoldersOldAndNew) {
    QDir(dir.path()).mkpath("old/deeper");
    watch.setSettleDelay(10);
    watch.arm(dir.path());
    writeBytes(dir.filePath("old/deeper/a.jpg"), "x");
    ASSERT_TRUE(changed.wait(5000));

    watch.arm(dir.path());
    QDir(dir.path()).mkdir("new");
    QCoreApplication::processEvents(); // the watch learns of the new folder
    writeBytes(dir.filePath("new/b.jpg"), "x");
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_EQ(changed.size(), 2);
}

TEST_F(Watch, ARenameIntoTheFolderCountsAsASave) {
    QTemporaryDir elsewhere;
    writeBytes(dir.filePath(".edit.tmp"), "edited");
    watch.setSettleDelay(10);
    watch.arm(dir.path());
    // Names alone change nothing: only contents written or moved in count.
    QDir(dir.path()).mkdir("empty-folder");
    EXPECT_FALSE(changed.wait(300));
    ASSERT_TRUE(QFile::rename(dir.filePath(".edit.tmp"), dir.filePath("Page1.jpg")));
    EXPECT_TRUE(changed.wait(5000));
}

TEST_F(Watch, NothingAfterDisarmingOrBeforeArming) {
    write("before.jpg");
    watch.arm(dir.path());
    watch.disarm();
    EXPECT_FALSE(watch.armed());
    write("after.jpg");
    EXPECT_FALSE(changed.wait(kQuietMs));
}

TEST_F(Watch, ArmingAgainRestartsTheWatch) {
    watch.setSettleDelay(10);
    watch.arm(dir.path());
    watch.arm(dir.path());
    write("a.jpg");
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_FALSE(changed.wait(300));
    EXPECT_EQ(changed.size(), 1);
}

TEST_F(Watch, AFolderThatIsNotThereIsAClearError) {
    EXPECT_THROW(watch.arm(dir.filePath("missing")), Error);
    EXPECT_FALSE(watch.armed());
}

} // namespace
