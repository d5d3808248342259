// How a program tells an installed run from a run in its build folder, and the
// per-user folder it then keeps its files in.

#include "project/InstallLayout.h"
#include "project/Workspace.h"
#include "support/ScopedEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace corvidane;
using namespace corvidane::test;

namespace {

int modeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

} // namespace

TEST(InstallLayout, AnInstalledTreeHasItsDataAndLibraryFolders) {
    QTemporaryDir prefix;
    ASSERT_TRUE(QDir().mkpath(prefix.filePath("bin")));
    ASSERT_TRUE(QDir().mkpath(prefix.filePath("share/corvidane")));
    const InstallLayout layout = installLayoutOf(prefix.filePath("bin"));
    EXPECT_EQ(layout.dataFolder, prefix.filePath("share/corvidane"));
    // The library folder is where the install rules put it, beside share/.
    EXPECT_TRUE(layout.libraryFolder.startsWith(prefix.path() + "/lib"))
        << qPrintable(layout.libraryFolder);
    EXPECT_TRUE(layout.libraryFolder.endsWith("/corvidane")) << qPrintable(layout.libraryFolder);
}

TEST(InstallLayout, ABuildFolderIsNoInstall) {
    for (const QString& folder :
         {QString(CORVIDANE_BUILD_DIR), QString(CORVIDANE_BUILD_DIR) + "/tests", QString()}) {
        const InstallLayout layout = installLayoutOf(folder);
        EXPECT_TRUE(layout.dataFolder.isEmpty()) << qPrintable(folder);
        EXPECT_TRUE(layout.libraryFolder.isEmpty()) << qPrintable(folder);
    }
    // The test program itself runs from the build folder: so does its
    // ProgramFolder rule.
    EXPECT_TRUE(installLayout().dataFolder.isEmpty());
}

// A file at the data folder's name makes no install of it.
TEST(InstallLayout, AFileWhereTheDataFolderWouldBeIsNoInstall) {
    QTemporaryDir prefix;
    ASSERT_TRUE(QDir().mkpath(prefix.filePath("bin")));
    ASSERT_TRUE(QDir().mkpath(prefix.filePath("share")));
    QFile file(prefix.filePath("share/corvidane"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    EXPECT_TRUE(installLayoutOf(prefix.filePath("bin")).dataFolder.isEmpty());
}

TEST(PerUserFolder, FollowsTheXdgRules) {
    QTemporaryDir home;
    const ScopedEnv homeVariable("HOME", home.path().toUtf8());
    struct Case {
        const char* xdg; // nullptr: unset
        QString expected;
    };
    const Case cases[] = {
        {"/srv/data", "/srv/data/corvidane"},
        {"/srv/data/", "/srv/data/corvidane"},
        {"", home.path() + "/.local/share/corvidane"},
        {"relative", home.path() + "/.local/share/corvidane"},
        {nullptr, home.path() + "/.local/share/corvidane"},
    };
    for (const Case& c : cases) {
        const ScopedEnv xdg("XDG_DATA_HOME", c.xdg ? QByteArray(c.xdg) : QByteArray());
        if (!c.xdg)
            qunsetenv("XDG_DATA_HOME");
        EXPECT_EQ(perUserFolder(), c.expected) << (c.xdg ? c.xdg : "(unset)");
    }
}

TEST(PerUserFolder, IsMadeForItsOwnerOnly) {
    QTemporaryDir base;
    const QString folder = base.filePath("a/b/corvidane");
    EXPECT_TRUE(ensurePerUserFolder(folder));
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_EQ(modeOf(folder), 0700);
    // Made already: kept as it is, whatever its mode.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    EXPECT_TRUE(ensurePerUserFolder(folder));
    EXPECT_EQ(modeOf(folder), 0755);
}

TEST(PerUserFolder, IsNotMadeOverAFileOrALink) {
    QTemporaryDir base;
    QFile file(base.filePath("file"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_FALSE(ensurePerUserFolder(base.filePath("file")));
    EXPECT_TRUE(QFileInfo(base.filePath("file")).isFile());
    ASSERT_EQ(::symlink("nowhere", QFile::encodeName(base.filePath("dangling")).constData()), 0);
    EXPECT_FALSE(ensurePerUserFolder(base.filePath("dangling")));
    EXPECT_FALSE(QFileInfo::exists(base.filePath("nowhere")));
    // A link to a folder is a folder.
    ASSERT_TRUE(QDir().mkpath(base.filePath("real")));
    ASSERT_EQ(::symlink("real", QFile::encodeName(base.filePath("linked")).constData()), 0);
    EXPECT_TRUE(ensurePerUserFolder(base.filePath("linked")));
}

// Not installed, CORVIDANE_HOME keeps deciding the ProgramFolder; unset, it is
// the program's folder, as always.
TEST(PerUserFolder, BuildFolderRunKeepsTheProgramFolderRule) {
    setProgramFolderOverride({});
    QTemporaryDir own;
    {
        const ScopedEnv home("CORVIDANE_HOME", own.path().toUtf8());
        EXPECT_EQ(programFolder(), own.path());
    }
    const bool had = qEnvironmentVariableIsSet("CORVIDANE_HOME");
    const QByteArray previous = qgetenv("CORVIDANE_HOME");
    qunsetenv("CORVIDANE_HOME");
    EXPECT_EQ(programFolder(), QDir::cleanPath(QCoreApplication::applicationDirPath()));
    if (had)
        qputenv("CORVIDANE_HOME", previous);
}
