/*
 * Runs the command-line program as a child process with --home pointing at a scratch TestHome. The
 * tests cover saving and opening project files, exporting pages, exit statuses, and refusing
 * inputs and outputs that are not regular files or that land inside the working folder. In the
 * cases shown, 0 means success, 1 a failure on a well-formed command and 2 a malformed command
 * line. cli prepends --home; tests that need a shell set-up or an explicit extra argument call
 * runShell or runProgram directly.
 */
#include "OutputTestHelpers.h"

#include "output/JPEGArchive.h"
#include "project/Workspace.h"

#include <gtest/gtest.h>

using namespace corvidane;
using namespace corvidane::test;

namespace {

int cli(const QString& home, const QStringList& args, QString* out = nullptr,
        QString* err = nullptr) {
    // out and err are optional, and the result is the program's exit status.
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
    // The saved file must hold exactly the three pages.
    EXPECT_EQ(ArchiveCount(home.file("p.jct")), 3);

    // A fresh folder without a work folder yet.
    TestHome other;
    // The work folder is removed so that open-project must create it itself.
    QDir(other.work()).removeRecursively();
    ASSERT_EQ(cli(other.path(), {"open-project", home.file("p.jct")}, &out, &err), 0)
        << qPrintable(err);
    // open-project prints one line per page it restored.
    EXPECT_EQ(out.trimmed().split('\n').size(), 3);
    for (int n = 1; n <= 3; ++n)
        EXPECT_EQ(readBytes(QDir(other.work()).filePath(QString("Page%1.jpg").arg(n))),
                  saved[n - 1]);
}

TEST(OutputCli, FailuresAndMisuseHaveTheirExitStatus) {
    TestHome home;
    writeBytes(home.file("foreign.jct"), "not a project");
    // This one is an empty container followed by a length field of 50 and only one byte, so
    // reading runs short.
    writeBytes(home.file("cut.jct"), container({}) + lengthField(50) + "x");
    writeBytes(home.file("magic.jct"), "Corvidane");
    struct Case {
        QStringList args;
        int status;
        const char* message;
    };
    // Status 2 marks a malformed command line (a missing or empty name, a bad --kind). Status 1
    // marks a well-formed command that failed, such as a foreign, cut or empty file or a project
    // without pages.
    const Case cases[] = {
        {{"save-project", home.file("p.jct")}, 1, "The project has no pages"},
        {{"open-project", home.file("foreign.jct")}, 1, "is not a Corvidane project file"},
        {{"open-project", home.file("magic.jct")}, 1, "magic.jct holds no pages\n"},
        {{"open-project", ""}, 2, "needs a FILE.jct"},
        {{"save-project", ""}, 2, "needs a FILE.jct"},
        {{"export", "--kind", "jpg", ""}, 2, "export needs a BASE name"},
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
    // An empty base must not end up writing "-Page1.jpg" into the current folder.
    EXPECT_FALSE(QFileInfo::exists("-Page1.jpg")); // nothing in the current folder
}

TEST(OutputCli, AHomeThatIsNoFolderFailsEveryCommand) {
    TestHome home;
    writeBytes(home.file("a-file"), "not a folder");
    for (const QString& where : {home.file("missing"), home.file("a-file")}) {
        for (const QStringList& args :
             {QStringList{"pages"}, QStringList{"flush"}, QStringList{"save-project", "x.jct"},
              QStringList{"export", "--kind", "jpg", home.file("x")}}) {
            QString out, err;
            EXPECT_EQ(cli(where, args, &out, &err), 1) << qPrintable(args.join(' '));
            // The message is matched exactly. A missing folder must not be created, and a file
            // given as home must keep its bytes.
            EXPECT_EQ(err, where.endsWith("missing")
                               ? "The folder " + where + " does not exist; nothing was done.\n"
                               : where + " is not a folder; nothing was done.\n");
            EXPECT_EQ(out, "");
        }
    }
    EXPECT_FALSE(QFileInfo::exists(home.file("missing")));
    EXPECT_EQ(readBytes(home.file("a-file")), "not a folder");
}

TEST(OutputCli, ANameThatIsNoUtf8IsRefusedRatherThanWrittenElsewhere) {
    TestHome home;
    home.addPages(1);
    QString err;
    // $2 is a folder, then "\377.jct": a byte no UTF-8 text holds.
    EXPECT_EQ(runShell("exec \"$0\" --home \"$1\" save-project \"$2/$(printf '\\377').jct\"",
                       {CORVIDANE_CLI_PATH, home.path(), home.path()}, nullptr, &err),
              2);
    EXPECT_TRUE(err.contains("is not valid UTF-8")) << qPrintable(err);
    EXPECT_TRUE(err.contains("\\xff.jct")) << qPrintable(err);
    EXPECT_EQ(fileNames(home.path()), QStringList{});
}

// Outputs aimed at a FIFO or a device are refused, and the FIFO stays.
TEST(OutputCli, OutputsReplaceOnlyRegularFiles) {
    TestHome home;
    home.addPages(2);
    const QString fifo = home.file("out-Page1.jpg");
    ASSERT_TRUE(makeFifo(fifo));
    ASSERT_TRUE(QFile::link("/dev/null", home.file("null.jct")));
    struct Case {
        QStringList args;
        QString target;
    };
    // The cases are a FIFO, a link to /dev/null, an export whose first file name is the FIFO, and
    // create aimed at the FIFO.
    const Case cases[] = {
        {{"save-project", fifo}, fifo},
        {{"save-project", home.file("null.jct")}, home.file("null.jct")},
        {{"export", "--kind", "jpg", home.file("out")}, fifo},
        {{"create", "-o", fifo}, fifo},
    };
    for (const Case& c : cases) {
        QString err;
        EXPECT_EQ(cli(home.path(), c.args, nullptr, &err), 1) << qPrintable(c.args.join(' '));
        EXPECT_TRUE(err.startsWith("Cannot create file " + c.target + ": it is a"))
            << qPrintable(err);
    }
    EXPECT_FALSE(QFileInfo(fifo).isFile());
    EXPECT_TRUE(QFileInfo(home.file("null.jct")).isSymLink());
    // The export stops at the refused first page, so the second page is never written.
    EXPECT_FALSE(QFileInfo::exists(home.file("out-Page2.jpg")));
}

// Every output a command writes is refused inside the working folder, however
// it is named there: the folder itself, a name in it, a link to it or to a
// page, a way back into it through "..". The project stays byte for byte.
TEST(OutputCli, OutputsInsideTheWorkingFolderAreRefused) {
    TestHome home;
    home.addPages(5, 1, {30, 20});
    QDir(home.path()).mkpath("elsewhere");
    ASSERT_TRUE(QFile::link(home.work(), home.file("pages")));
    ASSERT_TRUE(QFile::link(pageFile(1), home.file("linked.jct")));
    const QMap<QString, QByteArray> before = filesWithBytes(home.work());
    const QString back = home.file("elsewhere/../Temp");
    // Each case reaches the work folder another way: by plain path, through the "pages" link,
    // through "elsewhere/..", or through a link to a page file.
    const QStringList cases[] = {
        {"print", "--output", home.work() + "/Page1.jpg"},
        {"create", "-o", home.work() + "/Page2.jpg"},
        {"save-project", home.work() + "/Page3.jpg"},
        {"export", "--kind", "jpg", "--page", "5", home.work() + "/Page4"},
        {"export", "--kind", "jpg", home.work() + "/Page"},
        {"export", "--kind", "bmp", home.work()},
        {"print", "--output", home.work()},
        {"print", "--output", home.file("pages/new.pdf")},
        {"create", "-o", back + "/new.pdf"},
        {"save-project", home.file("linked.jct")},
        {"export", "--kind", "tif", home.file("pages/")},
        {"export", "--kind", "jpg", back + "/Page"},
    };
    for (const QStringList& args : cases) {
        QString out, err;
        EXPECT_EQ(cli(home.path(), args, &out, &err), 1) << qPrintable(args.join(' '));
        EXPECT_TRUE(err.endsWith(" is inside the project's working folder; choose another place\n"))
            << qPrintable(err);
        // Exactly one line of error is expected, with nothing printed on stdout.
        EXPECT_EQ(err.count('\n'), 1) << qPrintable(err);
        EXPECT_EQ(out, "");
        // The working folder's names and bytes must be unchanged after every case.
        EXPECT_EQ(filesWithBytes(home.work()), before) << qPrintable(args.join(' '));
    }
    EXPECT_TRUE(QFileInfo(home.file("linked.jct")).isSymLink());
    EXPECT_EQ(fileNames(home.file("elsewhere")), QStringList{});
}

TEST(OutputCli, InputsThatAreNoRegularFileDoNotBlock) {
    TestHome home;
    const QStringList pages = home.addPages(2);
    const QByteArray page1 = readBytes(pages[0]);
    ASSERT_TRUE(makeFifo(home.file("fifo.jct")));
    QString err;
    // Opening a FIFO for reading blocks until some process writes to it, so the program must look
    // at the file type before reading.
    EXPECT_EQ(runProgram(CORVIDANE_CLI_PATH,
                         {"--home", home.path(), "open-project", home.file("fifo.jct")}, nullptr,
                         &err, 10000),
              1);
    EXPECT_TRUE(err.contains("it is a FIFO")) << qPrintable(err);

    // A page file that is a FIFO, then one linked to /dev/zero.
    QFile::remove(pages[1]);
    ASSERT_TRUE(makeFifo(pages[1]));
    for (const QStringList& args : {QStringList{"create", "-o", home.file("p.pdf")},
                                    QStringList{"save-project", home.file("p.jct")},
                                    QStringList{"export", "--kind", "tif", home.file("e")}}) {
        EXPECT_EQ(runProgram(CORVIDANE_CLI_PATH, QStringList{"--home", home.path()} + args, nullptr,
                             &err, 10000),
                  1)
            << qPrintable(args.join(' '));
        EXPECT_TRUE(err.contains(pages[1] + ": it is a FIFO")) << qPrintable(err);
    }
    QFile::remove(pages[1]);
    // A page linked to /dev/zero would be endless input, and it must be refused as a device.
    ASSERT_TRUE(QFile::link("/dev/zero", pages[1]));
    EXPECT_EQ(runProgram(CORVIDANE_CLI_PATH,
                         {"--home", home.path(), "save-project", home.file("p.jct")}, nullptr, &err,
                         10000),
              1);
    EXPECT_TRUE(err.contains(pages[1] + ": it is a device")) << qPrintable(err);
    EXPECT_EQ(readBytes(pages[0]), page1);
    EXPECT_FALSE(QFileInfo::exists(home.file("p.jct")));
}

TEST(OutputCli, OpenProjectOnAFullDiskSaysSoAndChangesNothing) {
    TestHome home;
    home.addPages(3, 1, {600, 600});
    ASSERT_EQ(cli(home.path(), {"save-project", home.file("big.jct")}), 0);
    deleteMatchingFiles("*.jpg");
    const QStringList pages = home.addPages(4, 1, {20, 20});
    QList<QByteArray> before;
    for (const QString& p : pages)
        before << readBytes(p);
    QString err;
    // ulimit -f caps the size of files the child writes. trap '' XFSZ makes the oversized write
    // fail with "File too large" rather than kill the process. The 600×600 pages saved above
    // cannot be restored within the cap.
    EXPECT_EQ(runShell("trap '' XFSZ; ulimit -f 4; exec \"$0\" --home \"$1\" open-project \"$2\"",
                       {CORVIDANE_CLI_PATH, home.path(), home.file("big.jct")}, nullptr, &err),
              1);
    EXPECT_EQ(err, "Unable to write to " + pageFile(1) +
                       ". File too large. Nothing was changed: the project is as it was.\n");
    for (int n = 0; n < 4; ++n)
        EXPECT_EQ(readBytes(pages[n]), before[n]);
    // The four old pages must stay byte for byte, and no extra file may be left in the folder.
    EXPECT_EQ(fileNames(home.work()).size(), 4);
}

TEST(OutputCli, ExportWritesEveryPageOrOne) {
    TestHome home;
    const QStringList pages = home.addPages(2, 1, {35, 39});
    QString out, err;
    ASSERT_EQ(cli(home.path(), {"export", "--kind", "jpg", home.file("scan.pdf")}, &out, &err), 0)
        << qPrintable(err);
    // The base's extension is replaced, so scan.pdf gives scan-Page1.jpg. A JPEG export copies
    // each page file's bytes unchanged.
    EXPECT_EQ(out.trimmed().split('\n'),
              (QStringList{home.file("scan-Page1.jpg"), home.file("scan-Page2.jpg")}));
    EXPECT_EQ(readBytes(home.file("scan-Page2.jpg")), readBytes(pages[1]));

    ASSERT_EQ(
        cli(home.path(), {"export", "--kind", "tif", "--page", "2", home.file("one")}, &out, &err),
        0)
        << qPrintable(err);
    // With --page, the single output has no -PageN suffix.
    EXPECT_EQ(out.trimmed(), home.file("one.tif"));
    EXPECT_EQ(runProgram("tiffinfo", {home.file("one.tif")}), 0);

    EXPECT_EQ(
        cli(home.path(), {"export", "--kind", "bmp", "--page", "3", home.file("x")}, nullptr, &err),
        1);
    EXPECT_TRUE(err.contains("there is no page 3")) << qPrintable(err);
    // A page number past the end is a failure (1), while page 0 is refused as misuse (2).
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
    // The folder name contains a dot, so this checks that it was not treated as an extension and
    // stripped to "scans".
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
