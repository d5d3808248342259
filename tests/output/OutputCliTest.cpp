#include "OutputTestHelpers.h"

#include "output/JPEGArchive.h"
#include "project/Workspace.h"

#include <gtest/gtest.h>

using namespace corvidane;
using namespace corvidane::test;

namespace {

int cli(const QString& home, const QStringList& args, QString* out = nullptr,
        QString* err = nullptr) {
    return runProgram(CORVIDANE_CLI_PATH, QStringList{"--home", home} + args, out, err);
}

TEST(OutputCli, SaveProjectThenOpenProjectRoundTrips) {
    TestHome home;
    const QStringList pages = home.addPages(3);
    QList<QByteArray> saved;
    for (const QString& p : pages)
        saved << readBytes(p);
    QString out, err;
    ASSERT_EQ(cli(home.path(), {"save-project", home.file("p.jct")}, &out, &err), 0)
        << qPrintable(err);
    EXPECT_EQ(out.trimmed(), home.file("p.jct"));
    EXPECT_EQ(ArchiveCount(home.file("p.jct")), 3);

    // A fresh folder without a work folder yet.
    TestHome other;
    QDir(other.work()).removeRecursively();
    ASSERT_EQ(cli(other.path(), {"open-project", home.file("p.jct")}, &out, &err), 0)
        << qPrintable(err);
    EXPECT_EQ(out.trimmed().split('\n').size(), 3);
    for (int n = 1; n <= 3; ++n)
        EXPECT_EQ(readBytes(QDir(other.work()).filePath(QString("Page%1.jpg").arg(n))),
                  saved[n - 1]);
}

TEST(OutputCli, FailuresAndMisuseHaveTheirExitStatus) {
    TestHome home;
    writeBytes(home.file("foreign.jct"), "not a project");
    writeBytes(home.file("cut.jct"), container({}) + lengthField(50) + "x");
    struct Case {
        QStringList args;
        int status;
        const char* message;
    };
    const Case cases[] = {
        {{"save-project", home.file("p.jct")}, 1, "The project has no pages"},
        {{"open-project", home.file("foreign.jct")}, 1, "is not a Corvidane project file"},
        {{"open-project", home.file("cut.jct")}, 1, "Stream read error"},
        {{"export", "--kind", "jpg", home.file("x")}, 1, "The project has no pages"},
        {{"save-project"}, 2, "needs exactly one FILE.jct"},
        {{"export", "--kind", "png", home.file("x")}, 2, "--kind must be jpg, bmp or tif"},
        {{"export", home.file("x")}, 2, "export needs --kind"},
    };
    for (const Case& c : cases) {
        QString err;
        EXPECT_EQ(cli(home.path(), c.args, nullptr, &err), c.status)
            << qPrintable(c.args.join(' '));
        EXPECT_TRUE(err.contains(c.message)) << qPrintable(err);
    }
    EXPECT_FALSE(QFileInfo::exists(home.file("p.jct")));
}

TEST(OutputCli, ExportWritesEveryPageOrOne) {
    TestHome home;
    const QStringList pages = home.addPages(2, 1, {35, 39});
    QString out, err;
    ASSERT_EQ(cli(home.path(), {"export", "--kind", "jpg", home.file("scan.pdf")}, &out, &err), 0)
        << qPrintable(err);
    EXPECT_EQ(out.trimmed().split('\n'),
              (QStringList{home.file("scan-Page1.jpg"), home.file("scan-Page2.jpg")}));
    EXPECT_EQ(readBytes(home.file("scan-Page2.jpg")), readBytes(pages[1]));

    ASSERT_EQ(
        cli(home.path(), {"export", "--kind", "tif", "--page", "2", home.file("one")}, &out, &err),
        0)
        << qPrintable(err);
    EXPECT_EQ(out.trimmed(), home.file("one.tif"));
    EXPECT_EQ(runProgram("tiffinfo", {home.file("one.tif")}), 0);

    EXPECT_EQ(
        cli(home.path(), {"export", "--kind", "bmp", "--page", "3", home.file("x")}, nullptr, &err),
        1);
    EXPECT_TRUE(err.contains("there is no page 3")) << qPrintable(err);
    EXPECT_EQ(cli(home.path(), {"export", "--kind", "bmp", "--page", "0", home.file("x")}), 2);
}

TEST(OutputCli, ABaseThatNamesAFolderIsRefusedAndWritesNothing) {
    TestHome home;
    home.addPages(2);
    const QString folder = home.file("scans.2024");
    QDir().mkpath(folder);
    for (const QString& base : {folder, folder + "/"}) {
        QString err;
        EXPECT_EQ(cli(home.path(), {"export", "--kind", "jpg", base}, nullptr, &err), 2)
            << qPrintable(base);
        EXPECT_TRUE(err.contains("names a folder")) << qPrintable(err);
    }
    EXPECT_FALSE(QFileInfo::exists(home.file("scans-Page1.jpg")));
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files | QDir::Hidden).isEmpty());

    // A name inside the folder is what the user means.
    QString out, err;
    ASSERT_EQ(cli(home.path(), {"export", "--kind", "jpg", folder + "/scan"}, &out, &err), 0)
        << qPrintable(err);
    EXPECT_EQ(out.trimmed().split('\n'),
              (QStringList{folder + "/scan-Page1.jpg", folder + "/scan-Page2.jpg"}));
}

} // namespace
