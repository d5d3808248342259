// A stand-in for corvidane-sane-worker that lies about its image data, for
// the tests of the bridge's checks. It plays one feeder scanner, "lying:0",
// with five sheets of 8 x 4 colour pixels (8 x 8 from sheet 3 on, so that
// the bridge asks for a larger shared buffer there); every byte of sheet N
// is 20 * N. CORVIDANE_LIE="<lie>:<sheet>" makes it lie on that sheet:
//
//   oversize     a read answers more bytes than asked: a frame larger than
//                its parameters
//   offset       a read's bytes lie beyond the shared buffer
//   small-memfd  the shared buffer is half the size the answer claims
//   unsealed     the shared buffer may shrink and grow
//   none         no lie

#include "scan/worker/SharedBuffer.h"
#include "scan/worker/WorkerProtocol.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace corvidane::sane::wire;

namespace {

constexpr int kSheets = 5;
constexpr std::int32_t kGood = 0, kEof = 5, kNoDocs = 7;

struct Lie {
    std::string kind = "none";
    int sheet = 0;
};

Lie lieFromEnvironment() {
    Lie lie;
    const char* text = std::getenv("CORVIDANE_LIE");
    if (!text)
        return lie;
    const std::string s(text);
    const auto colon = s.find(':');
    lie.kind = s.substr(0, colon);
    lie.sheet = colon == std::string::npos ? 0 : std::atoi(s.c_str() + colon + 1);
    return lie;
}

Writer reply(std::int32_t status) {
    Writer w(Kind::Reply);
    w.i32(status);
    return w;
}

void send(Writer& w, int passFd = -1) {
    const std::vector<unsigned char>& bytes = w.finish();
    if (!writeAll(kWorkerSocketFd, bytes.data(), bytes.size(), passFd))
        _exit(0);
}

void option(Writer& w, const char* name, std::int32_t type, std::int32_t size, std::int32_t cap) {
    w.string(name).string(name).string("");
    w.i32(type).i32(0).i32(size).i32(cap);
}

} // namespace

int main() {
    const Lie lie = lieFromEnvironment();
    int sheet = 0;
    std::int64_t frameLeft = 0;
    SharedBuffer shared;
    Writer hello(Kind::Hello);
    hello.u32(kMagic).u32(kVersion);
    send(hello);
    for (;;) {
        unsigned char head[kHeaderSize];
        if (!readExactly(kWorkerSocketFd, head, sizeof head))
            return 0;
        const Header h = parseHeader(head);
        std::vector<unsigned char> payload(h.length);
        if (!readExactly(kWorkerSocketFd, payload.data(), payload.size()))
            return 0;
        Reader in(payload.data(), payload.size());
        const bool lying = sheet == lie.sheet;
        Writer w = reply(kGood);
        int passFd = -1;
        switch (static_cast<Kind>(h.kind)) {
        case Kind::ListDevices:
            w.u32(1).string("lying:0").string("Corvidane").string("Lying").string("virtual");
            break;
        case Kind::Open:
            break;
        case Kind::Descriptors:
            w.u32(2);
            option(w, "", 1, 4, 4);
            w.i32(0);
            option(w, "source", 3, 16, 5);
            w.i32(3).u32(1).string("ADF");
            break;
        case Kind::GetValue: {
            unsigned char value[16] = {'A', 'D', 'F'};
            if (in.i32() == 0)
                value[0] = 2, value[1] = value[2] = 0;
            w.u32(sizeof value).bytes(value, sizeof value);
            break;
        }
        case Kind::SetValue:
            w.i32(0);
            break;
        case Kind::Start:
            if (++sheet > kSheets)
                w = reply(kNoDocs);
            frameLeft = 24 * (sheet >= 3 ? 8 : 4);
            break;
        case Kind::Parameters:
            w.i32(1).i32(1).i32(24).i32(8).i32(sheet >= 3 ? 8 : 4).i32(8);
            break;
        case Kind::Buffer: {
            const std::uint32_t size = in.u32();
            if (lying && (lie.kind == "small-memfd" || lie.kind == "unsealed")) {
                const bool small = lie.kind == "small-memfd";
                shared = SharedBuffer{};
                shared.fd = UniqueFd(memfd_create("lying", MFD_CLOEXEC | MFD_ALLOW_SEALING));
                if (ftruncate(shared.fd.get(), small ? size / 2 : size) != 0 ||
                    (small &&
                     fcntl(shared.fd.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW) != 0))
                    return 3;
            } else {
                shared = createSharedBuffer(size);
            }
            w.u32(size);
            passFd = shared.fd.get();
            break;
        }
        case Kind::Read: {
            const std::uint32_t offset = in.u32();
            const std::uint32_t wanted = in.u32();
            std::uint32_t n = static_cast<std::uint32_t>(std::min<std::int64_t>(wanted, frameLeft));
            if (n == 0) {
                w = reply(kEof);
                w.u32(offset).u32(0);
                break;
            }
            if (shared.mapping)
                std::memset(shared.mapping.data() + offset, 20 * sheet, n);
            frameLeft -= n;
            if (lying && lie.kind == "oversize")
                n += 24;
            w.u32(lying && lie.kind == "offset" ? 1u << 20 : offset).u32(n);
            break;
        }
        case Kind::Cancel: {
            Writer done(Kind::CancelDone);
            send(done);
            continue;
        }
        default:
            return 2;
        }
        send(w, passFd);
    }
}
