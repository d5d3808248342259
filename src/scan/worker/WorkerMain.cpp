// corvidane-sane-worker: runs SANE and the scanner drivers it loads, apart
// from the program, so that a driver that crashes or hangs takes only this
// process down. Our Source Manager bridge starts it with one end of a socket
// pair as file descriptor 3 and speaks the messages of WorkerProtocol.h.
//
// The main thread reads the requests. Each one runs on the device thread and
// is answered from there; a cancel is run at once on the main thread, as
// SANE allows sane_cancel while a sane_read is under way. When the bridge
// goes away (end of file on the socket, or the parent's death through
// PR_SET_PDEATHSIG) the worker stops the device and ends, or is ended by an
// alarm when the driver does not let it.

#include "scan/worker/SharedBuffer.h"
#include "scan/worker/WorkerProtocol.h"

#include <sane/sane.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace corvidane::sane::wire {
namespace {

// Seconds the driver gets to stop and close once the bridge has gone.
constexpr unsigned kExitAlarmSeconds = 5;

struct Request {
    Kind kind{};
    std::vector<unsigned char> payload;
};

class Worker {
public:
    explicit Worker(int fd) : fd_(fd) {}
    int run();

private:
    void send(Writer& message, int passFd = -1);
    void deviceThread();
    Writer handle(const Request& request);
    Writer reply(SANE_Status status) {
        Writer w(Kind::Reply);
        w.i32(static_cast<std::int32_t>(status));
        return w;
    }
    bool initialise();
    Writer listDevices();
    Writer open(Reader& in);
    Writer descriptors();
    Writer getValue(Reader& in);
    Writer setValue(Reader& in);
    Writer read(Reader& in);
    Writer buffer(Reader& in);
    Writer parameters();
    void shutDown();

    int fd_;
    std::mutex writeMutex_;
    std::atomic<SANE_Handle> handle_{nullptr};
    bool initialised_ = false;
    // The device thread's own: the status that ended a read's data, the
    // shared buffer reads go into, and the buffer handed over with the answer
    // being sent.
    std::optional<SANE_Status> heldStatus_;
    SharedBuffer shared_;
    bool passBuffer_ = false;

    std::mutex queueMutex_;
    std::condition_variable queueChanged_;
    std::optional<Request> pending_;
    bool busy_ = false; // a request is queued or running
    bool stopping_ = false;
};

void Worker::send(Writer& message, int passFd) {
    const std::vector<unsigned char>& bytes = message.finish();
    const std::lock_guard lock(writeMutex_);
    if (!writeAll(fd_, bytes.data(), bytes.size(), passFd))
        _exit(0); // the bridge has gone: nobody waits for the answer
}

int Worker::run() {
    Writer hello(Kind::Hello);
    hello.u32(kMagic).u32(kVersion);
    send(hello);
    std::thread device([this] { deviceThread(); });
    for (;;) {
        unsigned char head[kHeaderSize];
        if (!readExactly(fd_, head, sizeof head))
            break;
        Request request;
        try {
            const Header h = parseHeader(head);
            request.kind = static_cast<Kind>(h.kind);
            request.payload.resize(h.length);
        } catch (const ProtocolError& e) {
            std::fprintf(stderr, "corvidane-sane-worker: %s\n", e.what());
            break;
        }
        if (!readExactly(fd_, request.payload.data(), request.payload.size()))
            break;
        if (request.kind == Kind::Cancel) {
            if (SANE_Handle h = handle_.load())
                sane_cancel(h);
            Writer done(Kind::CancelDone);
            send(done);
            continue;
        }
        const std::lock_guard lock(queueMutex_);
        if (busy_) {
            std::fprintf(stderr, "corvidane-sane-worker: a request came before the last answer\n");
            break;
        }
        busy_ = true;
        pending_ = std::move(request);
        queueChanged_.notify_all();
    }
    shutDown();
    device.detach();
    return 0;
}

void Worker::shutDown() {
    // The driver gets a bounded time to stop; a hung one is ended by SIGALRM.
    signal(SIGALRM, SIG_DFL);
    alarm(kExitAlarmSeconds);
    SANE_Handle h = handle_.load();
    if (h)
        sane_cancel(h);
    std::unique_lock lock(queueMutex_);
    stopping_ = true;
    queueChanged_.notify_all();
    queueChanged_.wait(lock, [this] { return !busy_; });
    if (h)
        sane_close(h);
    if (initialised_)
        sane_exit();
    _exit(0);
}

void Worker::deviceThread() {
    for (;;) {
        Request request;
        {
            std::unique_lock lock(queueMutex_);
            queueChanged_.wait(lock, [this] { return pending_.has_value() || stopping_; });
            if (!pending_)
                return;
            request = std::move(*pending_);
            pending_.reset();
        }
        passBuffer_ = false;
        Writer answer = handle(request);
        {
            // Free before the answer goes out: the next request may follow it at once.
            const std::lock_guard lock(queueMutex_);
            busy_ = false;
            queueChanged_.notify_all();
        }
        send(answer, passBuffer_ ? shared_.fd.get() : -1);
    }
}

Writer Worker::handle(const Request& request) {
    Reader in(request.payload.data(), request.payload.size());
    try {
        switch (request.kind) {
        case Kind::ListDevices:
            return listDevices();
        case Kind::Open:
            return open(in);
        case Kind::Descriptors:
            return descriptors();
        case Kind::GetValue:
            return getValue(in);
        case Kind::SetValue:
            return setValue(in);
        case Kind::Start: {
            SANE_Handle h = handle_.load();
            heldStatus_.reset();
            return reply(h ? sane_start(h) : SANE_STATUS_INVAL);
        }
        case Kind::Parameters:
            return parameters();
        case Kind::Read:
            return read(in);
        case Kind::Buffer:
            return buffer(in);
        default:
            break;
        }
        std::fprintf(stderr, "corvidane-sane-worker: unknown request %u\n",
                     static_cast<unsigned>(request.kind));
    } catch (const ProtocolError& e) {
        std::fprintf(stderr, "corvidane-sane-worker: %s\n", e.what());
    }
    _exit(2); // the bridge and the worker no longer understand each other
}

bool Worker::initialise() {
    if (!initialised_) {
        SANE_Int version = 0;
        if (sane_init(&version, nullptr) != SANE_STATUS_GOOD)
            return false;
        initialised_ = true;
    }
    return true;
}

const char* text(const char* s) {
    return s ? s : "";
}

Writer Worker::listDevices() {
    if (!initialise()) {
        Writer w = reply(SANE_STATUS_IO_ERROR);
        return w;
    }
    const SANE_Device** list = nullptr;
    const SANE_Status status = sane_get_devices(&list, SANE_FALSE);
    Writer w = reply(status);
    if (status == SANE_STATUS_GOOD) {
        std::uint32_t n = 0;
        while (list && list[n] && n < kMaxDevices)
            ++n;
        w.u32(n);
        for (std::uint32_t i = 0; i < n; ++i)
            w.string(text(list[i]->name))
                .string(text(list[i]->vendor))
                .string(text(list[i]->model))
                .string(text(list[i]->type));
    }
    return w;
}

Writer Worker::open(Reader& in) {
    const std::string name = in.string();
    in.expectEnd();
    SANE_Status status = SANE_STATUS_INVAL;
    if (handle_.load()) {
        status = SANE_STATUS_DEVICE_BUSY; // one device per worker
    } else if (!initialise()) {
        status = SANE_STATUS_IO_ERROR;
    } else {
        SANE_Handle h = nullptr;
        status = sane_open(name.c_str(), &h);
        if (status == SANE_STATUS_GOOD)
            handle_ = h;
    }
    Writer w = reply(status);
    return w;
}

Writer Worker::descriptors() {
    SANE_Handle h = handle_.load();
    Writer w = reply(h ? SANE_STATUS_GOOD : SANE_STATUS_INVAL);
    if (!h)
        return w;
    std::vector<const SANE_Option_Descriptor*> all;
    while (all.size() < kMaxOptions) {
        const SANE_Option_Descriptor* d =
            sane_get_option_descriptor(h, static_cast<SANE_Int>(all.size()));
        if (!d)
            break;
        all.push_back(d);
    }
    w.u32(static_cast<std::uint32_t>(all.size()));
    for (const SANE_Option_Descriptor* d : all) {
        w.string(text(d->name)).string(text(d->title)).string(text(d->desc));
        w.i32(d->type).i32(d->unit).i32(d->size).i32(d->cap);
        if (d->constraint_type == SANE_CONSTRAINT_RANGE && d->constraint.range) {
            w.i32(SANE_CONSTRAINT_RANGE)
                .i32(d->constraint.range->min)
                .i32(d->constraint.range->max)
                .i32(d->constraint.range->quant);
        } else if (d->constraint_type == SANE_CONSTRAINT_WORD_LIST && d->constraint.word_list) {
            const SANE_Int n = std::clamp<SANE_Int>(d->constraint.word_list[0], 0, 65536);
            w.i32(SANE_CONSTRAINT_WORD_LIST).u32(static_cast<std::uint32_t>(n));
            for (SANE_Int i = 1; i <= n; ++i)
                w.i32(d->constraint.word_list[i]);
        } else if (d->constraint_type == SANE_CONSTRAINT_STRING_LIST && d->constraint.string_list) {
            std::uint32_t n = 0;
            while (d->constraint.string_list[n] && n < 4096)
                ++n;
            w.i32(SANE_CONSTRAINT_STRING_LIST).u32(n);
            for (std::uint32_t i = 0; i < n; ++i)
                w.string(d->constraint.string_list[i]);
        } else {
            w.i32(SANE_CONSTRAINT_NONE);
        }
    }
    return w;
}

// The option's descriptor when the option exists and its value fits a message.
const SANE_Option_Descriptor* option(SANE_Handle h, std::int32_t index) {
    if (!h || index < 0)
        return nullptr;
    const SANE_Option_Descriptor* d = sane_get_option_descriptor(h, index);
    return d && d->size >= 0 && d->size <= kMaxValueSize ? d : nullptr;
}

Writer Worker::getValue(Reader& in) {
    const std::int32_t index = in.i32();
    in.expectEnd();
    SANE_Handle h = handle_.load();
    const SANE_Option_Descriptor* d = option(h, index);
    if (!d) {
        Writer w = reply(SANE_STATUS_INVAL);
        w.u32(0);
        return w;
    }
    // One spare word: a driver that writes a string's terminator past its size.
    std::vector<unsigned char> value(static_cast<std::size_t>(d->size) + sizeof(SANE_Word), 0);
    SANE_Int info = 0;
    const SANE_Status status =
        sane_control_option(h, index, SANE_ACTION_GET_VALUE, value.data(), &info);
    Writer w = reply(status);
    const std::size_t n = status == SANE_STATUS_GOOD ? static_cast<std::size_t>(d->size) : 0;
    w.u32(static_cast<std::uint32_t>(n)).bytes(value.data(), n);
    return w;
}

Writer Worker::setValue(Reader& in) {
    const std::int32_t index = in.i32();
    const bool hasValue = in.u8() != 0;
    const std::vector<unsigned char> given = in.bytes(static_cast<std::uint32_t>(kMaxValueSize));
    in.expectEnd();
    SANE_Handle h = handle_.load();
    const SANE_Option_Descriptor* d = option(h, index);
    if (!d) {
        Writer w = reply(SANE_STATUS_INVAL);
        w.i32(0);
        return w;
    }
    // The driver may read and write the whole of its own size, and a string
    // always ends in a terminator.
    std::vector<unsigned char> value(
        std::max(static_cast<std::size_t>(d->size), given.size()) + sizeof(SANE_Word), 0);
    std::copy(given.begin(), given.end(), value.begin());
    SANE_Int info = 0;
    const SANE_Status status = sane_control_option(h, index, SANE_ACTION_SET_VALUE,
                                                   hasValue ? value.data() : nullptr, &info);
    Writer w = reply(status);
    w.i32(info);
    return w;
}

Writer Worker::parameters() {
    SANE_Handle h = handle_.load();
    SANE_Parameters p{};
    const SANE_Status status = h ? sane_get_parameters(h, &p) : SANE_STATUS_INVAL;
    Writer w = reply(status);
    w.i32(p.format)
        .i32(p.last_frame)
        .i32(p.bytes_per_line)
        .i32(p.pixels_per_line)
        .i32(p.lines)
        .i32(p.depth);
    return w;
}

Writer Worker::buffer(Reader& in) {
    const std::uint32_t size = in.u32();
    in.expectEnd();
    if (size == 0 || size > kMaxBuffer)
        throw ProtocolError("a shared buffer of a size out of bounds");
    shared_ = SharedBuffer{}; // the old one first: both need not fit at once
    shared_ = createSharedBuffer(size);
    Writer w = reply(shared_.fd ? SANE_STATUS_GOOD : SANE_STATUS_NO_MEM);
    w.u32(shared_.fd ? size : 0);
    passBuffer_ = static_cast<bool>(shared_.fd);
    return w;
}

Writer Worker::read(Reader& in) {
    const std::uint32_t offset = in.u32();
    const std::uint32_t wanted = in.u32();
    in.expectEnd();
    const std::size_t room = shared_.mapping.size();
    if (offset > room || wanted > room - offset)
        throw ProtocolError("a read beyond the shared buffer");
    SANE_Handle h = handle_.load();
    const auto answer = [this](SANE_Status status, std::uint32_t at, std::size_t length) {
        Writer w = reply(status);
        w.u32(at).u32(static_cast<std::uint32_t>(length));
        return w;
    };
    if (!h || heldStatus_) {
        const SANE_Status status = h ? *heldStatus_ : SANE_STATUS_INVAL;
        heldStatus_.reset();
        return answer(status, offset, 0);
    }
    if (wanted == 0) {
        // The frame is full: what the driver still sends is dropped until
        // its data ends, as a driver may send more lines than it announced.
        unsigned char spill[4096];
        for (;;) {
            SANE_Int length = 0;
            const SANE_Status s = sane_read(h, spill, sizeof spill, &length);
            if (s != SANE_STATUS_GOOD || length <= 0)
                return answer(s, offset, 0);
        }
    }
    // Fills as much of the request as the driver gives in a row: fewer,
    // larger answers. A status that ends the data after some bytes is held
    // for the next read, as SANE would tell it.
    unsigned char* into = shared_.mapping.data() + offset;
    std::size_t filled = 0;
    SANE_Status status = SANE_STATUS_GOOD;
    while (filled < wanted) {
        const auto left = static_cast<SANE_Int>(std::min<std::size_t>(wanted - filled, INT32_MAX));
        SANE_Int length = 0;
        const SANE_Status s = sane_read(h, into + filled, left, &length);
        if (s != SANE_STATUS_GOOD) {
            if (filled > 0)
                heldStatus_ = s;
            else
                status = s;
            break;
        }
        if (length <= 0 || length > left) // nothing yet, or more than fits: ask again later
            break;
        filled += static_cast<std::size_t>(length);
    }
    return answer(status, offset, filled);
}

} // namespace
} // namespace corvidane::sane::wire

#if defined(__SANITIZE_ADDRESS__)
// In a sanitizer build the worker does not check for leaks at exit: what it
// would find is the drivers' memory, which SANE's loader has unloaded by then
// (so no stack names them), and the worker only ever runs outside code.
extern "C" const char* __lsan_default_options() {
    return "detect_leaks=0";
}
#endif

#ifdef __SANITIZE_ADDRESS__
// SANE's backends keep memory until the process ends and are unloaded before
// the leak check: only the slow unwinder follows such a stack back into
// libsane, where the suppressions find it. This is the one process that loads
// SANE, so only it pays for that unwinder (ASAN_OPTIONS still overrides it).
extern "C" const char* __asan_default_options() {
    return "fast_unwind_on_malloc=0";
}
#endif

int main(int argc, char** argv) {
    using namespace corvidane::sane::wire;
    // Ends with the program that started it, even when that one is killed.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const pid_t expectedParent = argc > 1 ? static_cast<pid_t>(std::atol(argv[1])) : 0;
    struct stat st {};
    if (argc != 2 || fstat(kWorkerSocketFd, &st) != 0 || !S_ISSOCK(st.st_mode)) {
        std::fprintf(stderr, "corvidane-sane-worker runs scanner drivers for Corvidane, which "
                             "starts it; it is not run by hand.\n");
        return 2;
    }
    if (getppid() != expectedParent)
        return 0; // the program ended before the worker was set up
    // Drivers that print to standard output must not mix into the program's.
    dup2(STDERR_FILENO, STDOUT_FILENO);
    signal(SIGPIPE, SIG_IGN);
    Worker worker(kWorkerSocketFd);
    return worker.run();
}
