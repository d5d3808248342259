// Two commands on one project at once, kills in the middle of a reorder, and
// gaps in the page numbers: no picture is ever lost or doubled.

#include "CliRun.h"
#include "platform/JpegImage.h"
#include "project/PageOrderJournal.h"
#include "project/ProjectLock.h"
#include "project/Workspace.h"
#include "support/TestHome.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <unistd.h>

using namespace corvidane;
using namespace corvidane::test;

namespace {

// The caller owns the returned process, and the tests wrap it in unique_ptr. Every run points the
// CLI at the test's home with --home.
QProcess* startCli(const QString& home, const QStringList& args) {
    auto* p = new QProcess;
    p->start(CORVIDANE_CLI_PATH, QStringList{"--home", home} + args);
    return p;
}

// A picture is known by its width, the narrow side of every test page, and
// stays known when it is turned.
int pictureOf(const QString& path) {
    const JpegHeader h = readJpegHeader(readBytes(path), path);
    // Pages are 40 + 8n wide and 300 high, so the width is the narrow side; a quarter turn only
    // moves it into the height.
    return std::min(h.width, h.height);
}

class ProjectLockCli : public ::testing::Test {
protected:
    TestHome home;

    // Page n: a picture 40 + 8n pixels wide and 300 high.
    void makePages(int count) {
        // The work folder is emptied first, so each run starts with exactly pages 1 to count.
        QDir(home.work()).removeRecursively();
        QDir().mkpath(home.work());
        for (int n = 1; n <= count; ++n)
            home.addPages(1, n, QSize(40 + 8 * n, 300));
    }
    std::vector<int> pictures() {
        std::vector<int> seen;
        for (const QString& p : listProjectFiles(home.work()))
            seen.push_back((pictureOf(p) - 40) / 8);
        return seen;
    }
};

TEST_F(ProjectLockCli, TwoCommandsAtOnceLoseAndDoubleNoPicture) {
    struct Pair {
        QStringList first, second;
        std::vector<int> left; // the pictures afterwards, in any order
    };
    const std::vector<int> all{1, 2, 3, 4, 5, 6};
    const Pair pairs[] = {
        {{"rotate", "--page", "1", "--angle", "90"}, {"swap", "1", "2"}, all},
        {{"watermark", "--all", "--at", "20,100", "--text", "Confidential"}, {"reverse"}, all},
        {{"note", "--page", "2", "--at", "20,30", "Call"},
         {"delete", "--page", "1"},
         {2, 3, 4, 5, 6}},
        {{"mirror", "--page", "1"}, {"move", "1", "6"}, all},
        {{"rotate", "--page", "1", "--angle", "90"},
         {"rotate", "--page", "1", "--angle", "90"},
         all},
    };
    for (const Pair& pair : pairs) {
        // Four runs of each pair, since which command takes the lock first varies between runs.
        for (int run = 0; run < 4; ++run) {
            makePages(6);
            std::unique_ptr<QProcess> a(startCli(home.path(), pair.first));
            std::unique_ptr<QProcess> b(startCli(home.path(), pair.second));
            for (QProcess* p : {a.get(), b.get()}) {
                ASSERT_TRUE(p->waitForFinished(60000));
                const QString err = QString::fromUtf8(p->readAllStandardError());
                // Each either did its work or was refused whole.
                EXPECT_TRUE(p->exitCode() == 0 ||
                            (p->exitCode() == 1 && err.contains("is busy with another")))
                    << qPrintable(p->arguments().join(' ') + ": " + err);
            }
            // Sorted, because a reorder and a delete may land in either order; only the set of
            // pictures is checked.
            std::vector<int> seen = pictures();
            std::sort(seen.begin(), seen.end());
            EXPECT_EQ(seen, pair.left)
                << qPrintable(pair.first.join(' ') + " & " + pair.second.join(' '));
        }
    }
    // Two quarter turns of page 1 make a half turn: neither is lost.
    makePages(2);
    std::unique_ptr<QProcess> a(startCli(home.path(), {"rotate", "--page", "1", "--angle", "90"}));
    std::unique_ptr<QProcess> b(startCli(home.path(), {"rotate", "--page", "1", "--angle", "90"}));
    ASSERT_TRUE(a->waitForFinished(60000) && b->waitForFinished(60000));
    // Both exit 0: the second command waited for the lock instead of being refused.
    ASSERT_EQ(a->exitCode() + b->exitCode(), 0);
    // 48 x 300 again shows both turns ran; one alone would leave 300 x 48.
    const JpegHeader turned = readJpegHeader(readBytes(pageFile(1)));
    EXPECT_EQ(turned.width, 48);
    EXPECT_EQ(turned.height, 300);
}

TEST_F(ProjectLockCli, ACommandWaitsForTheLockThenRefusesNamingTheHolder) {
    makePages(2);
    QString err;
    {
        // The lock is held by the test process itself, so the message must name this process id.
        // It is released when the block ends.
        const ProjectLock held = ProjectLock::acquire();
        QElapsedTimer waited;
        waited.start();
        EXPECT_EQ(cli(home.path(), {"swap", "1", "2"}, &err), 1);
        EXPECT_GE(waited.elapsed(), 4000); // it waited before refusing
        EXPECT_EQ(err.trimmed(),
                  QString("The project is busy with another Corvidane command (process %1); "
                          "nothing was changed.")
                      .arg(::getpid()));
        // Nothing changed while the command was refused: page 1 still holds picture 1.
        EXPECT_EQ(pictures(), (std::vector<int>{1, 2}));
    }
    // Let go, the next command runs at once.
    EXPECT_EQ(cli(home.path(), {"swap", "1", "2"}, &err), 0) << qPrintable(err);
    // Once the lock is free, the swap runs and puts picture 2 first.
    EXPECT_EQ(pictures(), (std::vector<int>{2, 1}));
}

// Every page's bytes in page order.
QList<QByteArray> contents(const QString& folder) {
    QList<QByteArray> list;
    for (const QString& p : listProjectFiles(folder))
        list << readBytes(p);
    return list;
}

TEST_F(ProjectLockCli, AKilledReorderIsWhollyBeforeOrAfterAtTheNextCommand) {
    // 2000 pages make a reorder long enough for a kill to land inside it.
    constexpr int kPages = 2000;
    struct Verb {
        QStringList args;
        std::function<QList<QByteArray>(const QList<QByteArray>&)> after;
    };
    // Each after function gives the order a finished command would leave. interleave pairs the
    // first page with the last, giving 1, 2000, 2, 1999 and so on.
    const Verb verbs[] = {
        {{"delete", "--page", "1"}, [](QList<QByteArray> p) { return p.mid(1); }},
        {{"move", "1", QString::number(kPages)},
         [](QList<QByteArray> p) {
             p.move(0, p.size() - 1);
             return p;
         }},
        {{"interleave"},
         [](const QList<QByteArray>& p) {
             QList<QByteArray> out;
             for (qsizetype i = 0; i < p.size() / 2; ++i)
                 out << p[i] << p[p.size() - 1 - i];
             return out;
         }},
        {{"reverse"},
         [](QList<QByteArray> p) {
             std::reverse(p.begin(), p.end());
             return p;
         }},
    };
    // A fixed seed, so the delays drawn repeat from run to run.
    QRandomGenerator random(20261213);
    int midway = 0;
    for (const Verb& verb : verbs) {
        // How long the command takes whole, to kill it somewhere inside.
        QDir(home.work()).removeRecursively();
        QDir().mkpath(home.work());
        for (int n = 1; n <= kPages; ++n)
            writeBytes(pageFile(n), "picture " + QByteArray::number(n));
        QElapsedTimer whole;
        whole.start();
        ASSERT_EQ(cli(home.path(), verb.args), 0);
        // At least 20 ms, so bounded(took / 3, took) always has a range to draw from.
        const qint64 took = std::max<qint64>(whole.elapsed(), 20);
        for (int kill = 0; kill < 5; ++kill) {
            QDir(home.work()).removeRecursively();
            QDir().mkpath(home.work());
            for (int n = 1; n <= kPages; ++n)
                writeBytes(pageFile(n), "picture " + QByteArray::number(n));
            const QList<QByteArray> before = contents(home.work());
            std::unique_ptr<QProcess> p(startCli(home.path(), verb.args));
            ASSERT_TRUE(p->waitForStarted());
            if (kill % 2 == 0) {
                // Anywhere in the run.
                QThread::msleep(static_cast<unsigned long>(random.bounded(took / 3, took)));
            } else {
                // Inside the renames: once the journal is there.
                QElapsedTimer spun;
                spun.start();
                while (!QFileInfo::exists(pageOrderJournalFile()) && spun.elapsed() < 10000 &&
                       p->state() != QProcess::NotRunning)
                    QThread::usleep(100);
                QThread::usleep(static_cast<unsigned long>(random.bounded(0, 5000)));
            }
            ::kill(static_cast<pid_t>(p->processId()), SIGKILL);
            p->waitForFinished();
            // A journal left behind means the kill fell inside the renames.
            midway += QFileInfo::exists(pageOrderJournalFile()) ? 1 : 0;
            QString err;
            // The next command, even a plain listing, must mend a half-done reorder first.
            ASSERT_EQ(cli(home.path(), {"pages"}, &err), 0) << qPrintable(err);
            const QList<QByteArray> now = contents(home.work());
            // All or nothing: the pages read either as they were or as the finished command would
            // leave them.
            EXPECT_TRUE(now == before || now == verb.after(before))
                << qPrintable(verb.args.join(' ')) << " killed, kill " << kill;
            EXPECT_FALSE(QFileInfo::exists(pageOrderJournalFile()));
            // No stray files: every file in the work folder is a page.
            EXPECT_EQ(QDir(home.work()).entryList(QDir::Hidden | QDir::Files).size(), now.size());
        }
    }
    // Not a measure of the mend, only of the test: some kills must land
    // inside a reorder, or it tested nothing.
    EXPECT_GT(midway, 0);
}

TEST_F(ProjectLockCli, PageNumbersAreTheOrderAndAGapIsNamedWithItsMend) {
    makePages(4);
    QFile::remove(pageFile(3)); // deleted from outside: 1, 2, 4
    struct Refused {
        QStringList args;
    };
    // Each of these relies on page numbers or page order, and each is refused while the gap
    // remains.
    const Refused refused[] = {
        {{"create", "-o", home.file("out.pdf")}},
        {{"print", "--output", home.file("out.pdf")}},
        {{"interleave"}},
        {{"reverse"}},
        {{"delete", "--page", "1"}},
        {{"swap", "1", "2"}},
        {{"save-project", home.file("p.jct")}},
        {{"export", "--kind", "jpg", home.file("x")}},
    };
    for (const Refused& r : refused) {
        QString err;
        EXPECT_EQ(cli(home.path(), r.args, &err), 1) << qPrintable(r.args.join(' '));
        // The error names the gap and its mend, the renumber command.
        EXPECT_TRUE(err.contains("there is no Page3.jpg, and page 3 is the file Page4.jpg") &&
                    err.contains("corvidane-cli renumber"))
            << qPrintable(r.args.join(' ') + ": " + err);
        EXPECT_EQ(pictures(), (std::vector<int>{1, 2, 4}));
    }
    // The refused create and print wrote no PDF.
    EXPECT_FALSE(QFileInfo::exists(home.file("out.pdf")));
    // --page 3 is the third page the strip shows, whatever its name.
    QString err;
    ASSERT_EQ(cli(home.path(), {"rotate", "--page", "3", "--angle", "90"}, &err), 0)
        << qPrintable(err);
    // The third page is Page4.jpg, holding picture 4 at 72 x 300, so after the quarter turn its
    // height is 72.
    EXPECT_EQ(readJpegHeader(readBytes(pageFile(4))).height, 72);
    const QByteArray first = readBytes(pageFile(1)), second = readBytes(pageFile(2));
    // Stamps on page 3 must change Page4.jpg and leave pages 1 and 2 byte for byte as they were.
    for (const QStringList& stamp :
         {QStringList{"note", "--page", "3", "--at", "10,10", "Hi"},
          QStringList{"watermark", "--page", "3", "--at", "10,10", "--text", "Hi"}}) {
        const QByteArray third = readBytes(pageFile(4));
        ASSERT_EQ(cli(home.path(), stamp, &err), 0) << qPrintable(err);
        EXPECT_NE(readBytes(pageFile(4)), third) << qPrintable(stamp.first());
        EXPECT_EQ(readBytes(pageFile(1)), first);
        EXPECT_EQ(readBytes(pageFile(2)), second);
    }
    ASSERT_EQ(cli(home.path(), {"renumber"}, &err), 0) << qPrintable(err);
    // renumber closes the gap by renaming and keeps the pictures in the same order; after that,
    // create is allowed again.
    EXPECT_EQ(QDir(home.work()).entryList(QDir::Files),
              (QStringList{"Page1.jpg", "Page2.jpg", "Page3.jpg"}));
    EXPECT_EQ(pictures(), (std::vector<int>{1, 2, 4}));
    EXPECT_EQ(cli(home.path(), {"create", "-o", home.file("out.pdf")}, &err), 0) << qPrintable(err);
}

} // namespace
