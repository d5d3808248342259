/*
 * Creates and maps the sealed memory file that image data passes through: createSharedBuffer gives
 * the writing side a memfd of fixed size mapped read-write, and mapSharedBuffer checks a received
 * descriptor's type, size and seals before mapping it read-only.
 */
#include "scan/worker/SharedBuffer.h"

#include "scan/worker/WorkerProtocol.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvidane::sane::wire {

namespace {
// Both seals must be present on the reading side; the creating side also adds F_SEAL_SEAL so that
// no further seal can be added afterwards.
constexpr int kRequiredSeals = F_SEAL_SHRINK | F_SEAL_GROW;
} // namespace

void UniqueFd::reset() noexcept {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

void Mapping::reset() noexcept {
    if (address_)
        ::munmap(address_, size_);
    address_ = nullptr;
    size_ = 0;
}

SharedBuffer createSharedBuffer(std::size_t size) {
    SharedBuffer b;
    if (size == 0)
        return b;
    UniqueFd fd(memfd_create("corvidane-image", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    // The size is set before sealing, since once F_SEAL_GROW is on ftruncate could no longer
    // enlarge the file; any failure returns the empty buffer and UniqueFd closes the descriptor.
    if (!fd || ftruncate(fd.get(), static_cast<off_t>(size)) != 0 ||
        fcntl(fd.get(), F_ADD_SEALS, kRequiredSeals | F_SEAL_SEAL) != 0)
        return b;
    void* at = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
    if (at == MAP_FAILED)
        return b;
    b.mapping = Mapping(at, size);
    b.fd = std::move(fd);
    return b;
}

Mapping mapSharedBuffer(int fd, std::size_t size) {
    struct stat st {};
    if (size == 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        throw ProtocolError("the shared buffer is not a memory file");
    // A file larger than asked is accepted, as only `size` bytes are mapped.
    if (st.st_size < 0 || static_cast<std::size_t>(st.st_size) < size)
        throw ProtocolError("the shared buffer is smaller than it claims");
    const int seals = fcntl(fd, F_GET_SEALS);
    if (seals < 0 || (seals & kRequiredSeals) != kRequiredSeals)
        throw ProtocolError("the shared buffer may change its size");
    void* at = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    if (at == MAP_FAILED)
        throw ProtocolError("the shared buffer cannot be mapped");
    return Mapping(at, size);
}

} // namespace corvidane::sane::wire
