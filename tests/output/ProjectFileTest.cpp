/*
 * Tests for the project container, which is a file starting with the 9-byte magic "Corvidane" and
 * followed by records, each an 8-byte length field and that many bytes. Each test works in a fresh
 * TestHome. saveProject packs the work folder's pages into the container, restoreProject unpacks
 * them back, and the Archive* functions count, read and append single records. Besides page bytes
 * and counts, the tests check that failures leave the old project file and the old pages as they
 * were. They also check that no hidden ".Temp." folder is left beside the work folder.
 */
#include "OutputTestHelpers.h"

#include "output/JPEGArchive.h"
#include "output/ProjectFile.h"
#include "platform/Error.h"
#include "platform/SafeFile.h"
#include "project/WorkFolderSwap.h"
#include "project/Workspace.h"

#include <QBuffer>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <limits>

using namespace corvidane;
using namespace corvidane::test;

namespace {

// Fixture shared by every test, with one TestHome and the project path inside it that most tests
// save to and restore from.
class ProjectFile : public ::testing::Test {
protected:
    TestHome home;
    QString project = home.file("project.jct");

    // Folders a restore left beside the work folder.
    QStringList sideFolders() const {
        // Only hidden folders whose names start with ".Temp." are returned, so pages, the project
        // file and the work folder itself never show up. Each restore test expects this list to be
        // empty.
        return QDir(home.path())
            .entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)
            .filter(QRegularExpression("^\\.Temp\\."));
    }
};

TEST_F(ProjectFile, SaveThenOpenGivesIdenticalPagesAndTheExactFileSize) {
    home.addPages(2, 1, {40, 52});
    home.addPages(1, 3, {75, 33}); // pages of different sizes
    const QList<QByteArray> saved = pageBytes(3);
    saveProject(project, 3);

    // The file size is the magic plus, for each page, its 8-byte length field and its bytes. For
    // three pages that is 9 + 3 × 8 = 33 bytes plus the sum of the page sizes.
    qint64 expected = 9;
    for (const QByteArray& page : saved)
        expected += 8 + page.size();
    EXPECT_EQ(QFileInfo(project).size(), expected);
    EXPECT_EQ(readBytes(project), container({saved[0], saved[1], saved[2]}));

    // The pages are deleted first, so the equality below can only hold if the restore wrote them
    // from the archive.
    deleteMatchingFiles("*.jpg");
    EXPECT_EQ(restoreProject(project), 3);
    EXPECT_EQ(pageBytes(3), saved);
}

TEST_F(ProjectFile, SavingOverAnExistingProjectLeavesExactlyThePagesJustSaved) {
    home.addPages(5);
    saveProject(project, 5);
    deleteMatchingFiles("*.jpg");
    home.addPages(2, 1, {20, 20});
    // The second save holds fewer pages than the first, so leftover records of the five-page save
    // would show up in the count or the bytes.
    saveProject(project, 2);
    EXPECT_EQ(ArchiveCount(project), 2);
    EXPECT_EQ(readBytes(project), container({readBytes(pageFile(1)), readBytes(pageFile(2))}));
    EXPECT_EQ(fileNames(home.path()), QStringList{"project.jct"}); // no temporary file left
}

TEST_F(ProjectFile, AFailedSaveLeavesTheFormerProjectFileIntact) {
    home.addPages(3);
    saveProject(project, 3);
    const QByteArray before = readBytes(project);
    struct Case {
        const char* name;
        QByteArray page2; // empty: the file is missing
    };
    for (const Case& c : {Case{"missing page", {}}, Case{"page that is no JPEG", "not a JPEG"}}) {
        // Page 2 is removed on every pass. Only the non-JPEG case writes new bytes back, so the
        // first case really has no page 2.
        QFile::remove(pageFile(2));
        if (!c.page2.isEmpty())
            writeBytes(pageFile(2), c.page2);
        EXPECT_THROW(saveProject(project, 3), Error) << c.name;
        // The file must be byte-for-byte the three-page save, and the name check below shows no
        // temporary file was left.
        EXPECT_EQ(readBytes(project), before) << c.name;
        EXPECT_EQ(fileNames(home.path()), QStringList{"project.jct"}) << c.name;
    }
}

TEST_F(ProjectFile, TheWalkEndsAsTheContainerRulesSay) {
    const QByteArray a = testJpeg({8, 8}, 1), b = testJpeg({9, 9}, 2);
    struct Case {
        const char* name;
        QByteArray bytes;
        int count;
    };
    // The walk rules shown here: a length of zero or below ends the list, and the top-bit case is
    // a negative qint64 too. Fewer than 8 trailing bytes cannot form a length field and are
    // ignored. A record whose length runs past the end still counts. Anything that does not start
    // with the exact magic gives -1.
    const Case cases[] = {
        {"magic only", "Corvidane", 0},
        {"two records", container({a, b}), 2},
        {"zero length ends the list", container({a}) + lengthField(0) + lengthField(b.size()) + b,
         1},
        {"negative length ends the list",
         container({a}) + lengthField(-1) + lengthField(b.size()) + b, 1},
        {"top bit set ends the list",
         container({a}) + lengthField(qint64(0x8000000000000010ULL)) + b, 1},
        {"1 trailing byte", container({a, b}) + "x", 2},
        {"7 trailing bytes", container({a, b}) + "1234567", 2},
        {"record running past the end is counted", container({a}) + lengthField(5000) + "xy", 2},
        {"empty file", "", -1},
        {"8 bytes", "Corvidan", -1},
        {"lower-case magic", "corvidane" + lengthField(a.size()) + a, -1},
        {"other file", "%PDF-1.4 something else", -1},
    };
    // The path-based ArchiveCount and the device-based archiveCountOf must agree on every case.
    for (const Case& c : cases) {
        writeBytes(project, c.bytes);
        EXPECT_EQ(ArchiveCount(project), c.count) << c.name;
        QBuffer buffer;
        buffer.setData(c.bytes);
        buffer.open(QIODevice::ReadOnly);
        EXPECT_EQ(archiveCountOf(buffer), c.count) << c.name;
    }
    EXPECT_EQ(ArchiveCount(home.file("missing.jct")), -1);
}

TEST_F(ProjectFile, ArchiveHasMagicReadsTheFirstNineBytes) {
    QBuffer buffer;
    buffer.setData(QByteArray("CorvidaneXYZ"));
    buffer.open(QIODevice::ReadOnly);
    // The buffer starts at position 5 on purpose. The check must seek back to the start and leave
    // the device just past the magic, at 9.
    buffer.seek(5);
    EXPECT_TRUE(ArchiveHasMagic(buffer));
    EXPECT_EQ(buffer.pos(), 9);

    QBuffer shortOne;
    shortOne.setData(QByteArray("Corvidan"));
    shortOne.open(QIODevice::ReadOnly);
    EXPECT_FALSE(ArchiveHasMagic(shortOne));
}

TEST_F(ProjectFile, ArchiveReadStreamOutsideTheRecordsLeavesTheTargetUntouched) {
    const QByteArray a = testJpeg({8, 8}, 1), b = testJpeg({9, 9}, 2);
    writeBytes(project, container({a, b}));
    QByteArray target("untouched");
    // With two records, the valid indexes are 0 and 1, so -1, 2 and 3 must all fail without
    // writing.
    for (int index : {-1, 2, 3}) {
        EXPECT_FALSE(ArchiveReadStream(project, target, index)) << index;
        EXPECT_EQ(target, "untouched") << index;
    }
    for (const QString& notAProject : {home.file("missing.jct"), home.file("foreign.jct")}) {
        // The foreign file's magic is lower case. On the first pass it is written but the missing
        // path is the one checked.
        writeBytes(home.file("foreign.jct"), "corvidane" + lengthField(a.size()) + a);
        EXPECT_FALSE(ArchiveReadStream(notAProject, target, 0));
        EXPECT_EQ(target, "untouched");
    }
    ASSERT_TRUE(ArchiveReadStream(project, target, 1));
    EXPECT_EQ(target, b);
    JpegImage image;
    ASSERT_TRUE(ArchiveReadJpeg(project, image, 0));
    EXPECT_EQ(image.data(), a);
    // ArchiveReadJpeg also decodes the record, so the width of the 8×8 test picture comes back.
    EXPECT_EQ(image.width(), 8);
}

TEST_F(ProjectFile, AppendingStartsEmptyFilesAndLeavesForeignFilesAlone) {
    const QByteArray a = testJpeg({8, 8}, 1), b = testJpeg({9, 9}, 2);

    // Appending to a missing file writes the magic before the first record.
    ArchiveAppendStream(project, a); // a missing file is created
    EXPECT_EQ(readBytes(project), container({a}));

    writeBytes(home.file("empty.jct"), "");
    ArchiveAppendJpeg(home.file("empty.jct"), JpegImage::fromData(a, "a"));
    EXPECT_EQ(readBytes(home.file("empty.jct")), container({a}));

    // The source is appended from its first byte, wherever it stands.
    QBuffer source;
    source.setData(b);
    source.open(QIODevice::ReadOnly);
    // The source is left halfway through. The expected bytes below show that the whole of b is
    // appended all the same.
    source.seek(b.size() / 2);
    ArchiveAppendStream(project, source);
    EXPECT_EQ(readBytes(project), container({a, b}));
    // The writer's lengths are small: the upper four bytes are zero.
    EXPECT_EQ(readBytes(project).mid(9 + 8 + a.size(), 8), lengthField(b.size()));

    // One file is too short for the magic and the other has it in lower case. Appending to either
    // must leave it unchanged.
    for (const QByteArray& foreign :
         {QByteArray("Corv"), QByteArray("corvidane" + lengthField(1) + "x")}) {
        writeBytes(home.file("foreign.jct"), foreign);
        ArchiveAppendStream(home.file("foreign.jct"), a);
        EXPECT_EQ(readBytes(home.file("foreign.jct")), foreign);
    }
}

TEST_F(ProjectFile, AnEmptyRecordIsRefusedBecauseItWouldHideTheRecordsAfterIt) {
    writeBytes(project, container({"x"}));
    // A zero length ends the walk, so an empty record would hide everything appended after it.
    EXPECT_THROW(ArchiveAppendStream(project, QByteArray()), Error);
    EXPECT_EQ(readBytes(project), container({"x"}));
}

TEST_F(ProjectFile, OpenRemovesStalePagesAboveTheRestoredCount) {
    home.addPages(3);
    saveProject(project, 3);
    const QList<QByteArray> saved = pageBytes(3);
    deleteMatchingFiles("*.jpg");
    // After the restore of three pages, Page4 and Page5 are stale and must go. photo.jpg does not
    // have a page name and must stay.
    home.addPages(5, 1, {30, 30});
    writeBytes(QDir(home.work()).filePath("photo.jpg"), testJpeg({8, 8}));

    EXPECT_EQ(restoreProject(project), 3);
    EXPECT_EQ(pageBytes(3), saved);
    EXPECT_EQ(fileNames(home.work()),
              (QStringList{"Page1.jpg", "Page2.jpg", "Page3.jpg", "photo.jpg"}));
    EXPECT_EQ(sideFolders(), QStringList{});
}

// Regression: removing the pages above the restored count once turned a file
// without records into the deletion of the whole project.
TEST_F(ProjectFile, AFileWithoutRecordsChangesNothingAndSaysSo) {
    // Every case has the magic but no countable record. That must throw "holds no pages" and must
    // leave all four existing pages in place rather than removing every page above a count of
    // zero.
    home.addPages(4);
    const QList<QByteArray> before = pageBytes(4);
    const QByteArray a = testJpeg({8, 8}, 1);
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"magic only", "Corvidane"},
        {"first length 0", "Corvidane" + lengthField(0) + lengthField(a.size()) + a},
        {"first length -1", "Corvidane" + lengthField(-1) + a},
        {"first length INT64_MIN", "Corvidane" + lengthField(std::numeric_limits<qint64>::min())},
        {"fewer than 8 bytes after the magic", "Corvidane1234567"},
    };
    for (const Case& c : cases) {
        writeBytes(project, c.bytes);
        try {
            restoreProject(project);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const Error& e) {
            EXPECT_EQ(e.text(), project + " holds no pages") << c.name;
        }
        EXPECT_EQ(pageBytes(4), before) << c.name;
        EXPECT_EQ(fileNames(home.work()).size(), 4) << c.name;
        EXPECT_EQ(sideFolders(), QStringList{}) << c.name;
    }
}

TEST_F(ProjectFile, ARestoreKeepsWhatIsNoPageAndDropsEveryOtherPage) {
    home.addPages(1);
    saveProject(project, 1);
    const QByteArray page1 = readBytes(pageFile(1));
    home.addPages(6, 1, {30, 30});
    const QDir work(home.work());
    writeBytes(work.filePath("notes.txt"), "kept");
    writeBytes(work.filePath(".hidden"), "kept too");
    // These two names differ in case and leading zeros from Page1.jpg, yet the restore treats them
    // as pages and drops them.
    writeBytes(work.filePath("page07.jpg"), "a page by its name");
    writeBytes(work.filePath("PAGE9.JPG"), "another");
    ASSERT_TRUE(work.mkpath("sub/deeper"));
    writeBytes(work.filePath("sub/deeper/file"), "in a sub-folder");
    // The link target is relative. symLinkTarget below resolves it to the absolute path in the
    // work folder.
    ASSERT_TRUE(QFile::link("notes.txt", work.filePath("notes-link")));
    const auto mode = QFileInfo(home.work()).permissions();

    EXPECT_EQ(restoreProject(project), 1);
    EXPECT_EQ(readBytes(pageFile(1)), page1);
    EXPECT_EQ(fileNames(home.work()),
              (QStringList{".hidden", "Page1.jpg", "notes-link", "notes.txt"}));
    EXPECT_EQ(readBytes(work.filePath("notes.txt")), "kept");
    EXPECT_EQ(readBytes(work.filePath(".hidden")), "kept too");
    EXPECT_EQ(QFileInfo(work.filePath("notes-link")).symLinkTarget(), work.filePath("notes.txt"));
    EXPECT_EQ(readBytes(work.filePath("sub/deeper/file")), "in a sub-folder");
    // The restore must also give the work folder back its former permissions.
    EXPECT_EQ(QFileInfo(home.work()).permissions(), mode);
    EXPECT_EQ(sideFolders(), QStringList{});
}

TEST_F(ProjectFile, ARestoreWithoutTheOneStepExchangeGivesTheSameProject) {
    home.addPages(2, 1, {12, 12});
    saveProject(project, 2);
    const QList<QByteArray> saved = pageBytes(2);
    home.addPages(5, 1, {30, 30});
    writeBytes(QDir(home.work()).filePath("photo.jpg"), "kept");
    QDir(home.work()).mkpath("sub");
    // The setting is global, so it is switched back right after the call. The result is kept in a
    // variable so the checks still run with the exchange allowed again.
    setWorkFolderExchangeAllowed(false);
    const int restored = restoreProject(project);
    setWorkFolderExchangeAllowed(true);
    EXPECT_EQ(restored, 2);
    EXPECT_EQ(pageBytes(2), saved);
    EXPECT_EQ(fileNames(home.work()), (QStringList{"Page1.jpg", "Page2.jpg", "photo.jpg"}));
    // The sub-folder is not in the name list above but must still exist.
    EXPECT_TRUE(QFileInfo(QDir(home.work()).filePath("sub")).isDir());
    EXPECT_EQ(sideFolders(), QStringList{});
}

TEST_F(ProjectFile, AWorkFolderWithNoProjectYetIsMade) {
    home.addPages(2);
    saveProject(project, 2);
    const QList<QByteArray> saved = pageBytes(2);
    // With no work folder at all, the restore must create it and still leave no side folder.
    QDir(home.work()).removeRecursively();
    EXPECT_EQ(restoreProject(project), 2);
    EXPECT_EQ(pageBytes(2), saved);
    EXPECT_EQ(sideFolders(), QStringList{});
}

TEST_F(ProjectFile, AWorkFolderThatIsALinkStaysALink) {
    home.addPages(2);
    saveProject(project, 2);
    const QList<QByteArray> saved = pageBytes(2);
    const QString real = home.file("elsewhere/pages");
    QDir().mkpath(QFileInfo(real).path());
    ASSERT_TRUE(QDir().rename(home.work(), real));
    ASSERT_TRUE(QFile::link(real, home.work()));
    home.addPages(3, 1, {30, 30});

    EXPECT_EQ(restoreProject(project), 2);
    EXPECT_TRUE(QFileInfo(home.work()).isSymLink());
    EXPECT_EQ(pageBytes(2), saved);
    // The pages must land in the real folder behind the link. The check on "elsewhere" shows that
    // nothing else, such as a side folder, was left beside it.
    EXPECT_EQ(fileNames(real), (QStringList{"Page1.jpg", "Page2.jpg"}));
    EXPECT_EQ(QDir(home.file("elsewhere"))
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"pages"});
}

// A full disk part-way: the old project stays whole and the message says
// why and that nothing changed.
TEST_F(ProjectFile, AFullDiskDuringARestoreChangesNothing) {
    // The saved pages are 300×300 and the current ones 30×30. So a limit of the current Page1's
    // size plus 10 lets small writes pass and makes the first restored page too large.
    home.addPages(3, 1, {300, 300});
    saveProject(project, 3);
    home.addPages(4, 1, {30, 30});
    const QList<QByteArray> before = pageBytes(4);
    QString message;
    {
        FileSizeLimit limit(readBytes(pageFile(1)).size() + 10);
        try {
            restoreProject(project);
        } catch (const Error& e) {
            message = e.text();
        }
    }
    EXPECT_EQ(message, "Unable to write to " + pageFile(1) +
                           ". File too large. Nothing was changed: the project is as it was.");
    EXPECT_EQ(pageBytes(4), before);
    EXPECT_EQ(fileNames(home.work()).size(), 4);
    EXPECT_EQ(sideFolders(), QStringList{});
}

TEST_F(ProjectFile, ASecondRestoreWhileOneIsUnderWayIsRefused) {
    home.addPages(2);
    saveProject(project, 2);
    const QList<QByteArray> before = pageBytes(2);
    // While this object exists, a restore of the same work folder must be refused with a message
    // that names that folder.
    WorkFolderSwap underWay;
    try {
        restoreProject(project);
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_TRUE(
            e.text().startsWith("Another Corvidane is changing the project in " + home.work()))
            << e.what();
    }
    EXPECT_EQ(pageBytes(2), before);
}

TEST_F(ProjectFile, ProjectFilesThatAreNoRegularFileAreRefusedUnread) {
    home.addPages(2);
    const QList<QByteArray> before = pageBytes(2);
    ASSERT_TRUE(makeFifo(home.file("fifo.jct")));
    // Reading a FIFO can block and /dev/zero never ends, so every entry point must refuse these
    // paths before reading.
    ASSERT_TRUE(QFile::link("/dev/zero", home.file("zero.jct")));
    for (const QString& path : {home.file("fifo.jct"), home.file("zero.jct")}) {
        EXPECT_THROW(restoreProject(path), FileRefused) << qPrintable(path);
        EXPECT_THROW(ArchiveCount(path), FileRefused) << qPrintable(path);
        QByteArray target;
        EXPECT_THROW(ArchiveReadStream(path, target, 0), FileRefused) << qPrintable(path);
        EXPECT_THROW(ArchiveAppendStream(path, QByteArray("x")), FileRefused) << qPrintable(path);
        EXPECT_THROW(saveProject(path, 2), FileRefused) << qPrintable(path);
    }
    // The failed save must not have replaced the FIFO with a regular file.
    EXPECT_FALSE(QFileInfo(home.file("fifo.jct")).isFile());
    EXPECT_EQ(pageBytes(2), before);
}

TEST_F(ProjectFile, AFileThatIsNoProjectChangesNothing) {
    home.addPages(2);
    const QList<QByteArray> before = pageBytes(2);
    // Without the magic, a restore returns -1 and changes nothing, unlike the file with the magic
    // and no records, which throws.
    for (const QByteArray& bytes : {QByteArray(), QByteArray("Corvid"), QByteArray("corvidane")}) {
        writeBytes(project, bytes);
        EXPECT_EQ(restoreProject(project), -1);
        EXPECT_EQ(pageBytes(2), before);
    }
    EXPECT_EQ(restoreProject(home.file("missing.jct")), -1);
    EXPECT_EQ(pageBytes(2), before);
}

// Damaged files: each ends the restore with a clear message before any page
// is written, and allocates nothing near the claimed size.
TEST_F(ProjectFile, ADamagedFileEndsTheRestoreWithAMessageAndChangesNoPage) {
    // The first three cases claim more bytes than the file holds. Their messages name the page by
    // number, and the 2^40 one gives the claimed size, 1099511627776. The last case has a whole
    // record that does not decode as a JPEG.
    const QByteArray a = testJpeg({8, 8}, 1);
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* message;
        bool recordIsWhole; // only its contents are wrong
    };
    const Case cases[] = {
        {"record longer than the rest of the file", container({a}) + lengthField(1000) + "abc",
         "Stream read error: Page 2 of the project file", false},
        {"record of 2^40 bytes", container({a}) + lengthField(qint64(1) << 40) + "abc",
         "claims 1099511627776 bytes, more than any page can hold", false},
        {"record of 2^31 bytes", lengthField(qint64(1) << 31).prepend("Corvidane") + "abc",
         "Page 1 of the project file", false},
        {"record that is not a JPEG", container({a, "not a picture"}),
         "is not a readable JPEG picture", true},
    };
    for (const Case& c : cases) {
        deleteMatchingFiles("*.jpg");
        home.addPages(4, 1, {30, 30});
        const QList<QByteArray> before = pageBytes(4);
        writeBytes(project, c.bytes);
        try {
            restoreProject(project);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const Error& e) {
            EXPECT_TRUE(e.text().contains(c.message)) << c.name << ": " << e.what();
        }
        EXPECT_EQ(pageBytes(4), before) << c.name;
        QByteArray target("untouched");
        // The overrunning record is still counted, so last is the damaged record. For
        // container({a}) plus one bad record the count is 2 and last is 1.
        const int last = ArchiveCount(project) - 1;
        // A whole but non-JPEG record can be read as a stream, so only decoding it must throw.
        if (c.recordIsWhole) {
            JpegImage image;
            EXPECT_THROW(ArchiveReadJpeg(project, image, last), Error) << c.name;
        } else {
            EXPECT_THROW(ArchiveReadStream(project, target, last), Error) << c.name;
            EXPECT_EQ(target, "untouched") << c.name;
        }
    }
}

} // namespace
