// Inputs are read only from regular files and within bounds; outputs replace
// only regular files, and their failures name the file and the system's
// reason.

#include "platform/SafeFile.h"
#include "platform/Error.h"
#include "support/TestHome.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace corvidane;
using namespace corvidane::test;

namespace {

// Runs `act` and reports how long it took. Should it block on the FIFO at
// `fifo`, a writer opened after 5 s frees it, so the test ends either way.
qint64 millisecondsOf(const std::function<void()>& act, const QString& fifo = {}) {
    // done is atomic because the watchdog thread polls it while this thread sets it.
    std::atomic<bool> done{false};
    // Polls every 10 ms for up to 5 s. If act is still running then, opening the FIFO for writing
    // lets a reader stuck opening it carry on. O_NONBLOCK keeps the watchdog itself from waiting,
    // and an open that fails because no reader is there is ignored.
    std::thread watchdog([&] {
        QElapsedTimer waited;
        waited.start();
        while (!done && waited.elapsed() < 5000)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!done && !fifo.isEmpty()) {
            const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
        }
    });
    QElapsedTimer timer;
    timer.start();
    // The watchdog is joined on both paths before leaving, since destroying a joinable std::thread
    // ends the program. The exception is then rethrown unchanged.
    try {
        act();
    } catch (...) {
        done = true;
        watchdog.join();
        throw;
    }
    done = true;
    watchdog.join();
    // The time includes waiting for the watchdog's last poll, about 10 ms at most, far under the
    // 5000 ms the callers test against.
    return timer.elapsed();
}

// The message of the error `act` throws, as text that prints readably.
std::string errorOf(const std::function<void()>& act) {
    // Only Error is caught; anything else propagates to the test. A call that throws nothing
    // yields "(no error)", which then fails the comparison with readable output.
    try {
        act();
    } catch (const Error& e) {
        return e.what();
    }
    return "(no error)";
}

// Comparing as std::string lets gtest print both sides as text on a mismatch.
std::string text(const QString& s) {
    return s.toStdString();
}

class SafeFileChecks : public ::testing::Test {
protected:
    // Members are initialised in declaration order, so home exists before fifo and deviceLink ask
    // it for their paths.
    TestHome home;
    QString fifo = home.file("fifo");
    QString deviceLink = home.file("zero");
    // Makes a FIFO and a symbolic link to /dev/zero in the home before each test; an ASSERT
    // failing here stops the test before its body runs.
    void SetUp() override {
        ASSERT_TRUE(makeFifo(fifo));
        ASSERT_TRUE(QFile::link("/dev/zero", deviceLink));
    }
};

TEST_F(SafeFileChecks, InputsThatAreNoRegularFileAreRefusedWithoutBlocking) {
    struct Case {
        QString path;
        const char* kind;
    };
    for (const Case& c : {Case{fifo, "it is a FIFO"}, Case{deviceLink, "it is a device"},
                          Case{home.work(), "it is a folder"}}) {
        std::string message;
        // The FIFO is handed to millisecondsOf for every case, so a read that blocks opening it is
        // freed after 5 s and reported as blocked rather than hanging the test.
        const qint64 ms =
            millisecondsOf([&] { message = errorOf([&] { readWholeFile(c.path); }); }, fifo);
        EXPECT_LT(ms, 5000) << qPrintable(c.path) << " blocked";
        EXPECT_EQ(message, text("Cannot read file " + c.path + ": " + c.kind +
                                ", not a regular file. Only regular files are read and replaced."));
        // openIfExists must refuse these too, with FileRefused, rather than return an empty value
        // as it does for a missing file.
        EXPECT_THROW(InputFile::openIfExists(c.path), FileRefused) << qPrintable(c.path);
    }
}

TEST_F(SafeFileChecks, ALinkToARegularFileIsReadAndAMissingFileSaysSo) {
    writeBytes(home.file("real.txt"), "contents");
    ASSERT_TRUE(QFile::link(home.file("real.txt"), home.file("link.txt")));
    EXPECT_EQ(readWholeFile(home.file("link.txt")), "contents");

    // Absence is not an error for openIfExists, but readWholeFile throws with the system's reason.
    EXPECT_FALSE(InputFile::openIfExists(home.file("missing")).has_value());
    EXPECT_EQ(errorOf([&] { readWholeFile(home.file("missing")); }),
              text("Cannot open file " + home.file("missing") + ". No such file or directory"));
}

TEST_F(SafeFileChecks, ReadsAreBoundedBeforeAnythingIsRead) {
    writeBytes(home.file("eleven"), "12345678901");
    // The bound is inclusive: 11 bytes pass a limit of 11 and fail a limit of 10.
    EXPECT_EQ(readWholeFile(home.file("eleven"), 11), "12345678901");
    EXPECT_EQ(errorOf([&] { readWholeFile(home.file("eleven"), 10); }),
              text("Cannot read file " + home.file("eleven") +
                   ": it holds 11 bytes, more than the 10 bytes it may hold."));

    // A sparse file far larger than any page: refused at once, nothing read.
    const QString huge = home.file("huge.jpg");
    {
        QFile f(huge);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("\xFF\xD8\xFF");
        // resize makes a sparse file one byte over kMaxInputFileSize without writing its body. It
        // starts with a JPEG start marker, so only its size can be the reason for refusing it.
        ASSERT_TRUE(f.resize(kMaxInputFileSize + 1));
    }
    EXPECT_TRUE(errorOf([&] { readJpegFile(huge); }).find("more than the 1073741824 bytes") !=
                std::string::npos);
}

TEST_F(SafeFileChecks, AJpegFileIsJudgedByItsFirstBytesBeforeItsBody) {
    writeBytes(home.file("empty.jpg"), "");
    writeBytes(home.file("gif.jpg"), "GIF89a and then a long body");
    writeBytes(home.file("ok.jpg"), QByteArray("\xFF\xD8\xFF\xE0 rest", 9));
    // An empty file and one starting like another format are refused on their first bytes, each
    // with its own message, while a file with the start marker comes back byte for byte.
    EXPECT_EQ(errorOf([&] { readJpegFile(home.file("empty.jpg")); }),
              text(home.file("empty.jpg") + " is not a JPEG picture (it is empty)."));
    EXPECT_EQ(errorOf([&] { readJpegFile(home.file("gif.jpg")); }),
              text(home.file("gif.jpg") +
                   " is not a JPEG picture: it does not begin with a JPEG start marker."));
    EXPECT_EQ(readJpegFile(home.file("ok.jpg")), QByteArray("\xFF\xD8\xFF\xE0 rest", 9));
}

TEST_F(SafeFileChecks, OnlyRegularFilesAreReplaced) {
    struct Case {
        QString path;
        const char* kind;
    };
    for (const Case& c :
         {Case{fifo, "a FIFO"}, Case{deviceLink, "a device"}, Case{home.work(), "a folder"}}) {
        EXPECT_EQ(errorOf([&] { writeFileAtomically(c.path, QByteArray("new")); }),
                  text("Cannot create file " + c.path + ": it is " + c.kind +
                       ", not a regular file. Only regular files are read and replaced."));
    }
    // Each target must survive unchanged: the FIFO stays a FIFO, the link still points at
    // /dev/zero and the folder stays a folder.
    EXPECT_EQ(QFileInfo(fifo).isFile(), false);
    EXPECT_EQ(QFileInfo(deviceLink).symLinkTarget(), "/dev/zero");
    EXPECT_TRUE(QFileInfo(home.work()).isDir());
    QStringList left =
        QDir(home.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // Sorting makes the listing independent of directory order.
    left.sort();
    EXPECT_EQ(left.join(' ').toStdString(), "Temp fifo zero"); // no temporary file stays

    // Through a link, the regular file it names is replaced and the link stays.
    writeBytes(home.file("real.txt"), "old");
    ASSERT_TRUE(QFile::link(home.file("real.txt"), home.file("link.txt")));
    // Writing through a link replaces the file it names, and the link itself must remain a link.
    writeFileAtomically(home.file("link.txt"), QByteArray("new"));
    EXPECT_EQ(readBytes(home.file("real.txt")), "new");
    EXPECT_TRUE(QFileInfo(home.file("link.txt")).isSymLink());
}

TEST_F(SafeFileChecks, AFailedWriteNamesTheFileAndTheSystemsReason) {
    const QString target = home.file("out.bin");
    writeBytes(target, "the former file");
    // 256 KiB is four times the 64 KiB limit, so the write must fail partway.
    const QByteArray big(256 * 1024, 'x');
    for (const bool inPieces : {false, true}) {
        std::string message;
        {
            FileSizeLimit limit(64 * 1024);
            message = errorOf([&] {
                if (!inPieces)
                    return writeFileAtomically(target, big);
                // The second pass writes through a callback in 64 pieces of 4096 bytes and throws
                // on the first short write with the device's own error text. Both passes must
                // produce the same message.
                writeFileAtomically(target, [&](QIODevice& out) {
                    for (int i = 0; i < 64; ++i)
                        if (out.write(big.constData(), 4096) != 4096)
                            throw Error("Unable to write to " + target + ". " + out.errorString());
                });
            });
        }
        EXPECT_EQ(message, text("Unable to write to " + target + ". File too large")) << inPieces;
        // The failed replacement leaves the former contents and no temporary file: only fifo,
        // out.bin and zero are listed.
        EXPECT_EQ(readBytes(target), "the former file");
        EXPECT_EQ(QDir(home.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
                  (QStringList{"fifo", "out.bin", "zero"}));
    }
}

// The same on a real full file system, where the system allows mounting one.
TEST(SafeFileOnAFullDisk, TheMessageSaysNoSpaceIsLeft) {
    QTemporaryDir mountPoint;
    // The test runs only as root and where a 64 KiB tmpfs can be mounted; otherwise it is skipped.
    if (geteuid() != 0 ||
        runProgram("mount", {"-t", "tmpfs", "-o", "size=64k", "tmpfs", mountPoint.path()}) != 0)
        GTEST_SKIP() << "no tmpfs can be mounted here";
    const QString target = QDir(mountPoint.path()).filePath("page.bin");
    const std::string message =
        errorOf([&] { writeFileAtomically(target, QByteArray(256 * 1024, 'x')); });
    // Unmounts before the checks and before mountPoint's destructor removes the folder.
    runProgram("umount", {mountPoint.path()});
    EXPECT_EQ(message, text("Unable to write to " + target + ". No space left on device"));
}

} // namespace

TEST(ReplaceFileIfUnchanged, AFileChangedOrReplacedSinceItWasReadIsNotOverwritten) {
    TestHome home;
    const QString path = home.file("Page2.jpg");
    struct Row {
        const char* what;
        std::function<void()> change;
    };
    // Each row takes a version of the file, changes the file behind that version's back, and
    // expects replaceFileIfUnchanged to refuse.
    const Row rows[] = {
        {"rewritten in place", [&] { writeBytes(path, "other program's"); }},
        {"replaced by a rename",
         [&] {
             // The renamed file holds the same bytes as before, so the version must tell files
             // apart by more than their contents.
             writeBytes(path + ".new", "read first");
             QFile::remove(path);
             QFile::rename(path + ".new", path);
         }},
        {"deleted", [&] { QFile::remove(path); }},
    };
    for (const Row& row : rows) {
        writeBytes(path, "read first");
        const FileVersion read = FileVersion::of(path);
        row.change();
        // Records the contents after the change, empty if deleted, to show the refusal wrote
        // nothing.
        const QByteArray now = QFileInfo::exists(path) ? readBytes(path) : QByteArray();
        try {
            replaceFileIfUnchanged(path, "ours", read, "Page 2");
            ADD_FAILURE() << row.what << ": written";
        } catch (const Error& e) {
            EXPECT_EQ(e.text(), "Page 2 was changed by another program; nothing was written")
                << row.what;
        }
        EXPECT_EQ(QFileInfo::exists(path) ? readBytes(path) : QByteArray(), now) << row.what;
        // Counts entries whose names contain Page2: one when the file exists and none when it was
        // deleted, so a leftover temporary file with that in its name shows up.
        EXPECT_EQ(QDir(home.path()).entryList(QDir::Files | QDir::Hidden).filter("Page2").size(),
                  QFileInfo::exists(path) ? 1 : 0)
            << row.what << ": a temporary file was left";
    }
    // With nothing changed since the version was taken, the file is replaced.
    writeBytes(path, "read first");
    replaceFileIfUnchanged(path, "ours", FileVersion::of(path), "Page 2");
    EXPECT_EQ(readBytes(path), "ours");
}
