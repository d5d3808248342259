// This build installed into a scratch prefix: the files land where the
// desktop looks for them, and the installed programs keep the user's files in
// the per-user folder, find their Source Manager and scan.

#include "InstallTestSupport.h"
#include "platform/JpegCodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace corvidane;
using namespace corvidane::test;

namespace {

class InstalledTree : public ::testing::Test {
protected:
    ScratchInstall install;

    void SetUp() override { ASSERT_TRUE(install.ok()) << qPrintable(install.log()); }

    QString cli() const { return install.path("bin/corvidane-cli"); }

    static int modeOf(const QString& path) {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    }
};

} // namespace

TEST_F(InstalledTree, PutsEveryFileWhereTheDesktopLooks) {
    const QString library = CORVIDANE_INSTALL_LIBRARY_DIR;
    const QStringList files{
        "bin/corvidane",
        "bin/corvidane-cli",
        library + "/libcorvidane-sane-dsm.so",
        library + "/corvidane-sane-worker",
        "share/corvidane/Corvidane.html",
        "share/applications/corvidane.desktop",
        "share/icons/hicolor/scalable/apps/corvidane.svg",
        "share/mime/packages/corvidane.xml",
        "share/metainfo/org.corvidane.Corvidane.metainfo.xml",
        QString(CORVIDANE_INSTALL_MAN_DIR) + "/man1/corvidane-cli.1.gz",
        "share/bash-completion/completions/corvidane-cli",
    };
    for (const QString& file : files)
        EXPECT_TRUE(QFileInfo(install.path(file)).isFile()) << qPrintable(file);
    for (const QString& program :
         QStringList{"bin/corvidane", "bin/corvidane-cli", library + "/corvidane-sane-worker"})
        EXPECT_TRUE(QFileInfo(install.path(program)).isExecutable()) << qPrintable(program);
}

TEST_F(InstalledTree, HasTheIconAtEverySize) {
    for (const QString& size : QString(CORVIDANE_ICON_SIZES).split(',')) {
        const QString file =
            install.path(QString("share/icons/hicolor/%1x%1/apps/corvidane.png").arg(size));
        const QImage icon(file);
        ASSERT_FALSE(icon.isNull()) << qPrintable(file);
        EXPECT_EQ(icon.size(), QSize(size.toInt(), size.toInt())) << qPrintable(file);
        EXPECT_TRUE(icon.hasAlphaChannel());
        // Drawn: the corner is see-through, the middle is not.
        EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0);
        EXPECT_EQ(qAlpha(icon.pixel(icon.width() / 2, icon.height() / 2)), 255);
    }
}

// Nothing of the build folder stays in the installed programs.
TEST_F(InstalledTree, ProgramsNameNoFolderOfTheBuild) {
    if (tool("readelf").isEmpty())
        GTEST_SKIP() << "readelf (binutils) is not installed";
    const QString library = CORVIDANE_INSTALL_LIBRARY_DIR;
    for (const QString& file :
         QStringList{"bin/corvidane", "bin/corvidane-cli", library + "/libcorvidane-sane-dsm.so",
                     library + "/corvidane-sane-worker"}) {
        const Outcome dynamic = run("readelf", {"-d", install.path(file)});
        ASSERT_EQ(dynamic.status, 0) << qPrintable(dynamic.err);
        EXPECT_FALSE(dynamic.out.contains("RPATH")) << qPrintable(file + dynamic.out);
        EXPECT_FALSE(dynamic.out.contains("RUNPATH")) << qPrintable(file + dynamic.out);
    }
}

// Installed, the tool keeps the project in ~/.local/share/corvidane, made on
// first use for its owner only, and scans there through the Source Manager of
// the install (none lies beside the installed program).
TEST_F(InstalledTree, ToolScansIntoThePerUserFolder) {
    const QString home = install.scratch("home");
    ASSERT_FALSE(QFileInfo::exists(install.path("bin/libcorvidane-sane-dsm.so")));
    const Outcome scan =
        run(cli(), {"scan", "--device", "test:0", "--resolution", "30"}, userEnvironment(home));
    ASSERT_EQ(scan.status, 0) << qPrintable(scan.err);
    const QString folder = home + "/.local/share/corvidane";
    EXPECT_EQ(scan.out, folder + "/Temp/Page1.jpg\n");
    EXPECT_EQ(modeOf(folder), 0700);
    const QImage page = loadJpegFile(folder + "/Temp/Page1.jpg");
    EXPECT_FALSE(page.isNull());
    const Outcome pages = run(cli(), {"pages"}, userEnvironment(home));
    EXPECT_EQ(pages.status, 0) << qPrintable(pages.err);
    EXPECT_EQ(pages.out, folder + "/Temp/Page1.jpg\n");
    // Nothing was written beside the installed programs.
    EXPECT_EQ(QDir(install.path("bin")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
              (QStringList{"corvidane", "corvidane-cli"}));
}

// Which folder the installed tool works in, by what is set.
TEST_F(InstalledTree, ToolFolderFollowsXdgDataHomeCorvidaneHomeAndHome) {
    const QString home = install.scratch("home");
    const QString xdg = install.scratch("xdg");
    const QString own = install.scratch("own");
    const QString given = install.scratch("given");
    struct Case {
        const char* what;
        QProcessEnvironment env;
        QStringList before; // arguments before the command
        QString folder;
    };
    QProcessEnvironment withOwn = userEnvironment(home, xdg);
    withOwn.insert("CORVIDANE_HOME", own);
    const Case cases[] = {
        {"XDG_DATA_HOME", userEnvironment(home, xdg), {}, xdg + "/corvidane"},
        // Not absolute: the XDG rules say to ignore it.
        {"relative XDG_DATA_HOME",
         userEnvironment(home, "relative/data"),
         {},
         home + "/.local/share/corvidane"},
        {"empty XDG_DATA_HOME", userEnvironment(home, ""), {}, home + "/.local/share/corvidane"},
        {"CORVIDANE_HOME", withOwn, {}, own},
        {"--home", withOwn, {"--home", given}, given},
    };
    const QString picture = install.scratch("pictures") + "/one.png";
    QImage one(30, 40, QImage::Format_RGB32);
    one.fill(Qt::red);
    ASSERT_TRUE(one.save(picture));
    for (const Case& c : cases) {
        const Outcome import = run(cli(), c.before + QStringList{"import", picture}, c.env);
        EXPECT_EQ(import.status, 0) << c.what << ": " << qPrintable(import.err);
        EXPECT_EQ(import.out, c.folder + "/Temp/Page1.jpg\n") << c.what;
        EXPECT_TRUE(QFileInfo(c.folder + "/Temp/Page1.jpg").isFile()) << c.what;
        QDir(c.folder + "/Temp").removeRecursively();
    }
}

// A per-user folder that cannot be made is reported, and nothing is done.
TEST_F(InstalledTree, ToolReportsAPerUserFolderItCannotMake) {
    const QString home = install.scratch("home");
    ASSERT_TRUE(QDir().mkpath(home + "/.local/share"));
    QFile blocker(home + "/.local/share/corvidane");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const Outcome pages = run(cli(), {"pages"}, userEnvironment(home));
    EXPECT_EQ(pages.status, 1);
    EXPECT_EQ(pages.err, home + "/.local/share/corvidane is not a folder; nothing was done.\n");
    EXPECT_TRUE(QFileInfo(home + "/.local/share/corvidane").isFile());
}

// A folder the user made already keeps the mode the user gave it.
TEST_F(InstalledTree, ToolLeavesAnExistingPerUserFolderAsItIs) {
    const QString home = install.scratch("home");
    const QString folder = home + "/.local/share/corvidane";
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0750), 0);
    const Outcome pages = run(cli(), {"pages"}, userEnvironment(home));
    EXPECT_EQ(pages.status, 0) << qPrintable(pages.err);
    EXPECT_EQ(modeOf(folder), 0750);
}
