/*
 * Picks, once per frame, one of nine row converters and runs it on each SANE row. The choice rests
 * on whether the frame is grey, interleaved RGB or a single colour, and on its depth. The free
 * functions tell the page assembler the DIB's bit count, its colour table and which byte of a BGR
 * pixel a one-colour frame fills.
 */
#include "scan/bridge/FrameRows.h"

#include <cstring>

namespace corvidane::sane {

namespace {

// SANE sends 16-bit samples in host order; the DIB keeps their high byte.
inline unsigned char high(const unsigned char* in, std::int64_t sample) {
    std::uint16_t v = 0;
    // memcpy reads the two bytes without assuming alignment; shifting the host-order value right
    // by eight keeps its high byte, so 0x1234 gives 0x12.
    std::memcpy(&v, in + sample * 2, 2);
    return static_cast<unsigned char>(v >> 8);
}

// A 1-bit colour sample: a set bit is full intensity.
inline unsigned char bit(const unsigned char* in, std::int64_t sample) {
    // Sample 10 lies in byte 1 at bit 7 - 2 = 5, mask 0x20, since the leftmost pixel is the high
    // bit.
    return ((in[sample >> 3] >> (7 - (sample & 7))) & 1) ? 255 : 0;
}

// Line art keeps SANE's bits, which the colour table shows (1 is black).
void lineArt(const unsigned char* in, unsigned char* out, std::int64_t width, int) {
    const std::int64_t fullBytes = width / 8;
    std::memcpy(out, in, static_cast<std::size_t>(fullBytes));
    // 0xFF00 shifted by the leftover bit count keeps that many high bits in its low byte: width 13
    // leaves 5, and 0xFF00 >> 5 is 0x7F8, which casts to 0xF8.
    if (width % 8) // keep the padding bits of the last byte clear
        out[fullBytes] = static_cast<unsigned char>(in[fullBytes] & (0xFF00 >> (width % 8)));
}

void grey8(const unsigned char* in, unsigned char* out, std::int64_t width, int) {
    std::memcpy(out, in, static_cast<std::size_t>(width));
}

void grey16(const unsigned char* in, unsigned char* out, std::int64_t width, int) {
    for (std::int64_t x = 0; x < width; ++x)
        out[x] = high(in, x);
}

void rgb8(const unsigned char* in, unsigned char* out, std::int64_t width, int) {
    for (std::int64_t x = 0; x < width; ++x, in += 3, out += 3) {
        // SANE's red, green, blue become the DIB's blue, green, red.
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
    }
}

void rgb16(const unsigned char* in, unsigned char* out, std::int64_t width, int) {
    for (std::int64_t x = 0; x < width; ++x, out += 3) {
        out[0] = high(in, x * 3 + 2);
        out[1] = high(in, x * 3 + 1);
        out[2] = high(in, x * 3);
    }
}

void rgb1(const unsigned char* in, unsigned char* out, std::int64_t width, int) {
    for (std::int64_t x = 0; x < width; ++x, out += 3) {
        out[0] = bit(in, x * 3 + 2);
        out[1] = bit(in, x * 3 + 1);
        out[2] = bit(in, x * 3);
    }
}

void channel8(const unsigned char* in, unsigned char* out, std::int64_t width, int channel) {
    // Starting at the frame's byte and stepping by three fills one colour of each BGR pixel and
    // leaves the other two as earlier frames wrote them.
    out += channel;
    for (std::int64_t x = 0; x < width; ++x, out += 3)
        *out = in[x];
}

void channel16(const unsigned char* in, unsigned char* out, std::int64_t width, int channel) {
    out += channel;
    for (std::int64_t x = 0; x < width; ++x, out += 3)
        *out = high(in, x);
}

void channel1(const unsigned char* in, unsigned char* out, std::int64_t width, int channel) {
    out += channel;
    for (std::int64_t x = 0; x < width; ++x, out += 3)
        *out = bit(in, x);
}

} // namespace

int dibBitCount(SANE_Frame format, int depth) {
    if (format != SANE_FRAME_GRAY)
        return 24;
    return depth == 1 ? 1 : 8;
}

std::vector<dib::RgbQuad> dibColourTable(int bitCount) {
    if (bitCount == 1)
        return {{255, 255, 255, 0}, {0, 0, 0, 0}};
    std::vector<dib::RgbQuad> table;
    if (bitCount == 8)
        for (int i = 0; i < 256; ++i) {
            const auto v = static_cast<std::uint8_t>(i);
            table.push_back({v, v, v, 0});
        }
    return table;
}

int dibChannel(SANE_Frame format) {
    switch (format) {
    case SANE_FRAME_RED:
        return 2;
    case SANE_FRAME_GREEN:
        return 1;
    case SANE_FRAME_BLUE:
        return 0;
    default:
        return -1;
    }
}

FrameRows::FrameRows(SANE_Frame format, int depth) : channel_(dibChannel(format)) {
    static constexpr Routine kGrey[] = {lineArt, grey8, grey16};
    static constexpr Routine kRgb[] = {rgb1, rgb8, rgb16};
    static constexpr Routine kChannel[] = {channel1, channel8, channel16};
    // Index 0 for depth 1, 1 for depth 8 and 2 otherwise; beginFrame lets only 16 through as the
    // other depth.
    const int d = depth == 1 ? 0 : depth == 8 ? 1 : 2;
    routine_ = channel_ >= 0 ? kChannel[d] : format == SANE_FRAME_RGB ? kRgb[d] : kGrey[d];
}

} // namespace corvidane::sane
