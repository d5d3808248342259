// corvidane-cli scan as a process: a batch cut short, a reader of its output
// that goes away, a kill in the middle of a batch and the memory a long batch
// needs.

#include "ScanTestSupport.h"
#include "platform/JpegCodec.h"
#include "project/Workspace.h"
#include "support/TestHome.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace corvidane;
using namespace corvidane::test;

namespace {

struct Finished {
    int status = -1;    // exit code; -1 when it did not exit normally
    long maxRssKiB = 0; // the child's peak resident memory
};

// Runs the tool with `stdoutFd` as its standard output and waits for it with
// wait4, which tells its peak memory.
Finished runCli(const QStringList& args, int stdoutFd) {
    std::vector<QByteArray> bytes{QByteArray(CORVIDANE_CLI_PATH)};
    for (const QString& a : args)
        bytes.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    Finished f;
    if (rc != 0) {
        ADD_FAILURE() << "cannot start " << argv[0];
        return f;
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return f;
    f.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    f.maxRssKiB = usage.ru_maxrss;
    return f;
}

class ScanBatch : public ::testing::Test {
protected:
    TestHome home;
    SaneTestEnvironment sane;
    QString out, err;

    QStringList withHome(QStringList args) const {
        return QStringList{"--home", home.path()} + args;
    }
    int cli(const QStringList& args) {
        return runProgram(CORVIDANE_CLI_PATH, withHome(args), &out, &err);
    }
    Finished measured(const QStringList& args) {
        const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        const Finished f = runCli(withHome(args), devNull);
        ::close(devNull);
        return f;
    }
    QStringList pageNames() const {
        QStringList names;
        for (const QString& p : listProjectFiles(workFolder()))
            names << QFileInfo(p).fileName();
        return names;
    }
    // Every file of the work folder is Page1.jpg ... PageN.jpg and decodes.
    void expectWholePages(int n) {
        QStringList expected;
        for (int i = 1; i <= n; ++i)
            expected << QString("Page%1.jpg").arg(i);
        EXPECT_EQ(QDir(home.work()).entryList(QDir::Files | QDir::Hidden, QDir::Name).size(), n)
            << "no stray or temporary file";
        EXPECT_EQ(pageNames(), expected);
        for (int i = 1; i <= n; ++i)
            EXPECT_FALSE(loadJpegFile(pageFile(i)).isNull()) << i;
    }
};

QStringList feeder(int dpi, double widthMm, double heightMm) {
    return {"scan",
            "--device",
            "test:0",
            "--source",
            "feeder",
            "--resolution",
            QString::number(dpi),
            "--option",
            QString("br-x=%1").arg(widthMm),
            "--option",
            QString("br-y=%1").arg(heightMm)};
}

} // namespace

TEST_F(ScanBatch, ABatchCutShortFailsWithTheReasonAndThePagesKept) {
    const struct {
        const char* status;
        QString says;
    } rows[] = {
        {"SANE_STATUS_JAMMED",
         "The scan stopped: Document feeder jammed (test:0, page 2). 1 page was kept"},
        {"SANE_STATUS_IO_ERROR",
         "The scan stopped: Error during device I/O (test:0, page 2). 1 page was kept"},
        {"SANE_STATUS_CANCELLED",
         "The scan stopped: a page was cancelled at the scanner. 1 page was kept"},
    };
    for (const auto& r : rows)
        for (bool withPdf : {false, true}) {
            SCOPED_TRACE(std::string(r.status) + (withPdf ? " with --pdf" : ""));
            QDir(home.work()).removeRecursively();
            QStringList args = feeder(30, 20, 25);
            args << "--page-option" << QString("2:read-return-value=%1").arg(r.status);
            const QString pdf = home.file("batch.pdf");
            if (withPdf)
                args << "--pdf" << pdf;
            EXPECT_EQ(cli(args), 1) << qPrintable(err);
            EXPECT_TRUE(err.contains(r.says)) << qPrintable(err);
            EXPECT_EQ(err.contains("no PDF was made"), withPdf) << qPrintable(err);
            EXPECT_FALSE(QFileInfo::exists(pdf)) << "no PDF of part of a batch";
            EXPECT_EQ(out, pageFile(1) + "\n");
            expectWholePages(1);
        }
}

TEST_F(ScanBatch, AJamOnALaterPageNamesThatPage) {
    QStringList args = feeder(30, 20, 25);
    args << "--page-option"
         << "4:read-return-value=SANE_STATUS_JAMMED";
    EXPECT_EQ(cli(args), 1);
    EXPECT_TRUE(err.contains("Document feeder jammed (test:0, page 4). 3 pages were kept"))
        << qPrintable(err);
    expectWholePages(3);
}

TEST_F(ScanBatch, AReaderThatGoesAwayCostsNoPage) {
    // `scan | head -1`: the tool's output is a pipe nobody reads any more.
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    ::close(fds[0]);
    const Finished f = runCli(withHome(feeder(30, 20, 25)), fds[1]);
    ::close(fds[1]);
    EXPECT_EQ(f.status, 0) << "the tool was not killed by SIGPIPE";
    expectWholePages(10);
}

TEST_F(ScanBatch, AKillInTheMiddleOfABatchKeepsEveryPageWrittenBeforeIt) {
    // From the sixth sheet on the test scanner crawls, so the kill comes while
    // the batch is still being scanned.
    QStringList args = feeder(100, 60, 80);
    args << "--page-option"
         << "6:read-limit=yes"
         << "--page-option"
         << "6:read-limit-size=1024"
         << "--page-option"
         << "6:read-delay=yes"
         << "--page-option"
         << "6:read-delay-duration=200000";
    QProcess tool;
    tool.start(CORVIDANE_CLI_PATH, withHome(args));
    ASSERT_TRUE(tool.waitForStarted());
    QDeadlineTimer deadline(60000);
    while (!QFileInfo::exists(pageFile(5)) && !deadline.hasExpired() &&
           tool.state() == QProcess::Running)
        QThread::msleep(20);
    ASSERT_EQ(tool.state(), QProcess::Running) << "the batch was over before the kill";
    ASSERT_TRUE(QFileInfo::exists(pageFile(5)))
        << "pages must be on disk while the batch is still being scanned";
    ::kill(static_cast<pid_t>(tool.processId()), SIGKILL);
    ASSERT_TRUE(tool.waitForFinished(10000));
    expectWholePages(5);
}

TEST_F(ScanBatch, ALongBatchNeedsNoMoreMemoryThanAShortOne) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer keeps freed memory in quarantine";
#endif
    // 600 dpi pages of 100 x 150 mm: 2362 x 3543 pixels, 33 MB as a picture.
    const double onePageKiB = 2362.0 * 3543 * 4 / 1024;
    QStringList single = feeder(600, 100, 150);
    single[4] = "flatbed";
    const Finished one = measured(single);
    QDir(home.work()).removeRecursively();
    const Finished ten = measured(feeder(600, 100, 150));
    ASSERT_EQ(ten.status, 0);
    expectWholePages(10);
    std::printf("peak memory: 1 page %ld KiB, 10 pages %ld KiB; a page's pixels %.0f KiB\n",
                one.maxRssKiB, ten.maxRssKiB, onePageKiB);
    // Beyond a one-page batch, at most the page being encoded while the next
    // one transfers; a batch kept in memory until the feeder is empty needs
    // seven and a half pages more.
    EXPECT_LT(ten.maxRssKiB, one.maxRssKiB + 1.5 * onePageKiB);
}

TEST_F(ScanBatch, NewPagesGoAfterAGapAndLeaveStrayPicturesAlone) {
    home.addPages(2);
    home.addPages(1, 5);
    writeBytes(home.work() + "/cover.jpg", testJpeg({8, 8}, 3));
    const QByteArray page5 = readBytes(pageFile(5));
    ASSERT_EQ(cli({"scan", "--device", "test:0", "--source", "flatbed", "--resolution", "20"}), 0)
        << qPrintable(err);
    EXPECT_EQ(out, pageFile(6) + "\n");
    EXPECT_EQ(readBytes(pageFile(5)), page5);
    EXPECT_EQ(pageNames(),
              (QStringList{"Page1.jpg", "Page2.jpg", "Page5.jpg", "Page6.jpg", "cover.jpg"}));
}
