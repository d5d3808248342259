// SANE's rows into DIB rows, on rows of a few pixels written out byte by
// byte: every pixel's red, green and blue differ, every 16-bit sample is
// 0x12FF-like (its high byte is kept, its low byte is not), line art is 9
// pixels wide with its padding bits set. A swapped channel, a byte-order
// slip or an inverted bit shows as a wrong byte.

#include "scan/bridge/FrameRows.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace corvidane;
using namespace corvidane::sane;

namespace {

using Bytes = std::vector<unsigned char>;

// 16-bit samples as SANE sends them: in host order.
Bytes samples16(const std::vector<std::uint16_t>& values) {
    Bytes bytes(values.size() * 2);
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

// The DIB row of `width` pixels that `frames` (each converted in turn into
// the same row) make, in a row first filled with 0xEE.
Bytes dibRow(const std::vector<std::pair<SANE_Frame, Bytes>>& frames, int depth, int width,
             std::size_t rowBytes) {
    Bytes out(rowBytes + 2, 0xEE); // two bytes past the row must stay untouched
    for (const auto& [format, in] : frames)
        FrameRows(format, depth).convert(in.data(), out.data(), width);
    return out;
}

Bytes padded(Bytes row) {
    row.push_back(0xEE);
    row.push_back(0xEE);
    return row;
}

} // namespace

TEST(FrameRows, EachFormatPutsBlueGreenRedAndTheHighByteWhereTheDibWantsThem) {
    const struct {
        const char* name;
        std::vector<std::pair<SANE_Frame, Bytes>> frames;
        int depth;
        int width;
        Bytes dib; // the row's pixels, without its padding
    } rows[] = {
        {"colour, 8 bits",
         {{SANE_FRAME_RGB, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66}}},
         8,
         2,
         {0x33, 0x22, 0x11, 0x66, 0x55, 0x44}},
        {"colour, 16 bits",
         {{SANE_FRAME_RGB, samples16({0x12FF, 0x34EE, 0x56DD, 0x78CC, 0x9ABB, 0xBCAA})}},
         16,
         2,
         {0x56, 0x34, 0x12, 0xBC, 0x9A, 0x78}},
        // Pixels red, green, blue: bits 100 010 001, then padding bits set.
        {"colour, 1 bit",
         {{SANE_FRAME_RGB, {0x88, 0xFF}}},
         1,
         3,
         {0, 0, 255, 0, 255, 0, 255, 0, 0}},
        {"grey, 8 bits", {{SANE_FRAME_GRAY, {0x10, 0x80, 0xF0}}}, 8, 3, {0x10, 0x80, 0xF0}},
        {"grey, 16 bits", {{SANE_FRAME_GRAY, samples16({0x12FF, 0xFF12})}}, 16, 2, {0x12, 0xFF}},
        // SANE's bits as they are (the colour table makes 1 black), the
        // padding bits after the ninth pixel cleared.
        {"line art, 9 pixels", {{SANE_FRAME_GRAY, {0xB2, 0xFF}}}, 1, 9, {0xB2, 0x80}},
        {"three frames, 8 bits",
         {{SANE_FRAME_RED, {0x11, 0x12}},
          {SANE_FRAME_GREEN, {0x21, 0x22}},
          {SANE_FRAME_BLUE, {0x31, 0x32}}},
         8,
         2,
         {0x31, 0x21, 0x11, 0x32, 0x22, 0x12}},
        {"three frames, 16 bits, blue first",
         {{SANE_FRAME_BLUE, samples16({0x56DD, 0x57DD})},
          {SANE_FRAME_RED, samples16({0x12FF, 0x13FF})},
          {SANE_FRAME_GREEN, samples16({0x34EE, 0x35EE})}},
         16,
         2,
         {0x56, 0x34, 0x12, 0x57, 0x35, 0x13}},
        // Red 1 0 1, green 0 1 1, blue 0 0 1.
        {"three frames, 1 bit",
         {{SANE_FRAME_RED, {0xBF}}, {SANE_FRAME_GREEN, {0x7F}}, {SANE_FRAME_BLUE, {0x3F}}},
         1,
         3,
         {0, 0, 255, 0, 255, 0, 255, 255, 255}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(dibRow(r.frames, r.depth, r.width, r.dib.size()), padded(r.dib));
    }
}

TEST(FrameRows, AFrameOfOneColourWritesOnlyItsByteOfEachPixel) {
    const struct {
        SANE_Frame format;
        Bytes dib;
    } rows[] = {
        {SANE_FRAME_RED, {0xEE, 0xEE, 0x11, 0xEE, 0xEE, 0x12}},
        {SANE_FRAME_GREEN, {0xEE, 0x11, 0xEE, 0xEE, 0x12, 0xEE}},
        {SANE_FRAME_BLUE, {0x11, 0xEE, 0xEE, 0x12, 0xEE, 0xEE}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.format));
        EXPECT_EQ(dibRow({{r.format, {0x11, 0x12}}}, 8, 2, 6), padded(r.dib));
    }
}

TEST(FrameRows, TheDibShowsLineArtsOneBitsBlackAndItsZeroBitsWhite) {
    EXPECT_EQ(dibBitCount(SANE_FRAME_GRAY, 1), 1);
    EXPECT_EQ(dibBitCount(SANE_FRAME_GRAY, 8), 8);
    EXPECT_EQ(dibBitCount(SANE_FRAME_GRAY, 16), 8);
    EXPECT_EQ(dibBitCount(SANE_FRAME_RGB, 1), 24);
    EXPECT_EQ(dibBitCount(SANE_FRAME_RED, 16), 24);

    const std::vector<dib::RgbQuad> lineArt = dibColourTable(1);
    ASSERT_EQ(lineArt.size(), 2u);
    const auto rgb = [](const dib::RgbQuad& q) { return std::vector<int>{q.red, q.green, q.blue}; };
    EXPECT_EQ(rgb(lineArt[0]), (std::vector<int>{255, 255, 255})) << "a 0 bit is white";
    EXPECT_EQ(rgb(lineArt[1]), (std::vector<int>{0, 0, 0})) << "a 1 bit is black";

    const std::vector<dib::RgbQuad> grey = dibColourTable(8);
    ASSERT_EQ(grey.size(), 256u);
    EXPECT_EQ(rgb(grey[0x12]), (std::vector<int>{0x12, 0x12, 0x12}));
    EXPECT_TRUE(dibColourTable(24).empty());
}
