#pragma once

// The records, codes and memory blocks spoken between the session layer and a
// Source Manager. Both sides are ours: the layer (MultiTWAIN) in the program,
// and the Source Manager bridge over SANE in its own shared library, which
// exports DSM_Entry with the signature below.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace corvidane::twain {

using TW_UINT16 = std::uint16_t;
using TW_UINT32 = std::uint32_t;
using TW_INT32 = std::int32_t;
using TW_BOOL = std::uint16_t;
using TW_HANDLE = void*;
using TW_MEMREF = void*;

// A text field of 34 bytes: up to 33 characters and a terminating zero.
inline constexpr std::size_t kStr32Size = 34;
using TW_STR32 = char[kStr32Size];

#pragma pack(push, 2)

struct TW_VERSION {
    TW_UINT16 MajorNum;
    TW_UINT16 MinorNum;
    TW_UINT16 Language;
    TW_UINT16 Country;
    TW_STR32 Info;
};

struct TW_IDENTITY {
    TW_UINT32 Id;
    TW_VERSION Version;
    TW_UINT16 ProtocolMajor;
    TW_UINT16 ProtocolMinor;
    TW_UINT32 SupportedGroups;
    TW_STR32 Manufacturer;
    TW_STR32 ProductFamily;
    TW_STR32 ProductName;
};

struct TW_USERINTERFACE {
    TW_BOOL ShowUI;
    TW_BOOL ModalUI;
    TW_HANDLE hParent;
};

struct TW_PENDINGXFERS {
    TW_UINT16 Count;
    TW_UINT32 Reserved;
};

struct TW_EVENT {
    TW_MEMREF pEvent;
    TW_UINT16 TWMessage;
};

// The condition behind the last failure, and the source's own words for it.
struct TW_STATUS {
    TW_UINT16 ConditionCode;
    TW_UINT16 Reserved;
};

inline constexpr std::size_t kStatusTextSize = 256;
struct TW_STATUSTEXT {
    TW_STATUS Status;
    char Text[kStatusTextSize]; // UTF-8, zero-terminated; empty when the source says nothing
};

#pragma pack(pop)

static_assert(sizeof(TW_IDENTITY) == 156, "TW_IDENTITY is a packed 156-byte record");

using DSMENTRYPROC = TW_UINT16 (*)(TW_IDENTITY* origin, TW_IDENTITY* dest, TW_UINT32 dg,
                                   TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data);

// How a source tells the application that it has an event waiting: the source
// calls CallBackProc(source identity, application identity, DG_CONTROL,
// DAT_NULL, message, nullptr) from any thread, and the application then asks
// for the event with MSG_PROCESSEVENT.
#pragma pack(push, 2)
struct TW_CALLBACK {
    DSMENTRYPROC CallBackProc;
    TW_MEMREF RefCon;
    TW_UINT16 Message;
};
#pragma pack(pop)

inline constexpr TW_BOOL TW_FALSE = 0;
inline constexpr TW_BOOL TW_TRUE = 1;

// Data groups.
inline constexpr TW_UINT32 DG_CONTROL = 0x0001;
inline constexpr TW_UINT32 DG_IMAGE = 0x0002;

// Argument types.
inline constexpr TW_UINT16 DAT_NULL = 0x0000;
inline constexpr TW_UINT16 DAT_EVENT = 0x0002;
inline constexpr TW_UINT16 DAT_IDENTITY = 0x0003;
inline constexpr TW_UINT16 DAT_PARENT = 0x0004;
inline constexpr TW_UINT16 DAT_PENDINGXFERS = 0x0005;
inline constexpr TW_UINT16 DAT_STATUS = 0x0008;
inline constexpr TW_UINT16 DAT_USERINTERFACE = 0x0009;
inline constexpr TW_UINT16 DAT_CALLBACK = 0x0010;
inline constexpr TW_UINT16 DAT_IMAGENATIVEXFER = 0x0104;
inline constexpr TW_UINT16 DAT_STATUSTEXT = 0x8001;

// Messages.
inline constexpr TW_UINT16 MSG_NULL = 0x0000;
inline constexpr TW_UINT16 MSG_GET = 0x0001;
inline constexpr TW_UINT16 MSG_RESET = 0x0007;
inline constexpr TW_UINT16 MSG_XFERREADY = 0x0101;
inline constexpr TW_UINT16 MSG_CLOSEDSREQ = 0x0102;
inline constexpr TW_UINT16 MSG_OPENDSM = 0x0301;
inline constexpr TW_UINT16 MSG_CLOSEDSM = 0x0302;
inline constexpr TW_UINT16 MSG_OPENDS = 0x0401;
inline constexpr TW_UINT16 MSG_CLOSEDS = 0x0402;
inline constexpr TW_UINT16 MSG_USERSELECT = 0x0403;
inline constexpr TW_UINT16 MSG_DISABLEDS = 0x0501;
inline constexpr TW_UINT16 MSG_ENABLEDS = 0x0502;
inline constexpr TW_UINT16 MSG_PROCESSEVENT = 0x0601;
inline constexpr TW_UINT16 MSG_ENDXFER = 0x0701;
inline constexpr TW_UINT16 MSG_REGISTER_CALLBACK = 0x0902;

// Return codes.
inline constexpr TW_UINT16 TWRC_SUCCESS = 0;
inline constexpr TW_UINT16 TWRC_FAILURE = 1;
inline constexpr TW_UINT16 TWRC_CHECKSTATUS = 2;
inline constexpr TW_UINT16 TWRC_CANCEL = 3;
inline constexpr TW_UINT16 TWRC_DSEVENT = 4;
inline constexpr TW_UINT16 TWRC_NOTDSEVENT = 5;
inline constexpr TW_UINT16 TWRC_XFERDONE = 6;

// Condition codes (TW_STATUS).
inline constexpr TW_UINT16 TWCC_SUCCESS = 0;
inline constexpr TW_UINT16 TWCC_BUMMER = 1;
inline constexpr TW_UINT16 TWCC_LOWMEMORY = 2;
inline constexpr TW_UINT16 TWCC_NODS = 3;
inline constexpr TW_UINT16 TWCC_OPERATIONERROR = 5;
inline constexpr TW_UINT16 TWCC_BADPROTOCOL = 9;
inline constexpr TW_UINT16 TWCC_BADVALUE = 10;
inline constexpr TW_UINT16 TWCC_SEQERROR = 11;
inline constexpr TW_UINT16 TWCC_BADDEST = 12;
inline constexpr TW_UINT16 TWCC_PAPERJAM = 20;
inline constexpr TW_UINT16 TWCC_COVEROPEN = 30; // ours: the device's cover is open
inline constexpr TW_UINT16 TWCC_NOMEDIA = 31;   // ours: the feeder holds no paper
inline constexpr TW_UINT16 TWCC_BUSY = 32;      // ours: the device is in use
inline constexpr TW_UINT16 TWCC_NOSCANNER = 33; // ours: no device is there at all

// Copies `text` into a TW_STR32 field: at most 33 bytes, cut before an
// incomplete UTF-8 sequence, always zero-terminated.
inline void copyStr32(char (&field)[kStr32Size], const char* text) {
    std::memset(field, 0, kStr32Size);
    if (!text)
        return;
    std::size_t n = std::strlen(text);
    if (n > kStr32Size - 1) {
        n = kStr32Size - 1;
        // Step back over continuation bytes so no character is cut in half.
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            --n;
    }
    std::memcpy(field, text, n);
}

// The memory blocks that carry images from the Source Manager to the
// application: allocated by the source, owned by the application once
// transferred, freed with freeBlock. Each block knows its own size, so a
// reader never looks past its end.
namespace memory {

inline constexpr std::uint64_t kMagic = 0x436f7276426c6b31ull; // "CorvBlk1"

struct BlockHeader {
    std::uint64_t magic;
    std::uint64_t size;     // the bytes a reader may use
    std::uint64_t capacity; // the bytes there are room for
    // A source that keeps its blocks for its next images takes them back
    // here instead of their being freed; none for a plain block.
    void (*release)(void* block);
};
static_assert(sizeof(BlockHeader) % 16 == 0);

// A zeroed block of `size` bytes, or nullptr when memory is short.
inline TW_HANDLE allocBlock(std::size_t size) {
    if (size > SIZE_MAX - sizeof(BlockHeader))
        return nullptr;
    void* raw = std::calloc(1, sizeof(BlockHeader) + size);
    if (!raw)
        return nullptr;
    auto* header = static_cast<BlockHeader*>(raw);
    header->magic = kMagic;
    header->size = header->capacity = size;
    header->release = nullptr;
    return raw;
}

inline const BlockHeader* headerOf(TW_HANDLE handle) {
    const auto* header = static_cast<const BlockHeader*>(handle);
    return header && header->magic == kMagic ? header : nullptr;
}

// Changes the size of a block, keeping its bytes; bytes it gains are zeroed.
// False when memory is short, the block then staying as it was.
inline bool resizeBlock(TW_HANDLE& handle, std::size_t size) {
    auto* header = const_cast<BlockHeader*>(headerOf(handle));
    if (!header || size > SIZE_MAX - sizeof(BlockHeader))
        return false;
    const auto old = static_cast<std::size_t>(header->size);
    if (size > header->capacity) {
        void* raw = std::realloc(handle, sizeof(BlockHeader) + size);
        if (!raw)
            return false;
        handle = raw;
        header = static_cast<BlockHeader*>(raw);
        header->capacity = size;
    }
    header->size = size;
    if (size > old)
        std::memset(static_cast<unsigned char*>(handle) + sizeof(BlockHeader) + old, 0, size - old);
    return true;
}

// The block's bytes, or nullptr for none or a handle that is not a block.
inline unsigned char* lockBlock(TW_HANDLE handle) {
    return headerOf(handle) ? static_cast<unsigned char*>(handle) + sizeof(BlockHeader) : nullptr;
}

inline std::size_t blockSize(TW_HANDLE handle) {
    const BlockHeader* header = headerOf(handle);
    return header ? static_cast<std::size_t>(header->size) : 0;
}

inline void freeBlock(TW_HANDLE handle) {
    if (!headerOf(handle))
        return;
    auto* header = static_cast<BlockHeader*>(handle);
    if (header->release) {
        header->release(handle);
        return;
    }
    header->magic = 0;
    std::free(handle);
}

} // namespace memory

} // namespace corvidane::twain
