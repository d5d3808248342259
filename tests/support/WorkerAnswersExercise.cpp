/*
 * Plays fuzz bytes as the worker's side of a page read, through the bridge's wire checks and its
 * page assembly. A five-byte prefix sets a memfd's seals, its real size and the size asked for.
 * Framed messages are then parsed one at a time as the answers to Buffer, Parameters and Read. The
 * mapping is checked against whether it ought to succeed, each Read answer against the bytes
 * wanted, and the finished DIB against the frame. Protocol errors end the run quietly, since the
 * bridge kills the worker there; only a broken expectation comes back as text.
 */
#include "support/WorkerAnswersExercise.h"

#include "scan/Dib.h"
#include "scan/bridge/PageAssembly.h"
#include "scan/worker/SharedBuffer.h"
#include "scan/worker/WorkerProtocol.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace corvidane::test {

namespace {

namespace wire = corvidane::sane::wire;

// Sizes the exercise keeps to, so one input cannot ask for gigabytes.
constexpr std::int32_t kMaxSide = 4096;
// Caps the number of Read answers taken, bounding the work one input can cause.
constexpr int kMaxReads = 256;

// The next message of the input: its payload, or false when none is whole.
bool nextMessage(const unsigned char*& p, const unsigned char* end, wire::Header& h,
                 const unsigned char*& payload) {
    // A header needs kHeaderSize bytes; fewer means the input has ended.
    if (static_cast<std::size_t>(end - p) < wire::kHeaderSize)
        return false;
    try {
        h = wire::parseHeader(p);
    } catch (const wire::ProtocolError&) {
        return false;
    }
    p += wire::kHeaderSize;
    // A length that runs past the input's end counts as no message rather than as an error.
    if (h.length > static_cast<std::size_t>(end - p))
        return false;
    payload = p;
    p += h.length;
    return true;
}

wire::UniqueFd makeMemfd(std::size_t size, int seals, const QByteArray& fill) {
    // MFD_ALLOW_SEALING is needed for F_ADD_SEALS below to be accepted.
    wire::UniqueFd fd(memfd_create("exercise", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (!fd || ftruncate(fd.get(), static_cast<off_t>(size)) != 0)
        return {};
    // Repeats the fill across the memfd: size 10 with a 4-byte fill writes 4, 4, then 2 bytes;
    // ftruncate leaves unwritten bytes zero.
    for (std::size_t at = 0; at < size && !fill.isEmpty();) {
        const std::size_t n = std::min(size - at, static_cast<std::size_t>(fill.size()));
        if (pwrite(fd.get(), fill.constData(), n, static_cast<off_t>(at)) <= 0)
            break;
        at += n;
    }
    if (seals && fcntl(fd.get(), F_ADD_SEALS, seals) != 0)
        return {};
    return fd;
}

} // namespace

QString exerciseWorkerAnswers(const QByteArray& bytes) {
    if (bytes.size() < 5)
        return {};
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const unsigned char* end = p + bytes.size();
    // Bit 0 of the first byte asks for the shrink seal and bit 1 for the grow seal; other bits are
    // ignored.
    const int seals = ((p[0] & 1) ? F_SEAL_SHRINK : 0) | ((p[0] & 2) ? F_SEAL_GROW : 0);
    // Both sizes are little-endian 16-bit values, so at most 65535: bytes 0x00 0x01 give 256.
    const std::size_t realSize = p[1] | (p[2] << 8);
    const std::uint32_t asked = p[3] | (p[4] << 8);
    p += 5;

    // The answer to Buffer.
    wire::Header h;
    const unsigned char* payload = nullptr;
    if (asked == 0 || !nextMessage(p, end, h, payload))
        return {};
    wire::Mapping buffer;
    try {
        wire::Reader in(payload, h.length);
        const std::int32_t status = in.i32();
        // A zero from bufferAnswer ends the run without any check.
        if (wire::bufferAnswer(in, status == 0, asked) == 0)
            return {};
    } catch (const wire::ProtocolError&) {
        return {}; // the worker is killed here
    }
    // Filled with the whole input, prefix included.
    const wire::UniqueFd fd = makeMemfd(realSize, seals, bytes);
    if (!fd)
        return {};
    try {
        // A refused mapping leaves buffer empty; whether that was right is judged just below.
        buffer = wire::mapSharedBuffer(fd.get(), asked);
    } catch (const wire::ProtocolError&) {
    }
    // Sound only with both seals and a real size at least the asked one: seal byte 3, real 512,
    // asked 256 must map; seal byte 1 must not.
    const bool sound = realSize >= asked && seals == (F_SEAL_SHRINK | F_SEAL_GROW);
    if (static_cast<bool>(buffer) != sound)
        return sound ? "a sound shared buffer was refused" : "a shared buffer that lies was taken";
    if (!buffer)
        return {};

    // The answer to Parameters, in the order the worker writes them.
    if (!nextMessage(p, end, h, payload) || h.length != 28)
        return {};
    std::int32_t f[7];
    // Copied out rather than read in place, so a misaligned payload is fine; the fields are in
    // host byte order.
    std::memcpy(f, payload, sizeof f);
    SANE_Parameters parameters{};
    // Clamped so the cast always yields a frame value from 0 to 4.
    parameters.format = static_cast<SANE_Frame>(std::clamp(f[1], 0, 4));
    parameters.last_frame = f[2] != 0;
    parameters.bytes_per_line = f[3];
    parameters.pixels_per_line = f[4];
    parameters.lines = f[5];
    parameters.depth = f[6];
    // Only upper bounds are checked; zero or negative values go on to beginFrame to be judged.
    if (f[3] > kMaxSide || f[4] > kMaxSide || f[5] > kMaxSide)
        return {};

    sane::PageAssembly page;
    QString error;
    if (!page.beginFrame(parameters, error))
        return error.isEmpty() ? "a refused frame without a reason" : QString();
    const std::int64_t frameBytes = page.frameBytes();
    std::int64_t got = 0;
    for (int reads = 0; reads < kMaxReads && nextMessage(p, end, h, payload); ++reads) {
        // A negative frameBytes leaves the frame's size open, so each read may fill the buffer;
        // otherwise only the rest is asked: frameBytes 1000, got 800, buffer 4096 gives 200.
        const std::int64_t left =
            frameBytes < 0 ? static_cast<std::int64_t>(buffer.size()) : frameBytes - got;
        const auto wanted = static_cast<std::uint32_t>(
            std::min<std::int64_t>(left, static_cast<std::int64_t>(buffer.size())));
        std::uint32_t length = 0;
        try {
            wire::Reader in(payload, h.length);
            // The leading status field is read and set aside.
            in.i32();
            length = wire::readAnswer(in, 0, wanted, buffer.size());
        } catch (const wire::ProtocolError&) {
            return {}; // the worker is killed here
        }
        // readAnswer was given the wanted count, so any larger length getting through is a
        // finding.
        if (length > wanted)
            return "an answer with more bytes than wanted was taken";
        got += length;
        if (!page.add(buffer.data(), length, error))
            return {};
    }
    const twain::TW_HANDLE dib = page.finish(300, error);
    if (!dib)
        return error.isEmpty() ? "no page and no reason" : QString();
    dib::Layout l;
    const char* why = dib::readLayout(twain::memory::lockBlock(dib),
                                      static_cast<std::int64_t>(twain::memory::blockSize(dib)), l);
    // Whole lines received; the DIB may be no taller than that, nor than the frame's declared
    // lines when it gave any.
    const std::int64_t rows = got / parameters.bytes_per_line;
    QString problem;
    if (why)
        problem = QString("the page's block does not hold its DIB: %1").arg(why);
    else if (l.width != parameters.pixels_per_line || l.height > rows ||
             (parameters.lines > 0 && l.height > parameters.lines))
        problem = "the page's size is not the frame's";
    // Freed on every path past a successful finish, whether or not a problem was found.
    twain::memory::freeBlock(dib);
    return problem;
}

} // namespace corvidane::test
