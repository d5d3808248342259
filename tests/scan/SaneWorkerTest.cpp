// SANE's drivers run in corvidane-sane-worker. These tests play a worker
// that breaks the protocol, and drive the faulty backend (tests/scan/faulty)
// through the session layer, the command-line tool and the window: a driver
// that crashes or hangs ends the batch with a message, the pages before it
// are kept, and no worker process is left behind.

#include "scan/bridge/SaneWorker.h"
#include "ScanTestSupport.h"
#include "platform/Error.h"
#include "platform/JpegCodec.h"
#include "project/Workspace.h"
#include "scan/Dib.h"
#include "scan/MultiTWAIN.h"
#include "scan/ScanCommands.h"
#include "scan/ScanJob.h"
#include "scan/SourceManagerBridge.h"
#include "shell/AppForms.h"
#include "shell/TFCorvidane.h"
#include "support/FuzzInputs.h"
#include "support/ScopedEnv.h"
#include "support/ScriptedPrompter.h"
#include "support/TestHome.h"
#include "support/WindowControls.h"
#include "support/WorkerAnswersExercise.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <thread>

using namespace corvidane;
using namespace corvidane::test;
using namespace corvidane::twain;
using namespace std::chrono_literals;
namespace wire = corvidane::sane::wire;

namespace {

// The processes whose parent is `parent`, zombies included.
QList<int> childrenOf(int parent) {
    // Tests the bridge's worker process from three sides. PlayedWorker forks a child that only
    // pauses and hands one end of a socket pair to sane::Worker, while the test writes raw wire
    // messages on the other end. This checks that malformed answers, bad greetings, unfit shared
    // buffers and missed bounds throw WorkerStopped and leave the child killed and reaped.
    // FaultyEnvironment points SANE at the faulty backend, so scans through the session layer, the
    // command-line tool and the window can meet crashes and hangs. Each of these checks the kept
    // pages and the message, and uses childrenOf to check that no child process is left.
    QList<int> children;
    // Reads /proc, whose numbered entries are processes; the fourth field of each stat file is the
    // parent's pid.
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const int pid = entry.toInt(&number);
        if (!number)
            continue;
        QFile stat("/proc/" + entry + "/stat");
        // A process can end between the listing and the open, so a stat file that cannot be opened
        // is skipped.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // "pid (name) state ppid ...": the name may hold spaces and parentheses.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1].toInt() == parent)
            children << pid;
    }
    return children;
}

// SANE sees only the faulty backend; the worker finds its library through
// LD_LIBRARY_PATH, as SANE's dll backend searches there first.
struct FaultyEnvironment {
    SaneTestEnvironment sane;
    // SANE reads its configuration from the faulty test data folder, so only that backend is
    // loaded.
    ScopedEnv config{"SANE_CONFIG_DIR", QByteArray(CORVIDANE_TEST_DATA) + "/scan/faulty"};
    ScopedEnv library{"LD_LIBRARY_PATH",
                      QByteArray(CORVIDANE_FAULTY_BACKEND_DIR) + ":" + qgetenv("LD_LIBRARY_PATH")};
    // A short cancel bound keeps the cases with a hung cancel quick.
    ScopedEnv cancelBound{"CORVIDANE_SANE_CANCEL_TIMEOUT", "1"};
};

// The name after faulty: picks the backend's behaviour, and fault-page picks the sheet it fails
// on, 3 unless given.
ScanSettings faulty(const char* device, int faultPage = 3) {
    ScanSettings s;
    s.device = QString("faulty:") + device;
    s.source = "feeder";
    s.resolution = 30;
    s.options = {{"fault-page", QString::number(faultPage)}};
    return s;
}

void useFaultyBridge(const ScanSettings& settings) {
    TWAIN_SetSourceManagerPath(CORVIDANE_SANE_DSM_PATH);
    setSourceScanSettings(settings);
}

// Every byte of sheet N of the faulty backend is 20 * N.
int sheetOf(const QImage& picture) {
    // Sheet 3 has bytes of 60, so the centre pixel's red gives 60 / 20 = 3.
    return qRed(picture.pixel(picture.width() / 2, picture.height() / 2)) / 20;
}

// --- a worker played by the test ---------------------------------------------

// A child process that only waits, standing in for the worker; the test
// writes the worker's messages on the other end of the socket pair.
class PlayedWorker {
public:
    // The test keeps one end of the socket pair and writes the worker's answers there;
    // sane::Worker gets the other end and the child's pid.
    PlayedWorker() {
        int fds[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        pid_ = fork();
        // The child never leaves this loop; it lives until it is killed.
        if (pid_ == 0) {
            for (;;)
                pause();
        }
        peer_ = fds[1];
        worker = std::make_unique<sane::Worker>(fds[0], pid_);
    }
    ~PlayedWorker() {
        worker.reset();
        close(peer_);
    }
    void send(const std::vector<unsigned char>& bytes) {
        // A write must go out whole; a short one would leave a message cut short and change what
        // the row tests.
        ASSERT_EQ(::write(peer_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    void send(wire::Writer& message) { send(message.finish()); }
    // The message with a file descriptor, as the worker hands over a buffer.
    void send(wire::Writer& message, int fd) {
        const std::vector<unsigned char>& bytes = message.finish();
        // The descriptor travels with the message's bytes, which is how a shared buffer reaches
        // the bridge.
        ASSERT_TRUE(wire::writeAll(peer_, bytes.data(), bytes.size(), fd));
    }
    void hello(std::uint32_t magic = wire::kMagic, std::uint32_t version = wire::kVersion) {
        // A greeting is the magic word followed by the version; passing other values plays a wrong
        // greeting.
        wire::Writer w(wire::Kind::Hello);
        w.u32(magic).u32(version);
        send(w);
    }
    // The child is gone and reaped.
    bool reaped() const { return ::kill(pid_, 0) != 0 && errno == ESRCH; }

    std::unique_ptr<sane::Worker> worker;

private:
    pid_t pid_ = -1;
    int peer_ = -1;
};

// An answer begins with the SANE status; callers append the fields that a given request expects.
wire::Writer reply(std::int32_t status) {
    wire::Writer w(wire::Kind::Reply);
    w.i32(status);
    return w;
}

// A read of up to 16 bytes into a shared buffer, as the bridge asks for
// image data.
void read16(sane::Worker& worker, std::chrono::milliseconds bound = 2000ms) {
    // One 16-byte buffer serves every call. The status is ignored, because callers check only
    // whether WorkerStopped is thrown.
    static const wire::SharedBuffer buffer = wire::createSharedBuffer(16);
    int status = 0;
    worker.readShared(buffer.mapping, 0, 16, status, bound);
}

} // namespace

TEST(SaneWorkerProtocol, TheReaderChecksEveryLengthAndCount) {
    // Packs 32-bit words in host order, the order in which the Reader decodes them.
    const auto bytesOf = [](std::initializer_list<std::uint32_t> words) {
        std::vector<unsigned char> b(words.size() * 4);
        std::size_t i = 0;
        for (std::uint32_t w : words)
            std::memcpy(b.data() + 4 * i++, &w, 4);
        return b;
    };
    // Each payload ends short of a field, claims a length or count over its limit or over the
    // bytes left, or leaves a word unread. Every one must throw ProtocolError.
    const struct {
        const char* name;
        std::vector<unsigned char> payload;
        std::function<void(wire::Reader&)> read;
    } rows[] = {
        {"a word from three bytes", {1, 2, 3}, [](wire::Reader& in) { in.u32(); }},
        {"a text longer than its message", bytesOf({5, 0}), [](wire::Reader& in) { in.string(); }},
        {"a text longer than any text may be", bytesOf({wire::kMaxString + 1}),
         [](wire::Reader& in) { in.string(); }},
        {"bytes beyond their limit", bytesOf({17}), [](wire::Reader& in) { in.bytes(16); }},
        {"a count beyond its limit", bytesOf({5, 0, 0, 0, 0, 0}),
         [](wire::Reader& in) { in.count(4, 4); }},
        {"a count the message cannot hold", bytesOf({3, 0, 0}),
         [](wire::Reader& in) { in.count(100, 4); }},
        {"a huge count", bytesOf({0xFFFFFFFF}), [](wire::Reader& in) { in.count(~0u, 1); }},
        {"a field left over", bytesOf({1, 2}),
         [](wire::Reader& in) {
             in.u32();
             in.expectEnd();
         }},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        wire::Reader in(r.payload.data(), r.payload.size());
        EXPECT_THROW(r.read(in), wire::ProtocolError);
    }
    // What is well formed reads back as written.
    wire::Writer w(wire::Kind::Reply);
    // bytes("ab", 2) writes the raw bytes after u32(2). Reader::bytes(2) reads that length word
    // back, checks it against its limit of 2, then takes the two bytes.
    w.i32(-7).u8(9).string("ADF").u32(2).bytes("ab", 2);
    const std::vector<unsigned char>& message = w.finish();
    const wire::Header h = wire::parseHeader(message.data());
    EXPECT_EQ(h.kind, static_cast<std::uint32_t>(wire::Kind::Reply));
    // The header's length counts only the payload that follows the kHeaderSize bytes.
    ASSERT_EQ(h.length, message.size() - wire::kHeaderSize);
    wire::Reader in(message.data() + wire::kHeaderSize, h.length);
    EXPECT_EQ(in.i32(), -7);
    EXPECT_EQ(in.u8(), 9);
    EXPECT_EQ(in.string(), "ADF");
    EXPECT_EQ(in.bytes(2), (std::vector<unsigned char>{'a', 'b'}));
    EXPECT_NO_THROW(in.expectEnd());
    // A message larger than allowed is refused on both sides.
    std::vector<unsigned char> big(wire::kMaxPayload, 0);
    // kMaxPayload bytes plus one more is over the limit, so finish throws before anything could be
    // sent.
    wire::Writer tooBig(wire::Kind::Reply);
    tooBig.bytes(big.data(), big.size()).u8(0);
    EXPECT_THROW(tooBig.finish(), wire::ProtocolError);
}

TEST(SaneWorkerProtocol, AnswersThatBreakTheProtocolEndTheWorker) {
    // Builds a header by hand, length then kind, so it can claim lengths and kinds a Writer would
    // not produce.
    const auto header = [](std::uint32_t length, wire::Kind kind) {
        std::vector<unsigned char> h(8);
        const auto k = static_cast<std::uint32_t>(kind);
        std::memcpy(h.data(), &length, 4);
        std::memcpy(h.data() + 4, &k, 4);
        return h;
    };
    // Each answer follows a valid greeting and meets a 16-byte read at offset 0, and every one
    // must stop the worker.
    const struct {
        const char* name;
        std::function<std::vector<unsigned char>()> answer;
    } rows[] = {
        {"a message larger than allowed",
         [&] { return header(wire::kMaxPayload + 1, wire::Kind::Reply); }},
        {"a status that SANE does not have", [] { return reply(99).finish(); }},
        {"a negative status", [] { return reply(-1).finish(); }},
        // Image data lies in the shared buffer: the answer gives its offset
        // and size, which must be those asked for and inside the buffer.
        {"more image bytes than asked for",
         [] {
             // Offset 0 and size 17: one byte more than the 16 asked for.
             wire::Writer w = reply(0);
             w.u32(0).u32(17);
             return w.finish();
         }},
        {"image bytes at another offset than asked",
         [] {
             wire::Writer w = reply(0);
             // Offset 4 where the read asked for 0.
             w.u32(4).u32(8);
             return w.finish();
         }},
        {"image bytes beyond the shared buffer",
         [] {
             wire::Writer w = reply(0);
             // Offset 1 MiB, far outside the 16-byte buffer.
             w.u32(1u << 20).u32(16);
             return w.finish();
         }},
        // (Was a byte string's length beyond the message's end; image data
        // no longer travels in messages.)
        {"an answer that ends before its size",
         [] {
             wire::Writer w = reply(0);
             // The offset alone, without the size that follows it.
             w.u32(0);
             return w.finish();
         }},
        {"bytes after the last field",
         [] {
             wire::Writer w = reply(0);
             // A valid offset and size followed by a stray byte.
             w.u32(0).u32(0).u8(7);
             return w.finish();
         }},
        {"a message cut short, then the end", [&] { return header(12, wire::Kind::Reply); }},
        {"a second greeting",
         [] {
             // A Hello after the greeting has been taken is not an answer to a read.
             wire::Writer w(wire::Kind::Hello);
             w.u32(wire::kMagic).u32(wire::kVersion);
             return w.finish();
         }},
        {"a message of an unknown kind", [&] { return header(0, wire::Kind::Open); }},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        PlayedWorker played;
        played.hello();
        ASSERT_NO_THROW(played.worker->awaitHello(2000ms));
        played.send(r.answer());
        // A message cut short waits for the rest until the bound.
        EXPECT_THROW(read16(*played.worker, 500ms), sane::WorkerStopped);
        // A stopped worker reports itself not alive.
        EXPECT_FALSE(played.worker->alive());
        // kill(pid, 0) still succeeds on a zombie, so ESRCH shows the child was ended and also
        // waited for.
        EXPECT_TRUE(played.reaped()) << "killed and reaped at once";
        EXPECT_THROW(read16(*played.worker), sane::WorkerStopped) << "and it stays stopped";
    }
}

namespace {

// A memfd of `size` bytes with `seals`, as a worker might hand one over.
wire::UniqueFd memfd(std::size_t size, int seals) {
    // Sealing must be allowed when the memfd is created. Seals are added only after ftruncate,
    // since F_SEAL_GROW or F_SEAL_SHRINK would make a later resize fail.
    wire::UniqueFd fd(memfd_create("played", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    EXPECT_TRUE(fd);
    EXPECT_EQ(ftruncate(fd.get(), static_cast<off_t>(size)), 0);
    if (seals) {
        EXPECT_EQ(fcntl(fd.get(), F_ADD_SEALS, seals), 0);
    }
    return fd;
}

// With both seals the file's size is fixed, so it cannot change under the reader's mapping.
constexpr int kSealed = F_SEAL_SHRINK | F_SEAL_GROW;

} // namespace

TEST(SaneWorkerProtocol, ASharedBufferIsTakenOnlyWhenItCannotChangeUnderTheReader) {
    // An answer to a buffer request: the status, then the buffer's size.
    const auto answer = [](std::int32_t status, std::uint32_t size) {
        wire::Writer w = reply(status);
        w.u32(size);
        return w;
    };
    // What goes with the answer to a request for a 4096-byte buffer.
    enum class Sent { Nothing, Memfd, Pipe };
    // Every row must throw WorkerStopped. The rows cover a missing memfd, one smaller than
    // claimed, one that may still shrink or grow, a pipe, a size other than the one asked for, and
    // a memfd sent with an answer that takes none.
    const struct {
        const char* name;
        std::int32_t status;
        std::uint32_t size; // the size the answer claims
        Sent sent;
        std::size_t memfdSize;
        int seals;
        bool answersARead; // the memfd comes with an answer of another kind
    } rows[] = {
        {"no memfd with the answer", 0, 4096, Sent::Nothing, 0, 0, false},
        {"a memfd smaller than it claims", 0, 4096, Sent::Memfd, 1024, kSealed, false},
        {"a memfd that may shrink", 0, 4096, Sent::Memfd, 4096, F_SEAL_GROW, false},
        {"a memfd that may grow", 0, 4096, Sent::Memfd, 4096, F_SEAL_SHRINK, false},
        {"a pipe instead of a memfd", 0, 4096, Sent::Pipe, 0, 0, false},
        {"a buffer of another size than asked", 0, 8192, Sent::Memfd, 8192, kSealed, false},
        {"a memfd with a refusal", 10, 0, Sent::Memfd, 4096, kSealed, false},
        {"a memfd with an answer that has none", 0, 0, Sent::Memfd, 4096, kSealed, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        PlayedWorker played;
        played.hello();
        ASSERT_NO_THROW(played.worker->awaitHello(2000ms));
        wire::Writer w = answer(r.status, r.size);
        // An extra word turns the answer into a read's status 0, offset 0 and size 0, so the memfd
        // arrives with a read answer.
        if (r.answersARead)
            w.u32(0);
        int pipeFds[2] = {-1, -1};
        if (r.sent == Sent::Pipe) {
            ASSERT_EQ(pipe(pipeFds), 0);
        }
        // Both pipe ends close at the end of the scope; ends that were never opened hold -1.
        const wire::UniqueFd readEnd(pipeFds[0]), writeEnd(pipeFds[1]);
        const wire::UniqueFd shared =
            r.sent == Sent::Memfd ? memfd(r.memfdSize, r.seals) : wire::UniqueFd();
        if (r.sent == Sent::Nothing)
            played.send(w);
        else
            played.send(w, r.sent == Sent::Pipe ? readEnd.get() : shared.get());
        // A refusal with status 10 is still a breach when a memfd comes with it.
        int status = -1;
        if (r.answersARead)
            EXPECT_THROW(read16(*played.worker), sane::WorkerStopped);
        else
            EXPECT_THROW(played.worker->shareBuffer(4096, status, 2000ms), sane::WorkerStopped);
        EXPECT_FALSE(played.worker->alive());
        EXPECT_TRUE(played.reaped());
    }
    // A sealed memfd of the size asked for is mapped, and reads see its bytes.
    PlayedWorker played;
    played.hello();
    ASSERT_NO_THROW(played.worker->awaitHello(2000ms));
    // The accepted case: 4096 bytes with both seals, with page written at offset 100 before the
    // handover.
    const wire::UniqueFd fd = memfd(4096, kSealed);
    ASSERT_EQ(pwrite(fd.get(), "page", 4, 100), 4);
    wire::Writer w = answer(0, 4096);
    played.send(w, fd.get());
    int status = -1;
    // The mapping is of the same memfd, so it sees what was written into the file, as the check at
    // offset 100 shows.
    const wire::Mapping buffer = played.worker->shareBuffer(4096, status, 2000ms);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(buffer.size(), 4096u);
    EXPECT_EQ(std::memcmp(buffer.data() + 100, "page", 4), 0);
    wire::Writer data = reply(0);
    // A read answer of offset 96 and size 8 covers bytes 96 to 103, which include page at 100;
    // readShared returns the 8 bytes taken.
    data.u32(96).u32(8);
    played.send(data);
    EXPECT_EQ(played.worker->readShared(buffer, 96, 8, status, 2000ms), 8u);
    EXPECT_TRUE(played.worker->alive());
}

TEST(SaneWorkerProtocol, TheFuzzInputsOfTheWorkersAnswersHoldTheirExpectations) {
    // Replays each fuzz input for the worker's answers. exerciseWorkerAnswers gives an empty text
    // when the file's expectations hold, and the file name goes with any failure.
    const QStringList inputs = fuzzInputs("worker");
    ASSERT_FALSE(inputs.isEmpty());
    for (const QString& file : inputs)
        EXPECT_EQ(exerciseWorkerAnswers(readBytes(file)), QString()) << qPrintable(file);
}

TEST(SaneWorkerProtocol, AWrongGreetingOrNoneEndsTheWorker) {
    {
        PlayedWorker played;
        // A magic word other than kMagic.
        played.hello(0x12345678);
        EXPECT_THROW(played.worker->awaitHello(2000ms), sane::WorkerStopped);
        EXPECT_TRUE(played.reaped());
    }
    {
        PlayedWorker played;
        // The right magic word with the next version.
        played.hello(wire::kMagic, wire::kVersion + 1);
        EXPECT_THROW(played.worker->awaitHello(2000ms), sane::WorkerStopped);
    }
    {
        // No greeting at all: awaitHello waits out its 200 ms bound before it stops the worker.
        PlayedWorker played;
        QElapsedTimer clock;
        clock.start();
        EXPECT_THROW(played.worker->awaitHello(200ms), sane::WorkerStopped);
        EXPECT_GE(clock.elapsed(), 200);
        EXPECT_TRUE(played.reaped());
    }
}

TEST(SaneWorkerProtocol, AReadThatDoesNotAnswerIsEndedByItsBound) {
    PlayedWorker played;
    played.hello();
    // The greeting is taken, then nothing answers the read.
    played.worker->awaitHello(2000ms);
    QElapsedTimer clock;
    clock.start();
    // The read waits its full 300 ms before the worker is stopped.
    EXPECT_THROW(read16(*played.worker, 300ms), sane::WorkerStopped);
    EXPECT_GE(clock.elapsed(), 300);
    EXPECT_TRUE(played.reaped());
}

TEST(SaneWorkerProtocol, ACancelShortensTheWaitUntilTheWorkerConfirmsIt) {
    ScopedEnv bound("CORVIDANE_SANE_CANCEL_TIMEOUT", "0.3");
    {
        // Confirmed, even long before the next request is made: the read
        // goes on with its own bound and gets its answer.
        PlayedWorker played;
        played.hello();
        played.worker->awaitHello(2000ms);
        // The cancel and its confirmation both come before any read.
        played.worker->cancel();
        wire::Writer done(wire::Kind::CancelDone);
        played.send(done);
        // The 500 ms sleep goes past the cancel bound of 0.3, so CancelDone is already waiting in
        // the socket when the read starts.
        std::this_thread::sleep_for(500ms); // the confirmation waits past the cancel bound
        // The answer comes 600 ms into the read, later than the cancel bound. Because the cancel
        // is confirmed, the read keeps its own 5000 ms bound and gets status 2.
        std::thread late([&] {
            std::this_thread::sleep_for(600ms); // longer than the cancel bound
            wire::Writer w = reply(2);
            // Status 2 with offset 0 and size 0: no image bytes.
            w.u32(0).u32(0);
            played.send(w);
        });
        int status = -1;
        const wire::SharedBuffer buffer = wire::createSharedBuffer(16);
        EXPECT_NO_THROW(played.worker->readShared(buffer.mapping, 0, 16, status, 5000ms));
        late.join();
        EXPECT_EQ(status, 2);
        // A confirmed cancel leaves the worker running for the next request.
        EXPECT_TRUE(played.worker->alive());
    }
    {
        // Never confirmed: the wait ends at the cancel bound, not the read's.
        PlayedWorker played;
        played.hello();
        played.worker->awaitHello(2000ms);
        QElapsedTimer clock;
        clock.start();
        // The cancel comes 100 ms into a read with a 60 s bound. With no CancelDone, the wait ends
        // at the cancel bound, far under 5 s.
        std::thread user([&] {
            std::this_thread::sleep_for(100ms);
            played.worker->cancel(); // from another thread, while the read waits
        });
        EXPECT_THROW(read16(*played.worker, 60000ms), sane::WorkerStopped);
        user.join();
        EXPECT_LT(clock.elapsed(), 5000);
        EXPECT_TRUE(played.reaped());
    }
}

// --- the faulty backend through the session layer ---------------------------

namespace {

class FaultyScan : public ::testing::Test {
protected:
    FaultyEnvironment env;
    ScriptedPrompter prompter;
    std::vector<QImage> pictures;

    void TearDown() override {
        EXPECT_EQ(TwainState(), 1);
        EXPECT_EQ(prompter.unansweredBoxes(), 0);
        // childrenOf counts zombies too, so a worker that was not reaped fails this check.
        EXPECT_TRUE(childrenOf(getpid()).isEmpty()) << "no worker and no zombie is left";
    }

    TW_HANDLE scan(const ScanSettings& settings) {
        // Unlike the SaneBridge fixture, each scan starts from an empty list.
        pictures.clear();
        useFaultyBridge(settings);
        TWAIN_SetSourceUiHidden(true);
        const TW_HANDLE last = TWAIN_AcquireBatch();
        for (int i = 0; i < TWAIN_BatchCount(); ++i) {
            QImage picture;
            TWAIN_DibToPicture(TWAIN_BatchImage(i), picture);
            pictures.push_back(picture);
            TWAIN_FreeDib(TWAIN_BatchImage(i));
        }
        return last;
    }
    // Turns each picture into the sheet number its bytes encode, in batch order.
    std::vector<int> sheets() const {
        std::vector<int> s;
        for (const QImage& p : pictures)
            s.push_back(sheetOf(p));
        return s;
    }
};

} // namespace

TEST_F(FaultyScan, AGoodDriverDeliversEveryByteOfEverySheet) {
    EXPECT_NE(scan(faulty("good")), nullptr);
    // All ten sheets, in feeder order.
    EXPECT_EQ(sheets(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    for (const QImage& p : pictures) {
        EXPECT_EQ(p.size(), QSize(47, 59)); // 40 x 50 mm at 30 dpi
        // Opposite corners agree, since every byte of a sheet has the same value.
        EXPECT_EQ(p.pixel(0, 0), p.pixel(46, 58));
    }
    EXPECT_TRUE(prompter.boxes.isEmpty());
}

TEST_F(FaultyScan, ADriverThatCrashesOrHangsEndsTheBatchWithThePagesBeforeIt) {
    // A read bound of 1 keeps hang-read short, and every row must finish within 20 s.
    ScopedEnv readBound("CORVIDANE_SANE_READ_TIMEOUT", "1");
    const struct {
        const char* device;
        int faultPage;
        QString text;
    } rows[] = {
        {"crash", 3,
         "The scan stopped: The scanner driver stopped unexpectedly (faulty:crash, page 3)"},
        {"crash", 1,
         "The scan stopped: The scanner driver stopped unexpectedly (faulty:crash, page 1)"},
        {"hang-read", 2,
         "The scan stopped: The scanner driver stopped unexpectedly (faulty:hang-read, page 2)"},
        {"hang-cancel", 4,
         "The scan stopped: The scanner driver stopped unexpectedly (faulty:hang-cancel, page 4)"},
        // The hang seen with SANE's test backend: a jam, then a cancel that never returns.
        {"jam-hang-cancel", 3,
         "The scan stopped: Document feeder jammed (faulty:jam-hang-cancel, page 3)"},
    };
    // Each row fails on r.faultPage: the pages before it are kept, one error box names the cause
    // and the page, and no worker remains.
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.device) + " on page " + std::to_string(r.faultPage));
        prompter.answer(Answer::Ok);
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(scan(faulty(r.device, r.faultPage)), nullptr);
        EXPECT_LT(clock.elapsed(), 20000) << "bounded by the read and cancel bounds";
        std::vector<int> before;
        // Sheets 1 to faultPage - 1; a fault on page 1 leaves none.
        for (int n = 1; n < r.faultPage; ++n)
            before.push_back(n);
        EXPECT_EQ(sheets(), before);
        ASSERT_FALSE(prompter.boxes.isEmpty());
        EXPECT_EQ(prompter.boxes.last().caption, "TWAIN Error");
        EXPECT_EQ(prompter.boxes.last().text, r.text);
        // Checked for each row, since TearDown runs only once after all rows.
        EXPECT_TRUE(childrenOf(getpid()).isEmpty());
    }
    // A new batch gets a new worker.
    EXPECT_NE(scan(faulty("good")), nullptr);
    // After five failed batches, a fresh worker still delivers all ten sheets.
    EXPECT_EQ(pictures.size(), 10u);
}

TEST_F(FaultyScan, ASheetTheDriverEndsEarlyOnItsOwnIsKept) {
    // A short sheet: its data ends half-way with no cancel asked.
    EXPECT_NE(scan(faulty("short-sheet", 3)), nullptr);
    // Sheet 3 is cut short by the driver rather than by a cancel, so it stays among the ten.
    EXPECT_EQ(sheets(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    ASSERT_EQ(pictures.size(), 10u);
    // Whole sheets are 47 by 59 pixels; sheet 3 stops at 29 rows.
    EXPECT_EQ(pictures[1].size(), QSize(47, 59));
    EXPECT_EQ(pictures[2].size(), QSize(47, 29)) << "as far as it came";
    EXPECT_TRUE(prompter.boxes.isEmpty());
}

TEST_F(FaultyScan, ADriverThatCrashesOnOpeningIsTold) {
    prompter.answer(Answer::Ok);
    // The crash while opening shows up in the box's detail, under the open error.
    EXPECT_EQ(scan(faulty("crash-open")), nullptr);
    EXPECT_EQ(TWAIN_BatchCount(), 0);
    // One box and no pages.
    ASSERT_EQ(prompter.boxes.size(), 1);
    EXPECT_EQ(prompter.boxes[0].detail,
              "Unable to open the scanner faulty:crash-open: The scanner driver stopped "
              "unexpectedly");
}

TEST_F(FaultyScan, TheDevicesAreListedThroughAWorker) {
    TWAIN_SetSourceManagerPath(CORVIDANE_SANE_DSM_PATH);
    const QList<ScanDevice> devices = listScanDevices();
    QStringList names;
    for (const ScanDevice& d : devices)
        names << d.name;
    // The names come through the worker in the backend's order, and only faulty devices appear.
    EXPECT_EQ(names, (QStringList{"faulty:good", "faulty:crash", "faulty:stall", "faulty:hang-read",
                                  "faulty:hang-cancel", "faulty:jam-hang-cancel",
                                  "faulty:crash-open", "faulty:stall-eof", "faulty:short-sheet"}));
    EXPECT_EQ(devices[0].vendor, "Corvidane");
}

// A worker that lies about its image data (tests/scan/lying) stands in for
// the real one beside a copy of the bridge: it is killed on the sheet it
// lies on, and the sheets before it are kept.
TEST(SaneWorkerLies, AWorkerThatLiesAboutItsImageDataIsKilledAndThePagesBeforeAreKept) {
    // Each lie is name:page for the lying worker, and pages is how many sheets arrive before the
    // lie. none:0 lies on no sheet, so all five sheets arrive.
    const struct {
        const char* lie;
        int pages;
    } rows[] = {
        {"oversize:3", 2}, // a frame larger than its parameters
        {"offset:3", 2},   {"small-memfd:3", 2}, {"unsealed:3", 2},
        {"oversize:1", 0}, {"none:0", 5},
    };
    SaneTestEnvironment sane;
    QTemporaryDir folder;
    // The bridge looks for corvidane-sane-worker in its own folder, as the missing-worker test
    // shows. Copying both files into one folder puts the lying worker in the real worker's place.
    const QString bridge = folder.filePath("libcorvidane-sane-dsm.so");
    ASSERT_TRUE(QFile::copy(CORVIDANE_SANE_DSM_PATH, bridge));
    ASSERT_TRUE(QFile::copy(CORVIDANE_LYING_WORKER_PATH, folder.filePath("corvidane-sane-worker")));
    for (const auto& r : rows) {
        SCOPED_TRACE(r.lie);
        ScriptedPrompter prompter;
        // The lying worker reads CORVIDANE_LIE, and ScopedEnv restores the variable after each
        // row.
        ScopedEnv lie("CORVIDANE_LIE", r.lie);
        TWAIN_SetSourceManagerPath(bridge);
        ScanSettings settings;
        settings.device = "lying:0";
        setSourceScanSettings(settings);
        TWAIN_SetSourceUiHidden(true);
        // Fewer than five pages means the worker lied, so a box and its answer are expected.
        const bool lying = r.pages < 5;
        if (lying)
            prompter.answer(Answer::Ok);
        const TW_HANDLE last = TWAIN_AcquireBatch();
        // A lie ends the batch on a failed transfer, which gives a null last handle.
        EXPECT_EQ(last == nullptr, lying);
        ASSERT_EQ(TWAIN_BatchCount(), r.pages);
        for (int i = 0; i < TWAIN_BatchCount(); ++i) {
            QImage picture;
            TWAIN_DibToPicture(TWAIN_BatchImage(i), picture);
            TWAIN_FreeDib(TWAIN_BatchImage(i));
            // Sheets 1 and 2 are 8 by 4 pixels, and later sheets are 8 by 8.
            EXPECT_EQ(picture.size(), QSize(8, i < 2 ? 4 : 8)) << i;
            EXPECT_EQ(sheetOf(picture), i + 1);
        }
        if (lying) {
            ASSERT_EQ(prompter.boxes.size(), 1);
            // The page named is the one lied on, r.pages + 1.
            EXPECT_EQ(prompter.boxes[0].text,
                      QString("The scan stopped: The scanner driver stopped unexpectedly "
                              "(lying:0, page %1)")
                          .arg(r.pages + 1));
        } else {
            EXPECT_TRUE(prompter.boxes.isEmpty());
        }
        EXPECT_EQ(prompter.unansweredBoxes(), 0);
        EXPECT_EQ(TwainState(), 1);
        EXPECT_TRUE(childrenOf(getpid()).isEmpty()) << "the worker is gone and reaped";
    }
}

TEST(SaneWorkerProgram, RefusesToRunByHand) {
    QProcess p;
    // Started with no arguments, the worker exits with 2 and says it is not run by hand.
    p.start(CORVIDANE_SANE_WORKER_PATH, {});
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitCode(), 2);
    EXPECT_TRUE(p.readAllStandardError().contains("it is not run by hand"));
}

TEST(SaneWorkerProgram, OnlyTheWorkerLinksSane) {
    // readelf --dynamic lists the NEEDED libraries. The bridge must name some, none of them
    // libsane, while the worker must need libsane.so.1.
    const auto needed = [](const QString& file) {
        QProcess p;
        p.start("readelf", {"--dynamic", file});
        EXPECT_TRUE(p.waitForFinished(30000));
        return QString::fromUtf8(p.readAllStandardOutput());
    };
    const QString bridge = needed(CORVIDANE_SANE_DSM_PATH);
    EXPECT_TRUE(bridge.contains("(NEEDED)")) << qPrintable(bridge);
    EXPECT_FALSE(bridge.contains("libsane")) << qPrintable(bridge);
    EXPECT_TRUE(needed(CORVIDANE_SANE_WORKER_PATH).contains("[libsane.so.1]"));
}

TEST(SaneWorkerProgram, ABridgeWithoutItsWorkerSaysSo) {
    SaneTestEnvironment sane;
    QTemporaryDir folder;
    const QString copy = folder.filePath("libcorvidane-sane-dsm.so");
    // The bridge is copied alone, with no worker beside it.
    ASSERT_TRUE(QFile::copy(CORVIDANE_SANE_DSM_PATH, copy));
    TWAIN_SetSourceManagerPath(copy);
    try {
        listScanDevices();
        // Reaching this line means the listing succeeded.
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        // The message names the path where the worker was expected, in the bridge's folder.
        EXPECT_EQ(e.text(), "Unable to list the scanners: The scanner worker " +
                                folder.filePath("corvidane-sane-worker") + " is missing");
    }
}

// --- the command-line tool -----------------------------------------------------

namespace {

class FaultyCli : public ::testing::Test {
protected:
    TestHome home;
    FaultyEnvironment env; // inherited by the tool
    QString out, err;

    // Every run uses the test home, gets 60000 ms, and leaves its output in out and err.
    int cli(QStringList args) {
        args.prepend(home.path());
        args.prepend("--home");
        return runProgram(CORVIDANE_CLI_PATH, args, &out, &err, 60000);
    }
    QStringList scanArgs(const char* device, int faultPage) {
        return {"scan",     "--device", QString("faulty:") + device,
                "--source", "feeder",   "--resolution",
                "30",       "--option", QString("fault-page=%1").arg(faultPage)};
    }
};

} // namespace

TEST_F(FaultyCli, ACrashOnTheFirstSheetFailsWithTheMessage) {
    // A fault on sheet 1 leaves nothing to save: exit status 1 and an empty work folder.
    for (const char* device : {"crash", "hang-read"}) {
        SCOPED_TRACE(device);
        // Set inside the loop, so each run starts the tool with a read bound of 1.
        ScopedEnv readBound("CORVIDANE_SANE_READ_TIMEOUT", "1");
        EXPECT_EQ(cli(scanArgs(device, 1)), 1) << qPrintable(err);
        EXPECT_TRUE(err.contains("The scanner driver stopped unexpectedly (faulty:"))
            << qPrintable(err);
        EXPECT_TRUE(QDir(home.work()).entryList(QDir::Files).isEmpty());
    }
}

TEST_F(FaultyCli, ACrashMidBatchKeepsThePagesBeforeIt) {
    // One page exists beforehand, so the three sheets before the crash become pages 2 to 4,
    // holding sheets 1 to 3.
    home.addPages(1);
    // A batch cut short is a failure, with the pages before the fault kept.
    EXPECT_EQ(cli(scanArgs("crash", 4)), 1);
    EXPECT_TRUE(err.contains("The scanner driver stopped unexpectedly (faulty:crash, page 4)"))
        << qPrintable(err);
    ASSERT_EQ(pageCount(), 4);
    for (int n = 2; n <= 4; ++n)
        EXPECT_EQ(sheetOf(loadJpegFile(pageFile(n))), n - 1) << n;
}

TEST_F(FaultyCli, AJamFollowedByAHungCancelEndsInBoundedTime) {
    QElapsedTimer clock;
    clock.start();
    // A jam on sheet 3, then a cancel that never returns. The cancel bound of 1 from
    // FaultyEnvironment keeps the run well under 30 s.
    EXPECT_EQ(cli(scanArgs("jam-hang-cancel", 3)), 1);
    EXPECT_LT(clock.elapsed(), 30000);
    EXPECT_TRUE(err.contains("Document feeder jammed (faulty:jam-hang-cancel, page 3)"))
        << qPrintable(err);
    // Sheets 1 and 2 are kept.
    EXPECT_EQ(pageCount(), 2);
}

TEST_F(FaultyCli, TheWorkerEndsWhenTheToolIsKilled) {
    QProcess tool;
    // No read bound is set here, so the worker stays hung on sheet 2.
    tool.start(CORVIDANE_CLI_PATH, QStringList{"--home", home.path()} + scanArgs("hang-read", 2));
    ASSERT_TRUE(tool.waitForStarted());
    const int toolPid = static_cast<int>(tool.processId());
    // Polls until the tool has a child, then kills the tool with SIGKILL, which gives it no chance
    // to end the worker itself.
    QList<int> workers;
    // The worker hangs on sheet 2 (its read bound is 90 s): find it, kill the tool.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !(workers = childrenOf(toolPid)).isEmpty(); }, 20000));
    ::kill(toolPid, SIGKILL);
    ASSERT_TRUE(tool.waitForFinished(10000));
    // Each worker found must disappear from /proc within 10 s of the tool's death.
    for (int worker : workers)
        EXPECT_TRUE(QTest::qWaitFor(
            [worker] { return !QFileInfo::exists(QString("/proc/%1").arg(worker)); }, 10000))
            << "worker " << worker << " outlived the tool";
}

// --- the window ----------------------------------------------------------------

namespace {

// The source's dialog is found by its object name among the top-level widgets, and only while it
// is shown.
QWidget* visibleDialog() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "SaneSourceDialog" && w->isVisible())
            return w;
    return nullptr;
}

} // namespace

namespace {

// The window with the source's dialog: Scan, Cancel while sheet 3 is read,
// then, once the dialog can scan again, its status line is kept and the
// dialog closed.
class FaultyWindow : public ::testing::Test {
protected:
    TestHome home;
    FaultyEnvironment env;
    ScriptedPrompter prompter;
    AppForms forms;
    TFCorvidane* w = forms.FCorvidane;

    // `pauseMs` lets the read of sheet 3 get under way before the Cancel.
    QString scanAndCancelOnSheet3(const char* device, int pauseMs = 0) {
        RegisterTwainIdentity();
        installScanCommands(*w);
        w->action("ShowSelSrc1")->setChecked(false);
        w->action("ShowTWAIN1")->setChecked(true);
        w->show();
        // faulty(device, 3) places the device's fault on sheet 3.
        useFaultyBridge(faulty(device, 3));
        QString statusAfter;
        QElapsedTimer sheet3;
        int step = 0, tries = 0;
        // The poll captures its own shared pointer, so each queued timer keeps it alive until it
        // is cleared after the click.
        auto poll = std::make_shared<std::function<void()>>();
        *poll = [&, poll] {
            QWidget* dialog = visibleDialog();
            auto* status = dialog ? dialog->findChild<QLabel*>("StatusLabel") : nullptr;
            auto* scan = dialog ? dialog->findChild<QPushButton*>("ScanButton") : nullptr;
            // 3000 tries at 10 ms cap the wait at about 30 s. A stuck step presses Escape on the
            // dialog so the click can return.
            if (++tries > 3000) {
                ADD_FAILURE() << "stuck at step " << step;
                if (dialog)
                    QTest::keyClick(dialog, Qt::Key_Escape);
                return;
            }
            // Step 0 clicks Scan once it is enabled. Step 1 waits for Scanning page 3..., step 2
            // waits pauseMs and then clicks Cancel, and step 3 waits for Scan to be enabled again,
            // keeps the status line and closes the dialog with Escape.
            if (step == 0 && scan && scan->isEnabled()) {
                scan->click();
                step = 1;
            } else if (step == 1 && status && status->text() == "Scanning page 3...") {
                sheet3.start();
                step = 2;
            } else if (step == 2 && sheet3.elapsed() >= pauseMs) {
                dialog->findChild<QPushButton*>("CancelButton")->click();
                step = 3;
            } else if (step == 3 && scan && scan->isEnabled()) {
                statusAfter = status->text();
                QTest::keyClick(dialog, Qt::Key_Escape);
                return;
            }
            // Polls again in 10 ms until a step returns.
            QTimer::singleShot(10, *poll);
        };
        QTimer::singleShot(0, *poll);
        // The click returns only when the job is over. The poll, queued just before it, runs from
        // the events processed during the job.
        button(*w, "Button1")->click();
        *poll = nullptr; // the poll held itself; the job is over, so is the poll
        return statusAfter;
    }

    // Two pages, the second holding sheet 2, and the window back to idle with no override cursor
    // and no child process.
    void expectTwoPagesAndAnIdleWindow() {
        EXPECT_EQ(pageCount(), 2);
        EXPECT_EQ(sheetOf(loadJpegFile(pageFile(2))), 2);
        EXPECT_EQ(TwainState(), 1);
        EXPECT_TRUE(button(*w, "Button1")->isEnabled()) << "Scan It works again";
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        EXPECT_TRUE(childrenOf(getpid()).isEmpty());
        EXPECT_EQ(prompter.unansweredBoxes(), 0);
    }
};

} // namespace

TEST_F(FaultyWindow, ACancelThatHangsEndsTheBatchAndTheWindowGoesOn) {
    prompter.answer(Answer::Ok);
    // A cancel that hangs stops the worker, so both the dialog's status and the one box name the
    // stop.
    EXPECT_EQ(scanAndCancelOnSheet3("hang-cancel"), "The scanner driver stopped unexpectedly");
    ASSERT_EQ(prompter.boxes.size(), 1);
    EXPECT_EQ(prompter.boxes[0].text,
              "The scan stopped: The scanner driver stopped unexpectedly (faulty:hang-cancel, "
              "page 3)");
    expectTwoPagesAndAnIdleWindow();
}

TEST_F(FaultyWindow, ACancelTheDriverAnswersEndsTheBatchQuietly) {
    // stall answers the cancel, so the status line is empty and no box shows.
    EXPECT_EQ(scanAndCancelOnSheet3("stall"), "");
    EXPECT_TRUE(prompter.boxes.isEmpty());
    expectTwoPagesAndAnIdleWindow();
}

TEST_F(FaultyWindow, ASheetCutShortByTheUsersCancelIsNotKept) {
    // "stall": the cancelled read answers "cancelled"; "stall-eof": it ends
    // the page's data where the cancel cut it, and that half sheet was kept
    // as a page of its own.
    for (const char* device : {"stall", "stall-eof"}) {
        SCOPED_TRACE(device);
        // Each device starts from an empty work folder, and the strip is refreshed to match.
        for (const QString& page : listProjectFiles(workFolder()))
            QFile::remove(page);
        w->RefreshStrip();
        // Waiting 300 ms into sheet 3 lets part of it arrive before the Cancel, so stall-eof has a
        // half sheet to end.
        EXPECT_EQ(scanAndCancelOnSheet3(device, 300), "");
        EXPECT_TRUE(prompter.boxes.isEmpty()) << qPrintable(prompter.boxes.value(0).text);
        expectTwoPagesAndAnIdleWindow();
        for (int n = 1; n <= 2; ++n)
            EXPECT_EQ(loadJpegFile(pageFile(n)).size(), QSize(47, 59)) << n; // 40 x 50 mm at 30 dpi
        // The window's status counts only the kept pages.
        EXPECT_EQ(w->status(), "Scan cancelled: 2 pages kept");
    }
}
