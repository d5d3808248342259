// The bridge's page assembly: SANE's frames of every format it shows turned
// into a packed DIB as their bytes arrive, however the reads cut the rows.
// Each fixture is asymmetric (red, green and blue differ, the two bytes of a
// 16-bit sample differ, widths are odd) so a swapped channel, byte or row
// shows; the pixels are checked against a reference worked out sample by
// sample.

#include "scan/bridge/PageAssembly.h"
#include "scan/Dib.h"
#include "scan/MultiTWAIN.h"
#include "scan/bridge/PageBlocks.h"

#include <QImage>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

using namespace corvidane;
using namespace corvidane::twain;

namespace {

// Checks that sane::PageAssembly turns SANE frames into a DIB whose pixels match a reference
// computed sample by sample. frame() builds a frame's parameters and row bytes from a value
// function. assemble() drives one PageAssembly through beginFrame and then add for each frame,
// cutting the bytes into pieces of a chosen size, and calls finish once at the end to get the DIB
// block. The picture is rendered with TWAIN_DibToPicture and the header is copied from the block,
// so both the pixels and header fields such as biBitCount and the resolution can be checked.
// Further tests cover pages of unknown or cut-short length, the refusals and their messages, and
// sane::pageblocks keeping a freed block for the next page of a batch.
struct Frame {
    SANE_Parameters p;
    std::vector<unsigned char> bytes;
};

// A frame whose sample `s` of row `y` is value(y, s); 16-bit samples in host
// order, 1-bit samples set where the value is odd.
Frame frame(SANE_Frame format, int depth, int width, int lines,
            const std::function<int(int y, int s)>& value, bool lastFrame = true) {
    // An RGB frame interleaves three samples per pixel; grey and single-colour frames carry one.
    const int channels = format == SANE_FRAME_RGB ? 3 : 1;
    const int samples = width * channels;
    // Rows get spare bytes past their samples, so the assembly must step rows by bytes_per_line.
    // For example, 8-bit RGB of width 5 gives 15 + 2 = 17 bytes, 16-bit gives 30 + 2 = 32, and
    // 1-bit RGB of width 7 gives (21 + 7) / 8 + 1 = 4.
    const int bpl = depth == 1 ? (samples + 7) / 8 + 1 : samples * depth / 8 + 2; // spare bytes
    // The fields follow SANE_Parameters: format, last_frame, bytes_per_line, pixels_per_line,
    // lines, depth. Only the last frame of a three-frame page is built with last_frame set.
    Frame f{{format, lastFrame ? SANE_TRUE : SANE_FALSE, bpl, width, lines, depth}, {}};
    // The filler byte is non-zero, so spare bytes leaking into the picture would break the pixel
    // comparison.
    f.bytes.assign(static_cast<std::size_t>(bpl) * static_cast<std::size_t>(lines), 0xA5);
    for (int y = 0; y < lines; ++y) {
        unsigned char* row = f.bytes.data() + static_cast<std::size_t>(y) * bpl;
        // Bits are ORed into 1-bit rows, so those rows start from zero instead of the filler.
        if (depth == 1)
            std::memset(row, 0, static_cast<std::size_t>(bpl));
        for (int s = 0; s < samples; ++s) {
            const int v = value(y, s);
            if (depth == 1) {
                // Only the value's low bit counts, packed most significant bit first: sample 9 is
                // bit 0x40 of byte 1.
                if (v & 1)
                    row[s / 8] |= static_cast<unsigned char>(0x80 >> (s % 8));
            } else if (depth == 8) {
                // For the widths and heights used, every fixture value stays within 0 to 255, so
                // no sample wraps in the cast.
                row[s] = static_cast<unsigned char>(v);
            } else {
                // The high byte carries the value and the low byte its complement, so the two
                // bytes never match: v = 3 gives 0x03FC. The reference expects 3, which holds only
                // if the assembly reads the word in host order and keeps its high byte.
                const auto word = static_cast<std::uint16_t>(v << 8 | (0xFF - v));
                std::memcpy(row + 2 * s, &word, 2);
            }
        }
        // For line art of width 13, samples % 8 is 5, so 0xFF >> 5 sets the last three bits of
        // byte 1. When the samples fill whole bytes, the mask is 0xFF on the spare byte after
        // them.
        if (depth == 1) // bits past the last sample are set: they must not show
            row[samples / 8] |= static_cast<unsigned char>(0xFF >> (samples % 8));
    }
    return f;
}

// What a 1-bit sample shows as: a set bit is full intensity in a colour
// frame, and black in line art.
int colourBit(int value) {
    return (value & 1) ? 255 : 0;
}
int lineArtBit(int value) {
    return (value & 1) ? 0 : 255;
}

// Feeds the frames in pieces of `piece` bytes and renders the DIB.
QImage assemble(const std::vector<Frame>& frames, std::size_t piece, dib::InfoHeader& header,
                QString& error) {
    // Each call starts from a fresh assembly, so nothing carries over between piece sizes or
    // fixtures.
    sane::PageAssembly page;
    for (const Frame& f : frames) {
        // A refusal here or in add leaves error set and returns a null picture, which the refusal
        // test compares.
        if (!page.beginFrame(f.p, error))
            return {};
        // The last piece is whatever remains. With 7-byte pieces, a 17-byte row is cut at 7 and
        // 14, and the third piece runs into the next row.
        for (std::size_t at = 0; at < f.bytes.size(); at += piece)
            if (!page.add(f.bytes.data() + at, std::min(piece, f.bytes.size() - at), error))
                return {};
    }
    // finish takes dots per inch; the header holds pixels per metre, 300 / 0.0254 rounded to
    // 11811.
    const TW_HANDLE dib = page.finish(300, error);
    if (!dib)
        return {};
    // The DIB block begins with its info header, so the header is copied straight from the locked
    // block.
    std::memcpy(&header, memory::lockBlock(dib), sizeof header);
    QImage picture;
    TWAIN_DibToPicture(dib, picture);
    TWAIN_FreeDib(dib);
    return picture;
}

} // namespace

TEST(PageAssembly, EveryFormatComesOutAsTheReferenceSaysWhereverTheReadsCutTheRows) {
    // Red, green and blue of pixel x in row y, all different.
    const auto red = [](int y, int x) { return 3 + 7 * x + 11 * y; };
    // Each channel has its own slope, so a swapped channel changes nearly every pixel: red(0, 0) =
    // 3, green(0, 0) = 101 and blue(0, 0) = 200.
    const auto green = [](int y, int x) { return 101 + 5 * x + 3 * y; };
    const auto blue = [](int y, int x) { return 200 - 9 * x + y; };
    // Maps an interleaved sample to its channel: s = 4 gives s % 3 = 1, the green of pixel 1,
    // which is 106 in row 0.
    const auto rgb = [&](int y, int s) {
        return s % 3 == 0 ? red(y, s / 3) : s % 3 == 1 ? green(y, s / 3) : blue(y, s / 3);
    };
    // bits is the biBitCount the header must report. 16-bit samples come out at 8 bits, and three
    // single-colour frames, in whatever order they come, make one 24-bit picture.
    const struct {
        const char* name;
        std::vector<Frame> frames;
        int bits;
        std::function<QRgb(int y, int x)> expected;
    } rows[] = {
        {"colour, 8 bits",
         {frame(SANE_FRAME_RGB, 8, 5, 3, rgb)},
         24,
         [&](int y, int x) { return qRgb(red(y, x), green(y, x), blue(y, x)); }},
        {"colour, 16 bits in host order",
         {frame(SANE_FRAME_RGB, 16, 5, 3, rgb)},
         24,
         [&](int y, int x) { return qRgb(red(y, x), green(y, x), blue(y, x)); }},
        {"colour, 1 bit",
         {frame(SANE_FRAME_RGB, 1, 7, 3, rgb)},
         24,
         [&](int y, int x) {
             // A 1-bit colour frame turns each channel fully on or off. At pixel (0, 0), red 3 and
             // green 101 are odd and blue 200 is even, giving (255, 255, 0).
             return qRgb(colourBit(red(y, x)), colourBit(green(y, x)), colourBit(blue(y, x)));
         }},
        {"grey, 8 bits",
         {frame(SANE_FRAME_GRAY, 8, 5, 4, red)},
         8,
         [&](int y, int x) { return qRgb(red(y, x), red(y, x), red(y, x)); }},
        {"grey, 16 bits",
         {frame(SANE_FRAME_GRAY, 16, 5, 4, green)},
         8,
         [&](int y, int x) { return qRgb(green(y, x), green(y, x), green(y, x)); }},
        {"line art of an odd width",
         {frame(SANE_FRAME_GRAY, 1, 13, 4, red)},
         1,
         [&](int y, int x) {
             // In line art a set bit is black: red(0, 0) = 3 is odd, so pixel (0, 0) is 0.
             const int v = lineArtBit(red(y, x));
             return qRgb(v, v, v);
         }},
        {"three frames, green, blue, red",
         {frame(SANE_FRAME_GREEN, 8, 5, 3, green, false),
          frame(SANE_FRAME_BLUE, 8, 5, 3, blue, false), frame(SANE_FRAME_RED, 8, 5, 3, red)},
         24,
         [&](int y, int x) { return qRgb(red(y, x), green(y, x), blue(y, x)); }},
        {"three frames of 1 bit",
         {frame(SANE_FRAME_BLUE, 1, 7, 3, blue, false), frame(SANE_FRAME_RED, 1, 7, 3, red, false),
          frame(SANE_FRAME_GREEN, 1, 7, 3, green)},
         24,
         [&](int y, int x) {
             return qRgb(colourBit(red(y, x)), colourBit(green(y, x)), colourBit(blue(y, x)));
         }},
        {"three frames of 16 bits",
         {frame(SANE_FRAME_RED, 16, 5, 3, red, false),
          frame(SANE_FRAME_GREEN, 16, 5, 3, green, false), frame(SANE_FRAME_BLUE, 16, 5, 3, blue)},
         24,
         [&](int y, int x) { return qRgb(red(y, x), green(y, x), blue(y, x)); }},
    };
    for (const auto& r : rows) {
        // Pieces of 1 byte split every 16-bit sample, pieces of 7 bytes cut rows at shifting
        // points, and a megabyte passes each frame in a single add.
        for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{1} << 20}) {
            SCOPED_TRACE(std::string(r.name) + ", pieces of " + std::to_string(piece));
            dib::InfoHeader h{};
            QString error;
            const QImage picture = assemble(r.frames, piece, h, error);
            ASSERT_FALSE(picture.isNull()) << qPrintable(error);
            EXPECT_EQ(h.biBitCount, r.bits);
            // 300 dpi reaches the header as lround(300 / 0.0254) = 11811 pixels per metre.
            EXPECT_EQ(h.biXPelsPerMeter, std::lround(300 / 0.0254));
            // All frames of a row share one size, so the first frame's parameters give the
            // picture's size.
            const SANE_Parameters& p = r.frames.front().p;
            ASSERT_EQ(picture.size(), QSize(p.pixels_per_line, p.lines));
            for (int y = 0; y < p.lines; ++y)
                for (int x = 0; x < p.pixels_per_line; ++x)
                    ASSERT_EQ(picture.pixel(x, y), r.expected(y, x)) << x << "," << y;
        }
    }
}

TEST(PageAssembly, APageOfUnknownLengthGrowsAndOneEndedEarlyIsKeptAsFarAsItCame) {
    const auto value = [](int y, int s) { return (y * 31 + s) & 0xFF; };
    // Rows of a megabyte: the room first guessed holds four of them.
    Frame unknown = frame(SANE_FRAME_GRAY, 8, 1 << 20, 9, value);
    // In SANE, -1 lines means the length is not known. The frame still carries 9 rows of 1 MiB + 2
    // bytes, so the assembly has to keep growing as rows come.
    unknown.p.lines = -1;
    // RGB of width 6 has 18 + 2 = 20 bytes per row, 200 in all. The resize keeps 200 * 4 / 10 + 5
    // = 85 bytes: four whole rows plus 5 bytes of the fifth, which the picture drops.
    Frame shortSheet = frame(SANE_FRAME_RGB, 8, 6, 10, value);
    shortSheet.bytes.resize(shortSheet.bytes.size() * 4 / 10 + 5); // 4 rows and a piece
    const struct {
        const char* name;
        Frame f;
        QSize size;
    } rows[] = {{"unknown length", unknown, QSize(1 << 20, 9)},
                {"ended early", shortSheet, QSize(6, 4)}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        dib::InfoHeader h{};
        QString error;
        // Pieces of 100000 bytes end inside the megabyte rows, so each row arrives over several
        // adds.
        const QImage picture = assemble({r.f}, 100000, h, error);
        ASSERT_EQ(picture.size(), r.size) << qPrintable(error);
        EXPECT_EQ(h.biHeight, -r.size.height()) << "top-down, the rows as they came";
        // Checks the bottom-right red sample. For the unknown-length page it is value(8, 1048575)
        // = 247; for the RGB sheet it is the red sample of pixel 5 in row 3, value(3, 15) = 108.
        EXPECT_EQ(qRed(picture.pixel(r.size.width() - 1, r.size.height() - 1)),
                  r.f.p.format == SANE_FRAME_GRAY
                      ? value(r.size.height() - 1, r.size.width() - 1)
                      : value(r.size.height() - 1, 3 * (r.size.width() - 1)));
    }
}

TEST(PageAssembly, FramesThatMakeNoPageAreToldWhy) {
    const auto value = [](int, int s) { return s; };
    Frame depth4 = frame(SANE_FRAME_GRAY, 8, 4, 2, value);
    // The rows are built at 8 bits and then labelled depth 4, which is refused with the depth
    // named in the message.
    depth4.p.depth = 4;
    Frame narrow = frame(SANE_FRAME_RGB, 8, 4, 2, value);
    // Four RGB pixels need 12 bytes, so a row of 11 bytes cannot hold them and the page counts as
    // empty.
    narrow.p.bytes_per_line = 11; // fewer than 4 pixels of 3 bytes take
    const struct {
        const char* name;
        std::vector<Frame> frames;
        QString error;
    } rows[] = {
        {"4 bits per sample",
         {depth4},
         "The scanner sent 4 bits per sample, which cannot be shown"},
        {"rows narrower than their pixels", {narrow}, "The scanner sent an empty page"},
        {"two of three colour frames",
         {frame(SANE_FRAME_RED, 8, 4, 2, value, false), frame(SANE_FRAME_GREEN, 8, 4, 2, value)},
         "The scanner sent an incomplete colour page"},
        {"red twice and no green",
         {frame(SANE_FRAME_RED, 8, 4, 2, value, false),
          frame(SANE_FRAME_RED, 8, 4, 2, value, false), frame(SANE_FRAME_BLUE, 8, 4, 2, value)},
         "The scanner sent an incomplete colour page"},
        {"colour frames of different widths",
         {frame(SANE_FRAME_RED, 8, 4, 2, value, false), frame(SANE_FRAME_GREEN, 8, 5, 2, value)},
         "The colour frames of the page differ in size"},
        {"no row", {frame(SANE_FRAME_GRAY, 8, 4, 0, value)}, "The scanner sent an empty page"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        dib::InfoHeader h{};
        QString error;
        // Pieces of 3 bytes. Every case must give no picture and exactly its message: red with
        // green, and red twice with blue, both leave a colour missing.
        EXPECT_TRUE(assemble(r.frames, 3, h, error).isNull());
        EXPECT_EQ(error, r.error);
    }
}

TEST(PageBlocks, ABatchGivesEachPageTheBlockOfThePageBefore) {
    namespace blocks = sane::pageblocks;
    // With keepFreed(true), a freed block is held back and handed to the next take() that fits in
    // it, carrying its old bytes and reporting the new size.
    blocks::keepFreed(true);
    const TW_HANDLE first = blocks::take(1000);
    ASSERT_NE(first, nullptr);
    std::memset(memory::lockBlock(first), 0x5A, 1000);
    memory::freeBlock(first);
    EXPECT_EQ(memory::lockBlock(first), nullptr) << "a block freed no longer reads as one";
    const TW_HANDLE second = blocks::take(800);
    EXPECT_EQ(second, first) << "the memory of the page before";
    EXPECT_EQ(memory::blockSize(second), 800u);
    // Reused memory is not cleared: byte 799 still holds the first page's 0x5A.
    EXPECT_EQ(memory::lockBlock(second)[799], 0x5A);
    memory::freeBlock(second);
    // A larger page gets a new, zeroed block; the kept one is given back.
    const TW_HANDLE larger = blocks::take(5000);
    ASSERT_NE(larger, nullptr);
    EXPECT_EQ(memory::blockSize(larger), 5000u);
    // Byte 999 reads 0 where the kept block held 0x5A, so the 5000-byte block is not the kept one.
    EXPECT_EQ(memory::lockBlock(larger)[999], 0);
    // Once the batch is over, nothing is kept: the next block is new again.
    blocks::keepFreed(false);
    // Filling the block before freeing it means a reused block would show 0x5A at byte 4999;
    // reading 0 shows a fresh one.
    std::memset(memory::lockBlock(larger), 0x5A, 5000);
    memory::freeBlock(larger);
    const TW_HANDLE after = blocks::take(5000);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(memory::lockBlock(after)[4999], 0);
    memory::freeBlock(after);
}

// A block freed by one page may be reused for the next one in the batch, so the assembly must
// write every byte of the new DIB's rows, padding included.
TEST(PageAssembly, APageInTheBlockOfThePageBeforeShowsNothingOfIt) {
    sane::pageblocks::keepFreed(true);
    dib::InfoHeader h{};
    QString error;
    // A wide white page, then a narrower dark one whose rows have padding.
    const QImage white =
        assemble({frame(SANE_FRAME_RGB, 8, 40, 10, [](int, int) { return 255; })}, 64, h, error);
    // assemble has already freed the white page, so with keeping on, its 120-byte rows of 255 stay
    // in the kept block.
    ASSERT_FALSE(white.isNull()) << qPrintable(error);
    sane::PageAssembly page;
    // Five RGB pixels make 15 bytes per row, padded to a stride of 16 because DIB rows are
    // multiples of four bytes. Byte 15 therefore lies where the white page had 255.
    const Frame dark = frame(SANE_FRAME_RGB, 8, 5, 6, [](int, int) { return 9; });
    ASSERT_TRUE(page.beginFrame(dark.p, error));
    ASSERT_TRUE(page.add(dark.bytes.data(), dark.bytes.size(), error));
    const TW_HANDLE dib = page.finish(300, error);
    ASSERT_NE(dib, nullptr);
    dib::Layout l;
    // readLayout returns null when the header parses, and fills in the height, the orientation,
    // the stride and where the pixels start.
    ASSERT_EQ(dib::readLayout(memory::lockBlock(dib),
                              static_cast<std::int64_t>(memory::blockSize(dib)), l),
              nullptr);
    EXPECT_EQ(l.height, 6);
    EXPECT_FALSE(l.bottomUp);
    const unsigned char* pixels = memory::lockBlock(dib) + l.pixelsAt;
    for (int y = 0; y < 6; ++y) {
        for (int i = 0; i < 15; ++i)
            ASSERT_EQ(pixels[y * l.stride + i], 9) << y << "," << i;
        EXPECT_EQ(pixels[y * l.stride + 15], 0) << "padding of row " << y;
    }
    memory::freeBlock(dib);
    // Keeping is turned off again so later tests get fresh blocks.
    sane::pageblocks::keepFreed(false);
}
