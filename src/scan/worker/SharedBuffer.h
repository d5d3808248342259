#pragma once

// The shared memory image data travels through from corvidane-sane-worker to
// the bridge: a memfd the worker creates, seals against shrinking and growing,
// maps for writing and hands over the socket; the bridge checks its size and
// seals and maps it for reading. The seals matter: a buffer that could shrink
// under the reader would end its mapping early and the read would crash
// (SIGBUS) instead of failing. No Qt here.

#include <cstddef>
#include <utility>

namespace corvidane::sane::wire {

// An owned file descriptor, closed when it goes.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void reset() noexcept;

private:
    int fd_ = -1;
};

// An owned memory mapping, unmapped when it goes.
class Mapping {
public:
    Mapping() = default;
    Mapping(void* address, std::size_t size) : address_(address), size_(size) {}
    ~Mapping() { reset(); }
    Mapping(Mapping&& other) noexcept
        : address_(std::exchange(other.address_, nullptr)), size_(std::exchange(other.size_, 0)) {}
    Mapping& operator=(Mapping&& other) noexcept {
        if (this != &other) {
            reset();
            address_ = std::exchange(other.address_, nullptr);
            size_ = std::exchange(other.size_, 0);
        }
        return *this;
    }
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;

    unsigned char* data() const { return static_cast<unsigned char*>(address_); }
    std::size_t size() const { return size_; }
    explicit operator bool() const { return address_ != nullptr; }
    void reset() noexcept;

private:
    void* address_ = nullptr;
    std::size_t size_ = 0;
};

// The worker's side: a sealed memfd of `size` bytes and its writable mapping.
struct SharedBuffer {
    UniqueFd fd;
    Mapping mapping;
};
// Empty (no fd) when the system refuses one.
SharedBuffer createSharedBuffer(std::size_t size);

// The bridge's side: maps `size` bytes of a buffer the worker handed over,
// for reading. Throws ProtocolError when `fd` is not a memfd of at least
// that size sealed against shrinking and growing.
Mapping mapSharedBuffer(int fd, std::size_t size);

} // namespace corvidane::sane::wire
