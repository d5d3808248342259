// The window beside other Corvidane processes on the same project: it waits
// for their commands, shows what they changed, is the only window, and
// offers to close a gap in the page numbers.

#include "platform/JpegImage.h"
#include "project/ProjectBusy.h"
#include "project/Workspace.h"
#include "shell/AppForms.h"
#include "shell/TFCorvidane.h"
#include "shell/ThumbStrip.h"
#include "shell/WindowClaim.h"
#include "support/ScriptedPrompter.h"
#include "support/TestHome.h"
#include "support/WindowControls.h"
#include "support/WindowTest.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace corvidane;
using namespace corvidane::test;

namespace {

// Whether another open file holds the exclusive flock on `path` now.
bool lockedByAnother(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd); // gives the lock back if this took it
    return held;
}

class ProjectLockWindow : public WindowTest {
protected:
    TFCorvidane& start() { return showWindow(); }
};

int widthOf(const QString& path) {
    return readJpegHeader(readBytes(path), path).width;
}

TEST_F(ProjectLockWindow, ACommandLineCommandWaitsForTheWindowAndTheStripShowsItsWork) {
    home.addPages(1, 1, {40, 300});
    home.addPages(1, 2, {80, 300});
    TFCorvidane& w = start();
    ASSERT_EQ(strip().count(), 2);
    QTRY_VERIFY_WITH_TIMEOUT(strip().thumbnailsReady(), 5000);
    const QImage first = strip().thumbnail(0), second = strip().thumbnail(1);
    ASSERT_NE(first, second);
    strip().selectRow(1);
    QProcess swap;
    {
        // A window command at work: the other process must wait for it.
        const ProjectBusy::Hold busy = w.projectBusy().hold(Activity::PageCommand);
        swap.start(CORVIDANE_CLI_PATH, {"--home", home.path(), "swap", "1", "2"});
        ASSERT_TRUE(swap.waitForStarted());
        EXPECT_FALSE(swap.waitForFinished(800));
        EXPECT_EQ(widthOf(pageFile(1)), 40);
    }
    QSignalSpy rebuilt(strip().model(), &QAbstractItemModel::modelReset);
    ASSERT_TRUE(swap.waitForFinished(10000));
    EXPECT_EQ(swap.exitCode(), 0) << swap.readAllStandardError().constData();
    EXPECT_EQ(widthOf(pageFile(1)), 80);
    // The strip notices the other program's renames and reads the pages
    // again, keeping the page the user chose.
    EXPECT_TRUE(rebuilt.wait(5000) || rebuilt.count() > 0);
    EXPECT_EQ(strip().selectedFile(), pageFile(2));
    QTRY_VERIFY_WITH_TIMEOUT(strip().thumbnailsReady(), 5000);
    EXPECT_EQ(strip().thumbnail(0), second);
    EXPECT_EQ(strip().thumbnail(1), first);
}

TEST_F(ProjectLockWindow, AWindowCommandWhileAnotherProcessHoldsTheProjectIsRefusedWhole) {
    home.addPages(2);
    TFCorvidane& w = start();
    const QByteArray before = readBytes(pageFile(1));
    // Another process holds the project for longer than the window waits.
    QProcess other;
    other.start("flock", {projectLockFile(home.path()), "sleep", "30"});
    ASSERT_TRUE(other.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(lockedByAnother(projectLockFile(home.path())), 10000);
    strip().selectRow(0);
    prompter.answer(Answer::Ok);
    w.action("RotateCW901")->trigger();
    other.kill();
    other.waitForFinished();
    ASSERT_EQ(prompter.boxes.size(), 1);
    EXPECT_TRUE(prompter.boxes.first().text.startsWith(
        "The project is busy with another Corvidane command"))
        << qPrintable(prompter.boxes.first().text);
    EXPECT_EQ(readBytes(pageFile(1)), before);
    EXPECT_FALSE(w.projectBusy().isBusy());
}

TEST_F(ProjectLockWindow, ASecondWindowOnTheProjectIsRefused) {
    QProcess first;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("CORVIDANE_HOME", home.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    first.setProcessEnvironment(env);
    first.start(CORVIDANE_PROGRAM_PATH, {});
    ASSERT_TRUE(first.waitForStarted());
    const QString claim = QDir(home.path()).filePath("Corvidane.window.lock");
    QTRY_VERIFY_WITH_TIMEOUT(!readBytes(claim).trimmed().isEmpty(), 20000);
    prompter.answer(Answer::Ok);
    EXPECT_FALSE(claimProjectForWindow());
    ASSERT_EQ(prompter.boxes.size(), 1);
    EXPECT_TRUE(prompter.boxes.first().text.startsWith(
        QString("Corvidane is already open on this project (process %1)").arg(first.processId())))
        << qPrintable(prompter.boxes.first().text);
    first.kill();
    first.waitForFinished();
    // The first window gone, this one may open.
    EXPECT_TRUE(claimProjectForWindow());
}

TEST_F(ProjectLockWindow, AGapInThePageNumbersIsClosedWhenTheUserAgrees) {
    home.addPages(1, 1, {40, 300});
    home.addPages(1, 3, {80, 300});
    TFCorvidane& w = start();
    // Declined: nothing is renamed or reversed.
    prompter.answer(Answer::No);
    w.action("ReversePages1")->trigger();
    ASSERT_EQ(prompter.boxes.size(), 1);
    EXPECT_EQ(prompter.boxes[0].caption, "Renumber pages?");
    EXPECT_TRUE(prompter.boxes[0].text.contains("there is no Page2.jpg"));
    EXPECT_EQ(QDir(home.work()).entryList(QDir::Files), (QStringList{"Page1.jpg", "Page3.jpg"}));
    EXPECT_EQ(w.status(), "Nothing was done: the page numbers have a gap.");
    // Agreed: renumbered, then reversed.
    prompter.answer(Answer::Yes);
    w.action("ReversePages1")->trigger();
    EXPECT_EQ(QDir(home.work()).entryList(QDir::Files), (QStringList{"Page1.jpg", "Page2.jpg"}));
    EXPECT_EQ(widthOf(pageFile(1)), 80);
    EXPECT_EQ(widthOf(pageFile(2)), 40);
}

} // namespace
