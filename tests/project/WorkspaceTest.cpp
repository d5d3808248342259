#include "project/Workspace.h"
#include "platform/Error.h"
#include "support/TestHome.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace corvidane;
using namespace corvidane::test;

TEST(Workspace, FoldersAndPageNames) {
    TestHome home;
    EXPECT_EQ(programFolder(), home.path());
    EXPECT_EQ(workFolder(), home.path() + "/Temp");
    EXPECT_EQ(pageFile(1), home.path() + "/Temp/Page1.jpg");
    EXPECT_EQ(pageFile(10), home.path() + "/Temp/Page10.jpg");
    // Page numbers are not limited to 16 bits.
    EXPECT_EQ(pageFile(70000), home.path() + "/Temp/Page70000.jpg");
    EXPECT_EQ(pageNumberOf(pageFile(70000)), 70000);
    EXPECT_EQ(pageNumberOf("/x/Page12.jpg"), 12);

    setProgramFolderOverride(home.file("elsewhere/"));
    EXPECT_EQ(programFolder(), home.path() + "/elsewhere");
    setProgramFolderOverride({});
}

TEST(Workspace, PageNumberOfANameWithoutNumberIsAnError) {
    for (const char* name : {"/x/photo.jpg", "/x/Page.jpg", "/x/PageA.jpg"})
        EXPECT_THROW(pageNumberOf(name), Error) << name;
}

TEST(Workspace, ListsPagesInPageOrderThenOtherPicturesByName) {
    TestHome home;
    QDir work(home.work());
    for (int n : {10, 2, 12, 1, 11, 3})
        writeBytes(work.filePath(QString("Page%1.jpg").arg(n)), "x");
    for (const char* other : {"photo.jpg", "Album.JPG", "notes.txt", "Page4.jpeg", ".hidden.jpg"})
        writeBytes(work.filePath(other), "x");
    work.mkdir("sub.jpg");

    QStringList names;
    for (const QString& p : listProjectFiles(work.path()))
        names << QFileInfo(p).fileName();
    EXPECT_EQ(names, (QStringList{"Page1.jpg", "Page2.jpg", "Page3.jpg", "Page10.jpg", "Page11.jpg",
                                  "Page12.jpg", ".hidden.jpg", "Album.JPG", "photo.jpg"}));
    EXPECT_EQ(pageCount(), 9);
    EXPECT_TRUE(listProjectFiles(home.file("no-such-folder")).isEmpty());
}

TEST(Workspace, CountsMorePagesThanA16BitNumberHolds) {
    TestHome home;
    const int pages = 65537;
    for (int n = 1; n <= pages; ++n) {
        QFile f(pageFile(n));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const QStringList files = listProjectFiles(workFolder());
    ASSERT_EQ(files.size(), pages);
    EXPECT_EQ(files.last(), pageFile(pages));
    EXPECT_EQ(pageCount(), pages);
}

TEST(Workspace, DeleteMatchingFilesTakesHiddenAndAnyCaseAndNothingElse) {
    TestHome home;
    QDir work(home.work());
    for (const char* name : {"Page1.jpg", "PAGE2.JPG", ".hidden.jpg", "keep.txt", "keep.jpg.bak"})
        writeBytes(work.filePath(name), "x");
    deleteMatchingFiles("*.jpg");
    EXPECT_EQ(work.entryList(QDir::Files | QDir::Hidden, QDir::Name),
              (QStringList{"keep.jpg.bak", "keep.txt"}));
}
