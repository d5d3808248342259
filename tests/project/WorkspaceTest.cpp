/*
 * Checks where the program and work folders are and how pages are named. It covers reading a page
 * number back from a path or bare name, listing and counting the work folder's pictures, and which
 * files a pattern delete removes. Two tests go past 65535 to show that page numbers and counts are
 * not limited to 16 bits.
 */
#include "project/Workspace.h"
#include "platform/Error.h"
#include "support/TestHome.h"

#include <QDir>
#include <QFileInfo>

#include <climits>
#include <gtest/gtest.h>
#include <optional>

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

    // The trailing slash is dropped; resetting with an empty override afterwards brings back the
    // default for later tests.
    setProgramFolderOverride(home.file("elsewhere/"));
    EXPECT_EQ(programFolder(), home.path() + "/elsewhere");
    setProgramFolderOverride({});
}

TEST(Workspace, PageNumberOfANameWithoutNumberIsAnError) {
    for (const char* name : {"/x/photo.jpg", "/x/Page.jpg", "/x/PageA.jpg", "/x/Xage12.jpg",
                             "/x/Page12.png", "/x/Page+12.jpg"})
        EXPECT_THROW(pageNumberOf(name), Error) << name;
    // Checks the message too: for PageA the quoted text is A, the part where the number should be.
    try {
        pageNumberOf("/x/PageA.jpg");
    } catch (const Error& e) {
        EXPECT_EQ(e.text(), "'A' is not a valid integer value");
    }
}

TEST(Workspace, OnePageNameReader) {
    const struct {
        const char* name;
        std::optional<int> number;
    } cases[] = {
        {"Page1.jpg", 1},
        {"page12.JPG", 12},
        {"PAGE007.jpg", 7},
        {"Page0.jpg", 0},
        {"Page2147483647.jpg", INT_MAX},
        {"Page2147483648.jpg", std::nullopt},
        {"Page99999999999999999999999.jpg", std::nullopt},
        {"Page.jpg", std::nullopt},
        {"PageA.jpg", std::nullopt},
        {"Page 1.jpg", std::nullopt},
        {"Page+1.jpg", std::nullopt},
        {"Page-1.jpg", std::nullopt},
        {"Page1.jpeg", std::nullopt},
        {"Page1.jpg.bak", std::nullopt},
        {"Xage1.jpg", std::nullopt},
        {"photo.jpg", std::nullopt},
        {"Page1", std::nullopt},
        {"", std::nullopt},
        {"Page\u0661.jpg", std::nullopt}, // an Arabic-Indic digit one
    };
    // Unlike pageNumberOf, this takes a bare name and returns nullopt instead of throwing. Page
    // and .jpg match in any case and leading zeros are accepted. Only ASCII digits without sign or
    // space count, and anything above INT_MAX is rejected rather than wrapped.
    for (const auto& c : cases)
        EXPECT_EQ(pageNumberFromName(QString::fromUtf8(c.name)), c.number) << c.name;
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
    // Pages come first in numeric order, so 10 follows 3, then other .jpg files by name, hidden
    // ones included. notes.txt, the .jpeg page and the folder sub.jpg are left out.
    EXPECT_EQ(names, (QStringList{"Page1.jpg", "Page2.jpg", "Page3.jpg", "Page10.jpg", "Page11.jpg",
                                  "Page12.jpg", ".hidden.jpg", "Album.JPG", "photo.jpg"}));
    // pageCount counts every listed picture, not only Page files: six pages plus three others.
    EXPECT_EQ(pageCount(), 9);
    EXPECT_TRUE(listProjectFiles(home.file("no-such-folder")).isEmpty());
}

TEST(Workspace, CountsMorePagesThanA16BitNumberHolds) {
    TestHome home;
    const int pages = 65537;
    // 65537 empty page files, two more than 65535, the largest value an unsigned 16-bit number
    // holds.
    for (int n = 1; n <= pages; ++n) {
        QFile f(pageFile(n));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const QStringList files = listProjectFiles(workFolder());
    ASSERT_EQ(files.size(), pages);
    // Page 65537 coming last shows the numeric order holds past 16 bits.
    EXPECT_EQ(files.last(), pageFile(pages));
    EXPECT_EQ(pageCount(), pages);
}

TEST(Workspace, DeleteMatchingFilesTakesHiddenAndAnyCaseAndNothingElse) {
    TestHome home;
    QDir work(home.work());
    for (const char* name : {"Page1.jpg", "PAGE2.JPG", ".hidden.jpg", "keep.txt", "keep.jpg.bak"})
        writeBytes(work.filePath(name), "x");
    // The pattern matches in any case and takes hidden files, but only names ending in .jpg, so
    // keep.jpg.bak stays.
    deleteMatchingFiles("*.jpg");
    EXPECT_EQ(work.entryList(QDir::Files | QDir::Hidden, QDir::Name),
              (QStringList{"keep.jpg.bak", "keep.txt"}));
}
