// The desktop entry, AppStream metainfo and file type description, checked
// with the tools desktops and software centres read them with.

#include "InstallTestSupport.h"
#include "edit/PictureIntake.h"

#include <QDir>
#include <QFile>
#include <QMimeDatabase>
#include <QSettings>
#include <gtest/gtest.h>

using namespace corvidane;
using namespace corvidane::test;

namespace {

const QString kSource = CORVIDANE_SOURCE_DIR;

QString dataFile(const QString& name) {
    return kSource + "/data/" + name;
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The MimeType list of the desktop entry.
QStringList desktopMimeTypes() {
    for (const QByteArray& line : readAll(dataFile("corvidane.desktop")).split('\n'))
        if (line.startsWith("MimeType="))
            return QString::fromUtf8(line.mid(9)).split(';', Qt::SkipEmptyParts);
    return {};
}

} // namespace

TEST(DataFiles, DesktopEntryIsValid) {
    if (tool("desktop-file-validate").isEmpty())
        GTEST_SKIP() << "desktop-file-validate (desktop-file-utils) is not installed";
    const Outcome check = run("desktop-file-validate", {dataFile("corvidane.desktop")});
    EXPECT_EQ(check.status, 0) << qPrintable(check.out + check.err);
    // Hints and warnings too: the entry is to be clean, not merely accepted.
    EXPECT_EQ(check.out + check.err, "");
}

TEST(DataFiles, DesktopEntryStartsTheProgramWithTheFileAndShowsItsIcon) {
    const QString entry = QString::fromUtf8(readAll(dataFile("corvidane.desktop")));
    for (const char* line : {"Exec=corvidane %f", "Icon=corvidane", "Categories=Graphics;Scanning;",
                             "Type=Application", "Name=Corvidane"})
        EXPECT_TRUE(entry.split('\n').contains(line)) << line;
}

// Every picture kind the program brings in that the desktop's type database
// knows is offered in the desktop entry, so that a file manager offers the
// program for it; the project file's own type too.
TEST(DataFiles, DesktopEntryOffersEveryPictureKindTheProgramImports) {
    const QStringList offered = desktopMimeTypes();
    EXPECT_TRUE(offered.contains("application/x-corvidane-project"));
    QMimeDatabase db;
    QStringList missing;
    for (const QMimeType& type : db.allMimeTypes()) {
        if (!type.name().startsWith("image/"))
            continue;
        for (const QString& suffix : type.suffixes()) {
            if (!isAcceptedPicture("x." + suffix))
                continue;
            bool known = offered.contains(type.name());
            for (const QString& alias : type.aliases())
                known = known || offered.contains(alias);
            if (!known)
                missing << type.name() + " (." + suffix + ")";
        }
    }
    EXPECT_TRUE(missing.isEmpty()) << qPrintable(missing.join(", "));
    // And nothing is offered the program does not take.
    for (const QString& name : offered) {
        if (name == "application/x-corvidane-project")
            continue;
        bool taken = false;
        for (const QString& suffix : db.mimeTypeForName(name).suffixes())
            taken = taken || isAcceptedPicture("x." + suffix);
        EXPECT_TRUE(taken) << qPrintable(name);
    }
}

TEST(DataFiles, MetainfoIsValid) {
    if (tool("appstreamcli").isEmpty())
        GTEST_SKIP() << "appstreamcli (appstream) is not installed";
    const QString built =
        QString(CORVIDANE_BUILD_DIR) + "/data/org.corvidane.Corvidane.metainfo.xml";
    const Outcome check = run("appstreamcli", {"validate", "--no-net", "--no-color", built});
    EXPECT_EQ(check.status, 0) << qPrintable(check.out + check.err);
    const QString text = QString::fromUtf8(readAll(built));
    EXPECT_TRUE(text.contains(QString("<release version=\"%1\"").arg(CORVIDANE_VERSION)));
    EXPECT_TRUE(text.contains("<launchable type=\"desktop-id\">corvidane.desktop</launchable>"));
}

TEST(DataFiles, FileTypeDescriptionIsWellFormed) {
    if (tool("xmllint").isEmpty())
        GTEST_SKIP() << "xmllint (libxml2-utils) is not installed";
    const Outcome check = run("xmllint", {"--noout", dataFile("corvidane-mime.xml")});
    EXPECT_EQ(check.status, 0) << qPrintable(check.err);
    EXPECT_EQ(check.err, "");
}

// The description compiled as the desktop compiles it; the database it makes
// then names a project file by its first nine bytes and by its name.
TEST(DataFiles, FileTypeDatabaseKnowsProjectFilesByContentAndName) {
    if (tool("update-mime-database").isEmpty())
        GTEST_SKIP() << "update-mime-database (shared-mime-info) is not installed";
    QTemporaryDir dir;
    const QString mime = dir.path() + "/mime";
    ASSERT_TRUE(QDir().mkpath(mime + "/packages"));
    ASSERT_TRUE(QFile::copy(dataFile("corvidane-mime.xml"), mime + "/packages/corvidane.xml"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PKGSYSTEM_ENABLE_FSYNC", "0");
    // The folder is where the desktop would look, so the tool has nothing to note.
    env.insert("XDG_DATA_DIRS", dir.path());
    const Outcome compile = run("update-mime-database", {mime}, env);
    ASSERT_EQ(compile.status, 0) << qPrintable(compile.err);
    EXPECT_EQ(compile.err, "");

    const QByteArray globs = readAll(mime + "/globs2");
    EXPECT_TRUE(globs.contains(":application/x-corvidane-project:*.jct")) << globs.constData();
    // magic: "[60:application/x-corvidane-project]\n>0=" then the length as
    // two bytes, big-endian, and the bytes.
    const QByteArray magic = readAll(mime + "/magic");
    EXPECT_TRUE(magic.contains(QByteArray("[60:application/x-corvidane-project]\n>0=") +
                               QByteArray("\x00\x09", 2) + "Corvidane"))
        << magic.toHex().constData();
    const QByteArray type = readAll(mime + "/application/x-corvidane-project.xml");
    EXPECT_TRUE(type.contains("Corvidane project")) << type.constData();
}
