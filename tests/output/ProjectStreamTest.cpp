// Project files written and read by copying page bytes between files: the
// bytes stay those of the record layout, whatever path the copy takes.

#include "OutputTestHelpers.h"

#include "output/ProjectFile.h"
#include "output/StreamCopy.h"
#include "platform/Error.h"
#include "project/Workspace.h"

#include <QCryptographicHash>
#include <QFile>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

using namespace corvidane;
using namespace corvidane::test;

namespace {

// A page the header check accepts, built byte by byte so that its bytes (and
// a project file of such pages) are the same on every machine: a frame
// header, `appSize` bytes of application segments before it, a
// scan header and `dataSize` bytes of picture data.
QByteArray handMadePage(int seed, int dataSize, int appSize = 0) {
    QByteArray page("\xFF\xD8", 2);
    for (int left = appSize; left > 0;) { // segments hold at most 65533 bytes
        const int size = std::min(left, 60000);
        page += QByteArray("\xFF\xE1", 2);
        page += char((size + 2) >> 8);
        page += char((size + 2) & 0xFF);
        page += QByteArray(size, char('a' + seed % 26));
        left -= size;
    }
    const int width = 16 + seed, height = 8 + 2 * seed;
    page += QByteArray("\xFF\xC0\x00\x11\x08", 5);
    page += char(height >> 8);
    page += char(height & 0xFF);
    page += char(width >> 8);
    page += char(width & 0xFF);
    page += QByteArray("\x03\x01\x11\x00\x02\x11\x00\x03\x11\x00", 10);
    page += QByteArray("\xFF\xDA\x00\x0C\x03\x01\x00\x02\x00\x03\x00\x00\x3F\x00", 14);
    for (int i = 0; i < dataSize; ++i)
        page += char((i * 31 + seed * 7) % 255); // never 0xFF: no marker inside
    page += QByteArray("\xFF\xD9", 2);
    return page;
}

class ProjectStream : public ::testing::Test {
protected:
    TestHome home;
    QString project = home.file("project.jct");

    QList<QByteArray> writePages(int count) {
        QList<QByteArray> pages;
        for (int n = 1; n <= count; ++n) {
            // Page 7's markers stand beyond the first block read for the check.
            pages << handMadePage(n, 1000 + 977 * n, n == 7 ? 70000 : 0);
            writeBytes(pageFile(n), pages.last());
        }
        return pages;
    }
};

TEST_F(ProjectStream, FiftyPagesGiveTheRecordLayoutByteForByteAndOpenAsTheSamePages) {
    const QList<QByteArray> pages = writePages(50);
    saveProject(project, 50);
    const QByteArray saved = readBytes(project);

    QByteArray expected("Corvidane");
    for (const QByteArray& page : pages)
        expected += lengthField(page.size()) + page;
    EXPECT_EQ(saved, expected);
    EXPECT_EQ(QCryptographicHash::hash(saved, QCryptographicHash::Sha256).toHex(),
              "68657b5dee73de441829ca92c81b0fa9824dc5ffc1051a374d4f0735264faf24");

    for (int n = 1; n <= 50; ++n)
        QFile::remove(pageFile(n));
    writeBytes(pageFile(51), handMadePage(51, 10)); // above the count: removed
    EXPECT_EQ(restoreProject(project), 50);
    EXPECT_EQ(pageBytes(50), pages);
    EXPECT_FALSE(QFile::exists(pageFile(51)));
}

TEST_F(ProjectStream, AFullDiskDuringASaveKeepsTheFormerFileAndSaysWhy) {
    writePages(3);
    saveProject(project, 3);
    const QByteArray before = readBytes(project);
    writePages(6);
    QString message;
    {
        FileSizeLimit limit(before.size() + 100);
        try {
            saveProject(project, 6);
        } catch (const Error& e) {
            message = e.text();
        }
    }
    EXPECT_EQ(message, "Unable to write to " + project + ". File too large");
    EXPECT_EQ(readBytes(project), before);
    EXPECT_EQ(fileNames(home.path()), QStringList{"project.jct"});
}

TEST_F(ProjectStream, ADamagedPageBeyondTheFirstBlockIsRefusedByItsHeader) {
    writePages(2);
    QByteArray page = handMadePage(2, 100, 70000);
    page[page.indexOf("\xFF\xC0") + 1] = char(0xE2); // the frame header made an APP2
    writeBytes(pageFile(2), page);
    QString message;
    try {
        saveProject(project, 2);
    } catch (const Error& e) {
        message = e.text();
    }
    EXPECT_EQ(
        message.toStdString(),
        (pageFile(2) + " is not a readable JPEG picture: it has no frame header").toStdString());
    EXPECT_FALSE(QFile::exists(project));
}

// A page that grows while it is copied: the save fails and the former file
// stays, or the record holds exactly the bytes its length says. Never a
// record whose length lies.
TEST_F(ProjectStream, APageThatChangesWhileItIsSavedFailsTheSaveCleanly) {
    writePages(1);
    saveProject(project, 1);
    QByteArray former = readBytes(project); // the last file saved
    writeBytes(pageFile(1), handMadePage(3, 24 * 1024 * 1024));

    std::atomic<bool> stop{false};
    std::thread grower([&] {
        QFile page(pageFile(1));
        if (!page.open(QIODevice::Append))
            return;
        while (!stop) {
            page.write("x", 1);
            page.flush();
        }
    });
    int failures = 0;
    for (int attempt = 0; attempt < 20 && failures == 0; ++attempt) {
        try {
            saveProject(project, 1);
            const QByteArray saved = readBytes(project);
            const qint64 length = qFromLittleEndian<qint64>(saved.constData() + 9);
            ASSERT_EQ(saved.size(), 17 + length);
            EXPECT_EQ(saved.mid(17), readBytes(pageFile(1)).left(length));
            former = saved;
        } catch (const Error& e) {
            ++failures;
            EXPECT_EQ(e.text().toStdString(),
                      (pageFile(1) + " changed while the project file " + project +
                       " was written; the project file was not saved. Save it again.")
                          .toStdString());
            EXPECT_EQ(readBytes(project), former);
        }
    }
    stop = true;
    grower.join();
    EXPECT_GT(failures, 0) << "the page grew throughout, yet no save saw it change";
}

// copyFileBytes: the kernel's copy between files, the buffer where the kernel
// refuses (a pipe), and a source that ends before the length asked for.
TEST(StreamCopy, CopiesTheRangeAskedForOrWhatTheSourceHolds) {
    TestHome home;
    QByteArray source(3 * 1024 * 1024 + 17, '\0');
    for (qsizetype i = 0; i < source.size(); ++i)
        source[i] = char(i * 131 % 251);
    writeBytes(home.file("source"), source);
    const int in = ::open(QFile::encodeName(home.file("source")).constData(), O_RDONLY);
    ASSERT_GE(in, 0);

    struct Case {
        const char* name;
        qint64 offset, length, copied;
    };
    for (const Case& c :
         {Case{"whole", 0, source.size(), source.size()},
          Case{"middle", 1000, 2 * 1024 * 1024, 2 * 1024 * 1024},
          Case{"past the end", source.size() - 50, 400, 50}, Case{"nothing", 5, 0, 0}}) {
        const QString target = home.file("target");
        QFile::remove(target);
        const int out = ::open(QFile::encodeName(target).constData(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(out, 0);
        writeAllTo(out, "head", 4, target); // the copy goes on from the position
        EXPECT_EQ(copyFileBytes(in, c.offset, out, c.length, "source", target), c.copied) << c.name;
        ::close(out);
        EXPECT_EQ(readBytes(target), "head" + source.mid(c.offset, c.copied)) << c.name;
    }

    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    EXPECT_EQ(copyFileBytes(in, 10, pipeEnds[1], 3000, "source", "pipe"), 3000);
    ::close(pipeEnds[1]);
    QByteArray piped(4000, '\0');
    const ssize_t got = ::read(pipeEnds[0], piped.data(), piped.size());
    ::close(pipeEnds[0]);
    ::close(in);
    EXPECT_EQ(piped.left(got), source.mid(10, 3000));
}

} // namespace
