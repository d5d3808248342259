/*
 * Frames the worker messages and moves them over the socket. Writer reserves a header, appends
 * fields in host byte order and writes the payload length into the header in finish(); Reader
 * walks a received payload and throws ProtocolError on any overrun or oversized field. parseHeader
 * bounds the length before a reader sizes its buffer, the answer checkers compare a reply with
 * what was asked, and writeAll and readExactly loop until every byte has moved, writeAll
 * optionally passing a descriptor along.
 */
#include "scan/worker/WorkerProtocol.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace corvidane::sane::wire {

Writer::Writer(Kind kind) {
    // The length at offset 0 stays zero until finish() fills it, so every message must go through
    // finish() before it is sent; the kind goes at offset 4.
    buffer_.resize(kHeaderSize);
    const auto k = static_cast<std::uint32_t>(kind);
    std::memcpy(buffer_.data() + 4, &k, 4);
}

Writer& Writer::u8(std::uint8_t v) {
    buffer_.push_back(v);
    return *this;
}

Writer& Writer::u32(std::uint32_t v) {
    return bytes(&v, 4);
}

Writer& Writer::i32(std::int32_t v) {
    return bytes(&v, 4);
}

Writer& Writer::bytes(const void* data, std::size_t size) {
    if (size > kMaxPayload)
        throw ProtocolError("a field is larger than a message may be");
    const auto* p = static_cast<const unsigned char*>(data);
    buffer_.insert(buffer_.end(), p, p + size);
    return *this;
}

Writer& Writer::string(std::string_view s) {
    // Overlong text is cut here rather than refused, which keeps it within what Reader::string
    // accepts.
    const std::size_t n = std::min<std::size_t>(s.size(), kMaxString);
    u32(static_cast<std::uint32_t>(n));
    return bytes(s.data(), n);
}

const std::vector<unsigned char>& Writer::finish() {
    // Each field is bounded on its own in bytes(), so only this check bounds their sum: two fields
    // each just under kMaxPayload pass bytes() but fail here.
    const std::size_t payload = buffer_.size() - kHeaderSize;
    if (payload > kMaxPayload)
        throw ProtocolError("the message is larger than the protocol allows");
    const auto length = static_cast<std::uint32_t>(payload);
    std::memcpy(buffer_.data(), &length, 4);
    return buffer_;
}

// Every read goes through take, which checks before advancing, so p_ never passes end_.
const unsigned char* Reader::take(std::size_t n) {
    if (n > left())
        throw ProtocolError("the message ends early");
    const unsigned char* at = p_;
    p_ += n;
    return at;
}

std::uint8_t Reader::u8() {
    return *take(1);
}

std::uint32_t Reader::u32() {
    std::uint32_t v = 0;
    std::memcpy(&v, take(4), 4);
    return v;
}

std::int32_t Reader::i32() {
    std::int32_t v = 0;
    std::memcpy(&v, take(4), 4);
    return v;
}

std::pair<const unsigned char*, std::uint32_t> Reader::span(std::uint32_t limit) {
    const std::uint32_t n = u32();
    if (n > limit)
        throw ProtocolError("a field is longer than allowed");
    return {take(n), n};
}

std::vector<unsigned char> Reader::bytes(std::uint32_t limit) {
    const auto [at, n] = span(limit);
    return std::vector<unsigned char>(at, at + n);
}

std::string Reader::string() {
    const std::uint32_t n = u32();
    if (n > kMaxString)
        throw ProtocolError("a text is longer than allowed");
    const unsigned char* at = take(n);
    return std::string(reinterpret_cast<const char*>(at), n);
}

// A count must also fit in what is left: a claimed 1,000,000 items of at least 4 bytes in a
// 40-byte remainder (room for 10) throws before the caller allocates for them.
std::uint32_t Reader::count(std::uint32_t limit, std::size_t minItemSize) {
    const std::uint32_t n = u32();
    if (n > limit || (minItemSize > 0 && n > left() / minItemSize))
        throw ProtocolError("a list is longer than the message holds");
    return n;
}

void Reader::expectEnd() const {
    if (p_ != end_)
        throw ProtocolError("the message holds more than expected");
}

Header parseHeader(const unsigned char* bytes) {
    Header h;
    std::memcpy(&h.length, bytes, 4);
    std::memcpy(&h.kind, bytes + 4, 4);
    // Bounding the length here lets the caller resize its payload buffer from it; the kind is not
    // checked.
    if (h.length > kMaxPayload)
        throw ProtocolError("a message is larger than the protocol allows");
    return h;
}

std::uint32_t bufferAnswer(Reader& in, bool good, std::uint32_t asked) {
    const std::uint32_t size = in.u32();
    in.expectEnd();
    // A refused buffer must report 0, a granted one exactly the size asked for.
    if (size != (good ? asked : 0))
        throw ProtocolError("a shared buffer of another size than asked for");
    return size;
}

std::uint32_t readAnswer(Reader& in, std::uint32_t offset, std::uint32_t wanted,
                         std::size_t bufferSize) {
    const std::uint32_t at = in.u32();
    const std::uint32_t size = in.u32();
    in.expectEnd();
    // The bounds are checked by subtraction, not by adding at and size, so a huge size cannot wrap
    // around and pass.
    if (at != offset || size > wanted || at > bufferSize || size > bufferSize - at)
        throw ProtocolError("image data outside the bounds asked for");
    return size;
}

bool writeAll(int fd, const void* data, std::size_t size, int passFd) {
    const auto* p = static_cast<const unsigned char*>(data);
    while (size > 0) {
        ssize_t n = 0;
        if (passFd >= 0) {
            iovec part{const_cast<unsigned char*>(p), size};
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
            msghdr m{};
            m.msg_iov = &part;
            m.msg_iovlen = 1;
            m.msg_control = control;
            m.msg_controllen = sizeof control;
            cmsghdr* c = CMSG_FIRSTHDR(&m);
            c->cmsg_level = SOL_SOCKET;
            c->cmsg_type = SCM_RIGHTS;
            c->cmsg_len = CMSG_LEN(sizeof(int));
            std::memcpy(CMSG_DATA(c), &passFd, sizeof(int));
            // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE.
            n = ::sendmsg(fd, &m, MSG_NOSIGNAL);
            // Once a byte has gone out the descriptor has gone with it, so any remaining bytes
            // take the plain send path.
            if (n > 0)
                passFd = -1; // sent with the first byte
        } else {
            n = ::send(fd, p, size, MSG_NOSIGNAL);
        }
        if (n < 0 && errno == EINTR)
            continue;
        // Zero bytes sent or any error other than EINTR counts as failure.
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool readExactly(int fd, void* data, std::size_t size) {
    auto* p = static_cast<unsigned char*>(data);
    while (size > 0) {
        const ssize_t n = ::read(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        // End of file before the full count returns false, so a partial message is treated like a
        // closed socket.
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace corvidane::sane::wire
