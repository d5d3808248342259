/*
 * Runs the scanner driver in a separate worker process and talks to it over a Unix socket pair.
 * start finds the worker program beside the loaded library, has one long-lived thread fork and
 * exec it with the child's end of the pair at wire::kWorkerSocketFd, and then waits for the
 * worker's greeting. call sends one request under callMutex_ and reads messages until the reply,
 * skipping cancel confirmations, while cancel may write from any other thread under writeMutex_
 * and shortens every wait through unansweredCancels_ and cancelSince_. A short read, bad header,
 * unexpected kind, stray descriptor or missed deadline goes through fail, which kills and reaps
 * the worker and throws WorkerStopped; dead_ then makes every later call throw at once.
 */
#include "scan/bridge/SaneWorker.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <thread>

namespace corvidane::sane {

namespace {

using namespace std::chrono;
using wire::Kind;

constexpr milliseconds kPollSlice{100}; // how soon a wait notices a cancel sent meanwhile

// Reads a positive number of seconds, fractions allowed, from the environment variable `name`. An
// unset or empty variable, trailing text, zero, a negative value, NaN or more than a day gives
// `fallback`: "2.5" gives 2500 ms, while "3s" gives the fallback.
milliseconds secondsFromEnvironment(const char* name, milliseconds fallback) {
    const char* text = std::getenv(name);
    if (!text || !*text)
        return fallback;
    char* end = nullptr;
    const double seconds = std::strtod(text, &end);
    if (end == text || *end != '\0' || !(seconds > 0) || seconds > 86400)
        return fallback;
    return milliseconds(static_cast<long long>(seconds * 1000));
}

// --- starting workers ---------------------------------------------------------
//
// PR_SET_PDEATHSIG fires when the *thread* that forked the worker ends, not
// only the process. Scans fork from short-lived threads, so every worker is
// forked by one thread that lives as long as the process. Its state is never
// freed and the library is never unloaded (RTLD_NODELETE), so the thread
// may wait on it until the process ends.

struct SpawnJob {
    // The job lives on the stack of spawn's caller, which waits until done is set, so the spawner
    // thread may fill in pid or error without owning it.
    std::string path;
    int childFd = -1;
    pid_t pid = -1;
    int error = 0;
    bool done = false;
};

// State shared by the callers of spawn and the spawner thread: mutex guards the queue and every
// queued job's fields, and changed signals both a new job and a finished one.
struct Spawner {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<SpawnJob*> jobs;
};

// Runs on the spawner thread with Spawner::mutex held, so the fork always comes from the thread
// that lives as long as the process. The parent side records the child's pid or fork's errno; the
// child gets the parent's pid as its only argument.
void spawnNow(SpawnJob& job) {
    const pid_t parent = getpid();
    // argv is built before fork because allocating memory in the child would not be
    // async-signal-safe.
    const std::string parentText = std::to_string(parent);
    char* const argv[] = {const_cast<char*>(job.path.c_str()),
                          const_cast<char*>(parentText.c_str()), nullptr};
    const pid_t pid = fork();
    if (pid < 0) {
        job.error = errno;
        return;
    }
    if (pid == 0) {
        // Only async-signal-safe calls from here to execv.
        sigset_t none;
        sigemptyset(&none);
        // The child inherits the spawner thread's signal mask; clearing it lets the worker receive
        // signals normally.
        sigprocmask(SIG_SETMASK, &none, nullptr);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl took effect, the death signal will never come, so the
        // child compares its parent with the pid taken before fork and ends itself.
        if (getppid() != parent)
            _exit(127);
        // When the socket already sits at the fixed number, dup2 would change nothing and the
        // close-on-exec flag from SOCK_CLOEXEC would stay, so the flag is cleared directly; dup2
        // to another number gives a copy without the flag.
        if (job.childFd == wire::kWorkerSocketFd)
            fcntl(job.childFd, F_SETFD, 0);
        else if (dup2(job.childFd, wire::kWorkerSocketFd) < 0)
            _exit(127);
        // Closes every descriptor above the worker's socket, so the worker inherits nothing of
        // this process but the standard streams and its socket.
        syscall(SYS_close_range, wire::kWorkerSocketFd + 1, ~0U, 0);
        execv(job.path.c_str(), argv);
        // Reached only when execv fails; the parent then reads end of file instead of a greeting,
        // and awaitHello fails.
        _exit(127);
    }
    job.pid = pid;
}

// The function-local static makes the state and its thread come into being once, even when several
// threads start workers together. The thread handles jobs one at a time in queue order and
// notifies all waiters, since every caller waits on the one condition variable.
Spawner& spawner() {
    static Spawner* s = [] {
        auto* state = new Spawner;
        std::thread([state] {
            std::unique_lock lock(state->mutex);
            for (;;) {
                state->changed.wait(lock, [state] { return !state->jobs.empty(); });
                SpawnJob* job = state->jobs.front();
                state->jobs.pop_front();
                spawnNow(*job);
                job->done = true;
                state->changed.notify_all();
            }
        }).detach();
        return state;
    }();
    return *s;
}

// Queues a job and blocks until the spawner thread has forked for it; returns the child's pid, or
// -1 with fork's errno in `error`. Waiting for done under the same mutex keeps the stack-allocated
// job alive for as long as the spawner thread uses it.
pid_t spawn(const std::string& path, int childFd, int& error) {
    SpawnJob job;
    job.path = path;
    job.childFd = childFd;
    Spawner& s = spawner();
    std::unique_lock lock(s.mutex);
    s.jobs.push_back(&job);
    s.changed.notify_all();
    s.changed.wait(lock, [&job] { return job.done; });
    error = job.error;
    return job.pid;
}

} // namespace

// Each variable sets two bounds: CORVIDANE_SANE_READ_TIMEOUT=120 makes both start and read 120000
// ms, while hello, list, open and option keep their defaults.
WorkerBounds workerBounds() {
    WorkerBounds b;
    b.read = b.start = secondsFromEnvironment("CORVIDANE_SANE_READ_TIMEOUT", b.read);
    b.cancel = b.exit = secondsFromEnvironment("CORVIDANE_SANE_CANCEL_TIMEOUT", b.cancel);
    return b;
}

// dladdr on a function of this file gives the path of the shared object it was loaded from, so the
// worker is looked for beside the library; when that fails, the running executable's folder is
// used.
std::string workerPath() {
    Dl_info info{};
    std::filesystem::path folder;
    if (dladdr(reinterpret_cast<void*>(&workerPath), &info) && info.dli_fname)
        folder = std::filesystem::path(info.dli_fname).parent_path();
    else
        folder = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    return (folder / "corvidane-sane-worker").string();
}

std::unique_ptr<Worker> Worker::start() {
    const std::string path = workerPath();
    struct stat st {};
    // Checking the file before forking gives a message naming the path instead of a worker that
    // silently never greets.
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || access(path.c_str(), X_OK) != 0)
        throw WorkerStopped("The scanner worker " + path + " is missing");
    int fds[2];
    // SOCK_CLOEXEC keeps both ends out of any other program this process starts; the child clears
    // the flag on its own end before exec.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        throw WorkerStopped(std::string("Unable to start the scanner worker: ") +
                            std::strerror(errno));
    int error = 0;
    const pid_t pid = spawn(path, fds[1], error);
    // The parent's copy of the child's end is closed at once, so that a dying worker leaves end of
    // file on fds[0] instead of a read that waits for the full bound.
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        throw WorkerStopped("Unable to start the scanner worker " + path + ": " +
                            std::strerror(error));
    }
    auto worker = std::make_unique<Worker>(fds[0], pid);
    // When the greeting fails, fail has already killed the worker, and the exception leaves start
    // through the unique_ptr, whose destructor only closes the socket.
    worker->awaitHello(worker->bounds_.hello);
    return worker;
}

// A pidfd becomes readable when the child exits, letting waitForExit sleep in poll instead of
// checking in 10 ms steps.
Worker::Worker(int fd, pid_t pid) : fd_(fd), pid_(pid), bounds_(workerBounds()) {
    pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); // -1 on old kernels
}

Worker::~Worker() {
    if (alive()) {
        // End of file tells the worker to close the device and end.
        shutdown(fd_, SHUT_WR);
        // A worker that exits within the bound has already been reaped by waitForExit, so only
        // dead_ is set; calling kill here would signal a pid the system may already have reused.
        if (waitForExit(Clock::now() + bounds_.exit)) {
            const std::lock_guard lock(stateMutex_);
            dead_ = true;
        } else {
            kill();
        }
    }
    close(fd_);
    if (pidfd_ >= 0)
        close(pidfd_);
}

bool Worker::alive() const {
    const std::lock_guard lock(stateMutex_);
    return !dead_;
}

// Sends SIGKILL once and reaps the child, retrying waitpid when a signal interrupts it; a second
// call returns at once. Holding stateMutex_ across the blocking waitpid makes alive on other
// threads wait until the child is reaped.
void Worker::kill() noexcept {
    const std::lock_guard lock(stateMutex_);
    if (dead_)
        return;
    dead_ = true;
    ::kill(pid_, SIGKILL);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
}

void Worker::fail() {
    kill();
    throw WorkerStopped();
}

// Returns true once the child has been reaped here or elsewhere (ECHILD), false when the deadline
// passes first. Each pass waits on the pidfd for the time left, or sleeps at most 10 ms without
// one, then asks waitpid again.
bool Worker::waitForExit(Clock::time_point deadline) noexcept {
    for (;;) {
        const pid_t done = waitpid(pid_, nullptr, WNOHANG);
        if (done == pid_ || (done < 0 && errno == ECHILD))
            return true;
        const auto left = duration_cast<milliseconds>(deadline - Clock::now());
        if (left <= milliseconds(0))
            return false;
        if (pidfd_ >= 0) {
            pollfd p{pidfd_, POLLIN, 0};
            poll(&p, 1, static_cast<int>(left.count()));
        } else {
            std::this_thread::sleep_for(std::min(left, milliseconds(10)));
        }
    }
}

// Fills exactly `size` bytes, or returns false on end of file, a socket error, truncated control
// data or an expired bound. While a cancel is unanswered the bound shrinks to cancelSince_ plus
// the cancel bound, so a read allowed 90 s gives up 5 s after an unconfirmed cancel. The bound is
// worked out again each 100 ms slice, so a cancel sent by another thread mid-wait counts within
// one slice.
bool Worker::receiveBytes(unsigned char* data, std::size_t size, Clock::time_point deadline) {
    while (size > 0) {
        auto until = deadline;
        {
            const std::lock_guard lock(stateMutex_);
            if (unansweredCancels_ > 0)
                until = std::min(until, cancelSince_ + bounds_.cancel);
        }
        const auto left = duration_cast<milliseconds>(until - Clock::now());
        // What has arrived is read even after the bound: a confirmation of
        // a cancel sent long ago may be waiting there.
        pollfd p{fd_, POLLIN, 0};
        const auto slice = std::clamp(left, milliseconds(0), kPollSlice);
        const int ready = poll(&p, 1, static_cast<int>(slice.count()));
        if (ready < 0 && errno != EINTR)
            return false;
        if (ready <= 0) {
            // The read fails only when nothing has arrived and the bound has passed; a timed-out
            // slice with time left, or EINTR, loops and works out the bound again.
            if (left <= milliseconds(0))
                return false;
            continue;
        }
        // Descriptors (a shared buffer) come with the first byte of an answer.
        iovec part{data, size};
        // Room for up to four descriptors; more would set MSG_CTRUNC and fail the read.
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)];
        msghdr m{};
        m.msg_iov = &part;
        m.msg_iovlen = 1;
        m.msg_control = control;
        m.msg_controllen = sizeof control;
        // MSG_CMSG_CLOEXEC marks received descriptors close-on-exec as they arrive, so none can
        // pass into a program started in the meantime.
        const ssize_t n = ::recvmsg(fd_, &m, MSG_CMSG_CLOEXEC);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        for (cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c)) {
            if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
                continue;
            // Descriptors are moved into fds_ before the error checks below, so each one received
            // is held there even when this read then fails.
            const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (std::size_t i = 0; i < count; ++i) {
                int passed = -1;
                std::memcpy(&passed, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
                fds_.emplace_back(passed);
            }
        }
        // n == 0 is end of file: the worker closed its end or died.
        if (n <= 0 || (m.msg_flags & MSG_CTRUNC))
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Sends without blocking and polls for room until the deadline when the socket buffer is full.
// MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of SIGPIPE, whose default action
// would end this process.
bool Worker::sendBytes(const unsigned char* data, std::size_t size, Clock::time_point deadline) {
    while (size > 0) {
        const ssize_t n = ::send(fd_, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            data += n;
            size -= static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EINTR && errno != EAGAIN)
            return false;
        const auto left = duration_cast<milliseconds>(deadline - Clock::now());
        if (left <= milliseconds(0))
            return false;
        pollfd p{fd_, POLLOUT, 0};
        poll(&p, 1, static_cast<int>(left.count()));
    }
    return true;
}

// Reads the fixed-size header, then exactly h.length payload bytes into payload_, both within the
// one deadline. fds_ is emptied first, so the descriptors it holds afterwards are the ones that
// came with this message.
std::uint32_t Worker::receive(Clock::time_point deadline) {
    fds_.clear();
    unsigned char head[wire::kHeaderSize];
    if (!receiveBytes(head, sizeof head, deadline))
        fail();
    wire::Header h;
    try {
        h = wire::parseHeader(head);
    } catch (const wire::ProtocolError&) {
        fail();
    }
    payload_.resize(h.length);
    if (!receiveBytes(payload_.data(), payload_.size(), deadline))
        fail();
    if (!fds_.empty() && h.kind != static_cast<std::uint32_t>(Kind::Reply))
        fail(); // only an answer may bring a descriptor
    return h.kind;
}

// The greeting's payload must be exactly the magic number followed by the protocol version; any
// other first message, short payload or trailing byte kills the worker.
void Worker::awaitHello(milliseconds bound) {
    const std::uint32_t kind = receive(Clock::now() + bound);
    wire::Reader in(payload_.data(), payload_.size());
    try {
        if (kind != static_cast<std::uint32_t>(Kind::Hello) || in.u32() != wire::kMagic ||
            in.u32() != wire::kVersion)
            fail();
        in.expectEnd();
    } catch (const wire::ProtocolError&) {
        fail();
    }
}

// One deadline taken before sending covers the send and every receive, so `bound` limits the whole
// round trip. writeMutex_ is held only for the send, letting cancel write between request and
// answer, while callMutex_ stays held until the answer is parsed so two callers' answers never
// mix.
void Worker::call(wire::Writer& request, milliseconds bound,
                  const std::function<void(int status, wire::Reader& rest)>& parse) {
    const std::lock_guard calls(callMutex_);
    if (!alive())
        throw WorkerStopped();
    const auto deadline = Clock::now() + bound;
    {
        const std::vector<unsigned char>& bytes = request.finish();
        const std::lock_guard lock(writeMutex_);
        if (!sendBytes(bytes.data(), bytes.size(), deadline))
            fail();
    }
    for (;;) {
        const std::uint32_t kind = receive(deadline);
        // With two cancels pending, the first empty CancelDone leaves one and restarts its bound
        // from now; the second brings the count to zero and the normal deadline applies again.
        if (kind == static_cast<std::uint32_t>(Kind::CancelDone) && payload_.empty()) {
            const std::lock_guard lock(stateMutex_);
            if (unansweredCancels_ > 0 && --unansweredCancels_ > 0)
                cancelSince_ = Clock::now(); // the next one gets its own bound
            continue;
        }
        if (kind != static_cast<std::uint32_t>(Kind::Reply))
            fail();
        wire::Reader in(payload_.data(), payload_.size());
        try {
            const std::int32_t status = in.i32();
            if (status < 0 || status > 13) // SANE's codes, 1.1's two included
                fail();
            // parse may throw ProtocolError, takeFd included, and the worker is then killed just
            // as for a malformed answer.
            parse(status, in);
            in.expectEnd();
        } catch (const wire::ProtocolError&) {
            fail();
        }
        // takeFd empties fds_, so a descriptor left here is one that parse did not take.
        if (!fds_.empty()) // a descriptor the answer should not have brought
            fail();
        return;
    }
}

// Exactly one descriptor must have come with the answer; it moves to the caller and fds_ is
// emptied, which lets call's later check pass.
wire::UniqueFd Worker::takeFd() {
    if (fds_.size() != 1)
        throw wire::ProtocolError("an answer without its shared buffer");
    wire::UniqueFd fd = std::move(fds_.front());
    fds_.clear();
    return fd;
}

// The memfd is mapped only when wire::bufferAnswer, told whether the status was good, returns
// nonzero; otherwise the Mapping stays default-constructed and `status` holds the worker's code.
wire::Mapping Worker::shareBuffer(std::uint32_t size, int& status, milliseconds bound) {
    wire::Mapping buffer;
    wire::Writer request(Kind::Buffer);
    request.u32(size);
    call(request, bound, [&](int s, wire::Reader& in) {
        status = s;
        if (wire::bufferAnswer(in, s == 0, size) != 0)
            buffer = wire::mapSharedBuffer(takeFd().get(), size);
    });
    return buffer;
}

// The worker writes into the shared buffer and answers with a length only, read by
// wire::readAnswer alongside the offset, the amount asked for and the mapping's size.
std::uint32_t Worker::readShared(const wire::Mapping& buffer, std::uint32_t offset,
                                 std::uint32_t wanted, int& status, milliseconds bound) {
    std::uint32_t length = 0;
    wire::Writer request(Kind::Read);
    request.u32(offset).u32(wanted);
    call(request, bound, [&](int s, wire::Reader& in) {
        status = s;
        length = wire::readAnswer(in, offset, wanted, buffer.size());
    });
    return length;
}

// Takes only writeMutex_, never callMutex_, so it can run while call waits for an answer on
// another thread. The first unanswered cancel starts the cancel bound and later ones leave it. A
// message not sent whole backdates cancelSince_ by a full bound, so the next wait ends at once and
// kills the worker. The catch keeps any exception from building the message inside noexcept.
void Worker::cancel() noexcept {
    try {
        const std::lock_guard lock(writeMutex_);
        if (!alive())
            return;
        wire::Writer message(Kind::Cancel);
        const std::vector<unsigned char>& bytes = message.finish();
        // Never waits long: a worker that reads nothing is caught by the bound.
        const bool sent = sendBytes(bytes.data(), bytes.size(), Clock::now() + milliseconds(100));
        const std::lock_guard state(stateMutex_);
        if (unansweredCancels_++ == 0)
            cancelSince_ = Clock::now();
        if (!sent) // a cancel cut short leaves the stream unreadable for the worker
            cancelSince_ = Clock::now() - bounds_.cancel;
    } catch (...) {
    }
}

} // namespace corvidane::sane
