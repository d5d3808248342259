#pragma once

// The messages between our Source Manager bridge and corvidane-sane-worker,
// the process that runs SANE and its scanner drivers. A message is a header
// (payload length, kind) and a payload of fixed-width integers, byte strings
// and lists. The bridge treats everything the worker sends as untrusted: the
// Reader checks every length and count against what is left of the payload
// and throws ProtocolError instead of reading past it.
//
// The bridge sends one request at a time and waits for its reply; only a
// cancel may come while a request runs (the worker answers it with its own
// message once sane_cancel has returned). No Qt here: the worker links only
// SANE and the C++ library.
//
// Image data does not travel in messages: the bridge asks for a shared
// buffer (SharedBuffer.h), whose memfd comes with the reply as SCM_RIGHTS,
// and each read names where in that buffer the worker put the bytes.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvidane::sane::wire {

inline constexpr std::uint32_t kMagic = 0x57535643; // "CVSW"
inline constexpr std::uint32_t kVersion = 2;

// The file descriptor of the worker's end of the socket pair.
inline constexpr int kWorkerSocketFd = 3;

// Limits both sides hold to: a larger message, string, list or option value
// is a protocol error.
inline constexpr std::uint32_t kMaxPayload = 4u << 20;
inline constexpr std::uint32_t kMaxBuffer = 64u << 20; // a shared image buffer in bytes
inline constexpr std::uint32_t kMaxString = 64u << 10; // names, titles, descriptions
inline constexpr std::uint32_t kMaxOptions = 4096;
inline constexpr std::uint32_t kMaxDevices = 4096;
inline constexpr std::int32_t kMaxValueSize = 1 << 20; // an option's value in bytes

enum class Kind : std::uint32_t {
    // Requests (bridge to worker).
    ListDevices = 1,
    Open = 2,        // string device name
    Descriptors = 3, //
    GetValue = 4,    // i32 option
    SetValue = 5,    // i32 option, u8 has value, bytes value
    Start = 6,
    Parameters = 7,
    Read = 8, // u32 offset, u32 largest number of bytes wanted: into the shared
              // buffer at the offset; 0 bytes at the end of a frame, where what
              // the driver still sends is dropped until its data ends
    Cancel = 9,
    Buffer = 10, // u32 size: a new shared buffer of that many bytes

    // Worker to bridge.
    Hello = 100,      // u32 magic, u32 version
    Reply = 101,      // i32 SANE status, then what the request asked for; to
                      // Read: u32 offset, u32 bytes; to Buffer: u32 size and,
                      // when the status is good, the memfd (SCM_RIGHTS)
    CancelDone = 102, // sane_cancel has returned
};

struct ProtocolError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Header {
    std::uint32_t length = 0; // of the payload
    std::uint32_t kind = 0;
};
inline constexpr std::size_t kHeaderSize = 8;

// Builds one message.
class Writer {
public:
    explicit Writer(Kind kind);
    Writer& u8(std::uint8_t v);
    Writer& u32(std::uint32_t v);
    Writer& i32(std::int32_t v);
    Writer& bytes(const void* data, std::size_t size);
    Writer& string(std::string_view s);
    // The message with its header; throws ProtocolError when too large.
    const std::vector<unsigned char>& finish();

private:
    std::vector<unsigned char> buffer_;
};

// Reads one payload; every read is checked.
class Reader {
public:
    Reader(const unsigned char* data, std::size_t size) : p_(data), end_(data + size) {}
    std::uint8_t u8();
    std::uint32_t u32();
    std::int32_t i32();
    // A byte string of at most `limit` bytes.
    std::vector<unsigned char> bytes(std::uint32_t limit);
    // The same without a copy: valid while the payload lives.
    std::pair<const unsigned char*, std::uint32_t> span(std::uint32_t limit);
    std::string string();
    // A count of items that each take at least `minItemSize` bytes: larger
    // than `limit` or than the rest of the payload can hold is an error.
    std::uint32_t count(std::uint32_t limit, std::size_t minItemSize);
    std::size_t left() const { return static_cast<std::size_t>(end_ - p_); }
    // Nothing may follow the last field.
    void expectEnd() const;

private:
    const unsigned char* take(std::size_t n);
    const unsigned char* p_;
    const unsigned char* end_;
};

Header parseHeader(const unsigned char* bytes);

// The bridge's checks of the answers about image data (after the status);
// each reads the whole answer and throws ProtocolError when it lies.
// A Buffer's answer: the size asked for, or 0 when the buffer was refused.
std::uint32_t bufferAnswer(Reader& in, bool good, std::uint32_t asked);
// A Read's answer: the number of bytes, which lie at the offset asked for,
// are no more than wanted and end inside the buffer of `bufferSize` bytes.
std::uint32_t readAnswer(Reader& in, std::uint32_t offset, std::uint32_t wanted,
                         std::size_t bufferSize);

// Blocking helpers for the worker: whole messages over a stream socket.
// False on end of file; throw ProtocolError on a malformed message.
// `passFd`, when not -1, travels with the message's first byte.
bool writeAll(int fd, const void* data, std::size_t size, int passFd = -1);
bool readExactly(int fd, void* data, std::size_t size);

} // namespace corvidane::sane::wire
