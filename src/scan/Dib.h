#pragma once

// The packed device-independent bitmap a native transfer delivers: a 40-byte
// header, the colour table, then the rows, bottom-up unless the height is
// negative, each padded to a multiple of 4 bytes.

#include <cstdint>
#include <cstring>

namespace corvidane::dib {

#pragma pack(push, 2)
struct InfoHeader {
    std::uint32_t biSize;
    std::int32_t biWidth;
    std::int32_t biHeight;
    std::uint16_t biPlanes;
    std::uint16_t biBitCount;
    std::uint32_t biCompression;
    std::uint32_t biSizeImage;
    std::int32_t biXPelsPerMeter;
    std::int32_t biYPelsPerMeter;
    std::uint32_t biClrUsed;
    std::uint32_t biClrImportant;
};

// One colour table entry, in the byte order blue, green, red, reserved.
struct RgbQuad {
    std::uint8_t blue;
    std::uint8_t green;
    std::uint8_t red;
    std::uint8_t reserved;
};
#pragma pack(pop)

static_assert(sizeof(InfoHeader) == 40);
static_assert(sizeof(RgbQuad) == 4);

inline constexpr std::uint32_t BI_RGB = 0;

// Bytes of one row of `width` pixels at `bitCount` bits, padded to 4 bytes.
inline constexpr std::int64_t rowStride(std::int64_t width, int bitCount) {
    return ((width * bitCount + 31) / 32) * 4;
}

// The number of colour table entries a header implies: biClrUsed when set,
// else 2 to the power of the bit count, and none above 256.
inline constexpr std::int64_t colourTableEntries(const InfoHeader& h) {
    if (h.biClrUsed != 0)
        return h.biClrUsed;
    if (h.biBitCount > 8)
        return 0;
    return std::int64_t{1} << h.biBitCount;
}

inline constexpr double kMetresPerInch = 0.0254;

// Where the parts of a packed DIB lie in its block.
struct Layout {
    InfoHeader header{};
    std::int64_t width = 0;
    std::int64_t height = 0; // rows, whatever their order
    bool bottomUp = true;
    std::int64_t tableEntries = 0;
    std::int64_t stride = 0;   // bytes per row
    std::int64_t pixelsAt = 0; // offset of the first row in the block
};

// Reads and checks the header of a block of `size` bytes: an uncompressed
// bitmap of 1, 4, 8, 24 or 32 bits whose table and rows lie inside the block.
// Returns nullptr, or why the block holds no such bitmap.
inline const char* readLayout(const unsigned char* block, std::int64_t size, Layout& l) {
    InfoHeader& h = l.header;
    if (!block || size < static_cast<std::int64_t>(sizeof h))
        return "it holds no bitmap header";
    std::memcpy(&h, block, sizeof h);
    const int bits = h.biBitCount;
    if (h.biSize < sizeof h || h.biSize > size)
        return "the bitmap header is damaged";
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)
        return "its number of bits per pixel is not supported";
    if (h.biCompression != BI_RGB)
        return "compressed bitmaps are not supported";
    if (h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN)
        return "the bitmap has no pixels";
    l.width = h.biWidth;
    l.height = h.biHeight < 0 ? -std::int64_t{h.biHeight} : h.biHeight;
    l.bottomUp = h.biHeight > 0;
    l.tableEntries = colourTableEntries(h);
    l.stride = rowStride(l.width, bits);
    l.pixelsAt = std::int64_t{h.biSize} + l.tableEntries * 4;
    if (l.tableEntries > size / 4 || l.pixelsAt > size || l.stride > (size - l.pixelsAt) / l.height)
        return "the block ends before its last row";
    return nullptr;
}

} // namespace corvidane::dib
