#pragma once

// The bridge's side of corvidane-sane-worker: starts the worker beside this
// library, sends one request at a time and waits for the answer within a
// bound, and sends cancels at any time from any thread. A worker that dies,
// breaks the protocol or overruns a bound is killed (SIGKILL) and reaped;
// the call then throws WorkerStopped and every later call does the same.

#include "scan/worker/SharedBuffer.h"
#include "scan/worker/WorkerProtocol.h"

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

namespace corvidane::sane {

inline constexpr const char* kDriverStoppedText = "The scanner driver stopped unexpectedly";

// The worker is gone: it died, broke the protocol or overran a bound (and
// was killed), or could not be started.
struct WorkerStopped : std::runtime_error {
    WorkerStopped() : std::runtime_error(kDriverStoppedText) {}
    explicit WorkerStopped(const std::string& why) : std::runtime_error(why) {}
};

// How long the driver may take before it is thought hung.
struct WorkerBounds {
    using ms = std::chrono::milliseconds;
    ms hello{10'000};  // the worker starting up and greeting
    ms list{60'000};   // finding devices: network scanners answer slowly
    ms open{60'000};   // opening: a USB scanner waking up, firmware being loaded
    ms option{30'000}; // an option: some drivers move the head or calibrate
    ms start{90'000};  // a sheet fed and the lamp warmed up before the first line
    ms read{90'000};   // the same warm-up can come with the first read
    ms cancel{5'000};  // stopping: SANE wants sane_cancel to return at once
    ms exit{5'000};    // closing the device and ending
};
// The bounds above; CORVIDANE_SANE_READ_TIMEOUT and CORVIDANE_SANE_CANCEL_TIMEOUT
// (seconds) set the start and read bounds and the cancel and exit bounds,
// for slow hardware and for tests.
WorkerBounds workerBounds();

// The worker program beside this library.
std::string workerPath();

class Worker {
public:
    // Starts the worker and waits for its greeting; throws WorkerStopped.
    static std::unique_ptr<Worker> start();
    // Takes over a running worker on `fd` (tests play the worker this way).
    Worker(int fd, pid_t pid);
    ~Worker(); // ends the worker: end of file, then SIGKILL after the exit bound
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // Sends `request` and hands the answer's status (a SANE_Status) and the
    // rest of the answer to `parse`, which must read all of it, and take the
    // file descriptor that came with it, if any (takeFd). Throws
    // WorkerStopped when the worker does not answer properly in time.
    void call(wire::Writer& request, std::chrono::milliseconds bound,
              const std::function<void(int status, wire::Reader& rest)>& parse);
    // Asks the worker to cancel what runs. Never blocks for long; from then
    // on each wait lasts at most the cancel bound until the worker says that
    // the cancel has returned.
    void cancel() noexcept;
    // Inside `parse`: the one file descriptor that came with the answer;
    // throws ProtocolError when there was none or more than one.
    wire::UniqueFd takeFd();

    // Image data. shareBuffer asks for a shared buffer of `size` bytes and
    // maps it, when the worker's answer (`status`) is good: a memfd of that
    // size at least, sealed against shrinking and growing. readShared asks
    // for up to `wanted` bytes at `offset` of the buffer `buffer` and gives
    // how many lie there. Both throw WorkerStopped; a worker whose answer
    // lies about a size, an offset or its memfd is killed.
    wire::Mapping shareBuffer(std::uint32_t size, int& status, std::chrono::milliseconds bound);
    std::uint32_t readShared(const wire::Mapping& buffer, std::uint32_t offset,
                             std::uint32_t wanted, int& status, std::chrono::milliseconds bound);

    bool alive() const;
    pid_t pid() const { return pid_; }

    // The worker must greet first; throws WorkerStopped.
    void awaitHello(std::chrono::milliseconds bound);

private:
    using Clock = std::chrono::steady_clock;
    // Receives one message into payload_ and gives its kind.
    std::uint32_t receive(Clock::time_point deadline);
    bool receiveBytes(unsigned char* data, std::size_t size, Clock::time_point deadline);
    bool sendBytes(const unsigned char* data, std::size_t size, Clock::time_point deadline);
    [[noreturn]] void fail();
    void kill() noexcept;
    bool waitForExit(Clock::time_point deadline) noexcept;

    int fd_ = -1;
    pid_t pid_ = -1;
    int pidfd_ = -1;
    WorkerBounds bounds_;
    std::mutex callMutex_;  // one request at a time
    std::mutex writeMutex_; // whole messages on the socket
    mutable std::mutex stateMutex_;
    bool dead_ = false;
    std::vector<unsigned char> payload_; // the last message received, reused
    std::vector<wire::UniqueFd> fds_;    // the descriptors that came with it
    int unansweredCancels_ = 0;
    Clock::time_point cancelSince_{};
};

} // namespace corvidane::sane
