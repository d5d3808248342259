// corvidane-cli under a file-size limit (ulimit -f): a write past it fails
// with "File too large" like a write to a full disk, and the command says so
// and ends with status 1 instead of dying of SIGXFSZ without a word.

#include "project/Workspace.h"
#include "support/TestHome.h"

#include <QDir>
#include <gtest/gtest.h>

namespace corvidane {
namespace {

using test::TestHome;

QMap<QString, QByteArray> filesIn(const QString& folder) {
    QMap<QString, QByteArray> files;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
        files[name] = test::readBytes(QDir(folder).filePath(name));
    return files;
}

TEST(CliFileSizeLimit, EveryWritingCommandReportsFileTooLarge) {
    TestHome home;
    home.addPages(3, 1, {900, 1200});
    for (const QString& page : listProjectFiles(home.work()))
        ASSERT_GT(QFileInfo(page).size(), 8 * 1024) << qPrintable(page);
    const QMap<QString, QByteArray> pages = filesIn(home.work());
    const QMap<QString, QByteArray> homeFiles = filesIn(home.path());
    struct Row {
        QStringList args;
        QString target;
    };
    const Row rows[] = {
        {{"rotate", "--page", "1", "--angle", "90"}, pageFile(1)},
        {{"watermark", "--page", "2", "--at", "20,20", "--text", "Draft"}, pageFile(2)},
        {{"create", "-o", home.file("out.pdf")}, home.file("out.pdf")},
        {{"print", "--output", home.file("out.pdf")}, home.file("out.pdf")},
        {{"save-project", home.file("out.jct")}, home.file("out.jct")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args.first().toStdString());
        QString out, err;
        // 16 blocks of 512 bytes: less than any page or PDF here.
        EXPECT_EQ(test::runShell("ulimit -f 16; exec \"$0\" \"$@\"",
                                 QStringList{CORVIDANE_CLI_PATH, "--home", home.path()} + row.args,
                                 &out, &err),
                  1);
        EXPECT_TRUE(err.startsWith("Unable to write to " + row.target + ". File too large"))
            << err.toStdString();
        EXPECT_EQ(filesIn(home.work()), pages);
        EXPECT_EQ(filesIn(home.path()), homeFiles);
    }
}

} // namespace
} // namespace corvidane
