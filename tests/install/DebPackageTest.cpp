// The Debian package: CPack makes it from this build (or CORVIDANE_DEB names
// one scripts/package made); unpacked into a throw-away root it holds every
// installed file, and its dependencies are the Debian packages the program
// needs.

#include "InstallTestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace corvidane::test;

namespace {

class DebPackage : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString deb;

    void SetUp() override {
        if (tool("dpkg-deb").isEmpty())
            GTEST_SKIP() << "dpkg-deb is not installed: no Debian package can be made or read";
        deb = qEnvironmentVariable("CORVIDANE_DEB");
        if (!deb.isEmpty())
            return;
        if (tool("dpkg-shlibdeps").isEmpty())
            GTEST_SKIP() << "dpkg-shlibdeps (dpkg-dev) is not installed: CPack cannot compute "
                            "the package's dependencies";
        const Outcome pack =
            run(CORVIDANE_CPACK_COMMAND,
                {"-G", "DEB", "--config", QString(CORVIDANE_BUILD_DIR) + "/CPackConfig.cmake", "-B",
                 dir.filePath("pack")},
                QProcessEnvironment::systemEnvironment(), 600000);
        ASSERT_EQ(pack.status, 0) << qPrintable(pack.out + pack.err);
        const QStringList made =
            QDir(dir.filePath("pack")).entryList({"corvidane_*.deb"}, QDir::Files);
        ASSERT_EQ(made.size(), 1) << qPrintable(pack.out);
        deb = dir.filePath("pack/" + made.first());
    }

    void checkControlFields();
    void checkFiles();
    void checkDepends();

    QString field(const QString& name) const {
        return run("dpkg-deb", {"-f", deb, name}).out.trimmed();
    }
};

} // namespace

// One package made, then read three ways: making it takes half a minute.
TEST_F(DebPackage, HoldsEveryInstalledFileAndNamesWhatItNeeds) {
    {
        SCOPED_TRACE("control fields");
        checkControlFields();
    }
    {
        SCOPED_TRACE("files");
        checkFiles();
    }
    {
        SCOPED_TRACE("dependencies");
        checkDepends();
    }
}

void DebPackage::checkControlFields() {
    EXPECT_EQ(field("Package"), "corvidane");
    EXPECT_EQ(field("Version"), CORVIDANE_VERSION);
    EXPECT_EQ(field("Section"), "graphics");
    // A summary and a description of lines no longer than Debian's 80 characters.
    const QStringList description = field("Description").split('\n');
    EXPECT_GE(description.size(), 2);
    for (const QString& line : description)
        EXPECT_LE(line.size(), 80) << qPrintable(line);
    EXPECT_TRUE(
        QFileInfo(deb).fileName().startsWith(QString("corvidane_") + CORVIDANE_VERSION + "_"));
}

// Unpacked into a throw-away root: every installed file under /usr, nothing else.
void DebPackage::checkFiles() {
    const QString root = dir.filePath("root");
    const Outcome unpack = run("dpkg", {"-x", deb, root});
    ASSERT_EQ(unpack.status, 0) << qPrintable(unpack.err);
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next().mid(root.size());
    files.sort();
    // The private library folder's place depends on the prefix the build was
    // set up with (lib or lib/<multiarch>); the rest is fixed.
    QString library;
    for (const QString& f : files)
        if (f.endsWith("/corvidane/libcorvidane-sane-dsm.so"))
            library = QFileInfo(f).path();
    ASSERT_TRUE(library.startsWith("/usr/lib/")) << qPrintable(files.join('\n'));
    QStringList expected{
        "/usr/bin/corvidane",
        "/usr/bin/corvidane-cli",
        library + "/corvidane-sane-worker",
        library + "/libcorvidane-sane-dsm.so",
        "/usr/share/applications/corvidane.desktop",
        "/usr/share/bash-completion/completions/corvidane-cli",
        "/usr/share/corvidane/Corvidane.html",
        "/usr/share/icons/hicolor/scalable/apps/corvidane.svg",
        "/usr/share/man/man1/corvidane-cli.1.gz",
        "/usr/share/metainfo/org.corvidane.Corvidane.metainfo.xml",
        "/usr/share/mime/packages/corvidane.xml",
    };
    for (const QString& size : QString(CORVIDANE_ICON_SIZES).split(','))
        expected << QString("/usr/share/icons/hicolor/%1x%1/apps/corvidane.png").arg(size);
    expected.sort();
    EXPECT_EQ(files, expected);
    for (const char* program : {"/usr/bin/corvidane", "/usr/bin/corvidane-cli"})
        EXPECT_TRUE(QFileInfo(root + program).isExecutable()) << program;
}

// Computed from what the programs link, plus what is loaded or run without
// being linked.
void DebPackage::checkDepends() {
    const QString depends = field("Depends");
    QStringList names;
    for (const QString& entry : depends.split(','))
        names << entry.trimmed().section(' ', 0, 0);
    for (const char* needed : {"libqt6widgets6", "libqt6core6", "libqt6gui6", "libqt6printsupport6",
                               "libsane1", "libjpeg62-turbo", "libturbojpeg0", "zlib1g", "libc6",
                               "qt6-qpa-plugins", "qt6-image-formats-plugins", "xdg-utils"})
        EXPECT_TRUE(names.contains(needed)) << needed << " in " << qPrintable(depends);
    // Computed entries carry the lowest version the program needs.
    EXPECT_TRUE(depends.contains(QRegularExpression("libqt6core6 \\(>= [0-9.]+\\)")))
        << qPrintable(depends);
    EXPECT_EQ(names.removeDuplicates(), 0) << qPrintable(depends);
}
