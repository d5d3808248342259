// open-project killed at random moments: every time the project is wholly
// the old one or wholly the new one, and the next run clears what the killed
// one left.

#include "OutputTestHelpers.h"

#include "output/ProjectFile.h"
#include "project/Workspace.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>
#include <unistd.h>

using namespace corvidane;
using namespace corvidane::test;

namespace {

constexpr int kOldPages = 250;
constexpr int kNewPages = 200;
constexpr int kKills = 20;

QList<QByteArray> pagesIn(const QString& folder) {
    QList<QByteArray> pages;
    for (int n = 1;; ++n) {
        const QString path = QDir(folder).filePath(QString("Page%1.jpg").arg(n));
        if (!QFileInfo::exists(path))
            return pages;
        pages << readBytes(path);
    }
}

QStringList sideFolders(const QString& home) {
    return QDir(home)
        .entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)
        .filter(QRegularExpression("^\\.Temp\\."));
}

TEST(OpenProjectKill, AKilledOpenLeavesTheOldProjectOrTheNewOneWhole) {
    TestHome home;
    // The new project: 200 small pages in a project file.
    home.addPages(kNewPages, 1, {16, 16});
    const QList<QByteArray> newPages = pagesIn(home.work());
    const QString project = home.file("new.jct");
    saveProject(project, kNewPages);
    // The old project: 250 other pages, kept aside to be put back.
    deleteMatchingFiles("*.jpg");
    home.addPages(kOldPages, 1, {12, 12});
    const QList<QByteArray> oldPages = pagesIn(home.work());
    const QString oldCopy = home.file("old-copy");
    ASSERT_TRUE(QDir().mkpath(oldCopy));
    for (int n = 1; n <= kOldPages; ++n)
        ASSERT_TRUE(
            QFile::rename(pageFile(n), QDir(oldCopy).filePath(QString("Page%1.jpg").arg(n))));
    // Hard links: no page file is ever changed in place, only replaced.
    auto putOldBack = [&] {
        QDir(home.work()).removeRecursively();
        QDir().mkpath(home.work());
        for (int n = 1; n <= kOldPages; ++n)
            ASSERT_EQ(::link(QFile::encodeName(QDir(oldCopy).filePath(QString("Page%1.jpg").arg(n)))
                                 .constData(),
                             QFile::encodeName(pageFile(n)).constData()),
                      0);
    };

    putOldBack();
    const QStringList openArgs{"--home", home.path(), "open-project", project};
    // How long a whole run takes, so that the kills fall inside one.
    QElapsedTimer timer;
    timer.start();
    ASSERT_EQ(runProgram(CORVIDANE_CLI_PATH, openArgs), 0);
    const qint64 runMs = std::max<qint64>(timer.elapsed(), 20);
    ASSERT_EQ(pagesIn(home.work()), newPages);

    int wereOld = 0, wereNew = 0;
    for (int kill = 0; kill < kKills; ++kill) {
        putOldBack();
        QProcess run;
        run.start(CORVIDANE_CLI_PATH, openArgs);
        ASSERT_TRUE(run.waitForStarted());
        // A random moment of the run: start-up, reading, writing, exchange.
        const auto delay = std::chrono::microseconds(
            QRandomGenerator::global()->bounded(static_cast<quint32>(runMs * 1000)));
        std::this_thread::sleep_for(delay);
        ::kill(static_cast<pid_t>(run.processId()), SIGKILL);
        ASSERT_TRUE(run.waitForFinished(10000));

        // As the kill left it, before anything cleans up.
        const QList<QByteArray> left = pagesIn(home.work());
        const QStringList names = fileNames(home.work());
        const bool isOld = left == oldPages && names.size() == kOldPages;
        const bool isNew = left == newPages && names.size() == kNewPages;
        EXPECT_TRUE(isOld || isNew) << "kill " << kill << " after " << delay.count() << " us left "
                                    << names.size() << " files";
        wereOld += isOld;
        wereNew += isNew;

        // The next run clears what the killed one left and sees the same project.
        QString out;
        ASSERT_EQ(runProgram(CORVIDANE_CLI_PATH, {"--home", home.path(), "pages"}, &out), 0);
        EXPECT_EQ(sideFolders(home.path()), QStringList{}) << "kill " << kill;
        EXPECT_EQ(out.trimmed().split('\n').size(), isNew ? kNewPages : kOldPages);
        EXPECT_EQ(pagesIn(home.work()), isNew ? newPages : oldPages);
    }
    std::printf("[          ] a run takes %lld ms; %d kills left the old project, %d the new\n",
                static_cast<long long>(runMs), wereOld, wereNew);
}

} // namespace
