// Rendering packed DIBs into pictures: every bit depth with its colour table,
// both row orders, odd sizes, and blocks that do not hold a whole bitmap.

#include "ScanTestSupport.h"
#include "platform/Error.h"
#include "scan/Dib.h"
#include "scan/MultiTWAIN.h"

#include <QImage>
#include <gtest/gtest.h>

using namespace corvidane;
using namespace corvidane::test;
using namespace corvidane::twain;

namespace {

// One bit depth under test. pixel gives the value makeDib stores at each position: a table index,
// or the RGB word at 24 and 32 bits. expected gives the colour the picture must show there.
struct DibCase {
    const char* name;
    int bits;
    std::vector<QRgb> table;
    std::function<unsigned(int, int)> pixel;
    std::function<QRgb(int, int)> expected;
};

// The pictures' colours are the table's true colours, not grey levels.
const std::vector<QRgb> kTwoColours = {qRgb(250, 240, 200), qRgb(10, 20, 90)};
std::vector<QRgb> grayTable() {
    std::vector<QRgb> t;
    for (int i = 0; i < 256; ++i)
        t.push_back(qRgb(i, i, i));
    return t;
}
// Sixteen distinct colours, with entry i being (16i, 255 − 16i, 7i). For example, entry 3 is (48,
// 207, 21).
std::vector<QRgb> sixteenColours() {
    std::vector<QRgb> t;
    for (int i = 0; i < 16; ++i)
        t.push_back(qRgb(i * 16, 255 - i * 16, i * 7));
    return t;
}
// Each channel follows a different formula, so a swapped channel shows. For example, (20, 10)
// gives (140, 50, 30).
QRgb ramp(int x, int y) {
    return qRgb(x * 7 % 256, y * 5 % 256, (x + y) % 256);
}

// The short-table case has only three entries and uses indices 0–2. The picture must take its
// colours from a table shorter than 256.
std::vector<DibCase> cases() {
    return {
        {"1bit", 1, kTwoColours, [](int x, int y) { return unsigned((x + y) % 2); },
         [](int x, int y) { return kTwoColours[size_t((x + y) % 2)]; }},
        {"4bit", 4, sixteenColours(), [](int x, int y) { return unsigned((x * 3 + y) % 16); },
         [](int x, int y) { return sixteenColours()[size_t((x * 3 + y) % 16)]; }},
        {"8bitGray", 8, grayTable(), [](int x, int y) { return unsigned((x * 9 + y) % 256); },
         [](int x, int y) {
             const int v = (x * 9 + y) % 256;
             return qRgb(v, v, v);
         }},
        {"8bitShortTable",
         8,
         {qRgb(1, 2, 3), qRgb(200, 100, 50), qRgb(0, 255, 0)},
         [](int x, int) { return unsigned(x % 3); },
         [](int x, int) {
             const QRgb t[] = {qRgb(1, 2, 3), qRgb(200, 100, 50), qRgb(0, 255, 0)};
             return t[x % 3];
         }},
        {"24bit", 24, {}, [](int x, int y) { return unsigned(ramp(x, y)); }, ramp},
        {"32bit", 32, {}, [](int x, int y) { return unsigned(ramp(x, y)); }, ramp},
    };
}

// Alpha is forced to 255 on both sides, so only RGB is compared. ASSERT leaves at the first wrong
// pixel instead of reporting every one.
void expectPixels(const QImage& picture, const DibCase& c) {
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            ASSERT_EQ(picture.pixel(x, y) | 0xFF000000u, c.expected(x, y) | 0xFF000000u)
                << c.name << " at " << x << "," << y;
}

} // namespace

TEST(DibToPicture, RendersEveryDepthWithItsTableInBothRowOrders) {
    for (const DibCase& c : cases()) {
        for (bool topDown : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (topDown ? " top-down" : " bottom-up"));
            // At 35 × 39, rows need padding at every depth but 32 bits. At 24 bits, 105 bytes
            // become 108; at 4 bits, 18 become 20; at 1 bit, 5 become 8. At 32 bits the row is 140
            // bytes and needs none.
            TW_HANDLE dib = makeDib(35, 39, c.bits, c.table, c.pixel, topDown);
            QImage picture;
            TWAIN_DibToPicture(dib, picture);
            TWAIN_FreeDib(dib);
            ASSERT_EQ(picture.size(), QSize(35, 39));
            expectPixels(picture, c);
        }
    }
}

TEST(DibToPicture, ASecondDibReplacesThePictureWithItsOwnSize) {
    // The picture starts larger and in another format. Each conversion must leave exactly the
    // DIB's size, including 1 × 1.
    QImage picture(500, 500, QImage::Format_ARGB32);
    for (QSize size : {QSize(39, 41), QSize(1, 1), QSize(17, 3)}) {
        TW_HANDLE dib = makeDib(size.width(), size.height(), 24, {},
                                [](int x, int y) { return unsigned(ramp(x, y)); });
        TWAIN_DibToPicture(dib, picture);
        TWAIN_FreeDib(dib);
        EXPECT_EQ(picture.size(), size);
    }
}

TEST(DibToPicture, BlocksThatHoldNoWholeBitmapAreRefused) {
    // Copies a valid 8 × 4, 24-bit DIB into a new block after letting change edit its info header.
    // The last cut bytes are dropped, and the original block is freed at once.
    const auto withHeader = [](auto change, std::size_t cut = 0) {
        TW_HANDLE good = makeDib(8, 4, 24, {}, [](int, int) { return 0u; });
        const std::size_t size = memory::blockSize(good) - cut;
        std::vector<unsigned char> bytes(memory::lockBlock(good), memory::lockBlock(good) + size);
        TWAIN_FreeDib(good);
        dib::InfoHeader h{};
        std::memcpy(&h, bytes.data(), sizeof h);
        change(h);
        std::memcpy(bytes.data(), &h, sizeof h);
        TW_HANDLE copy = memory::allocBlock(size);
        if (unsigned char* block = memory::lockBlock(copy))
            std::copy(bytes.begin(), bytes.end(), block);
        return copy;
    };
    const struct {
        const char* name;
        TW_HANDLE dib;
    } broken[] = {
        {"truncated", withHeader([](dib::InfoHeader&) {}, 1)},
        {"16 bits", withHeader([](dib::InfoHeader& h) { h.biBitCount = 16; })},
        {"compressed", withHeader([](dib::InfoHeader& h) { h.biCompression = 1; })},
        {"no width", withHeader([](dib::InfoHeader& h) { h.biWidth = 0; })},
        {"huge height", withHeader([](dib::InfoHeader& h) { h.biHeight = 1 << 30; })},
        {"huge table", withHeader([](dib::InfoHeader& h) { h.biClrUsed = 0xFFFFFFFF; })},
        {"header size", withHeader([](dib::InfoHeader& h) { h.biSize = 100000; })},
        {"not a block", nullptr},
    };
    // Each block must be refused with Error. It stays the caller's block and is freed here.
    for (const auto& b : broken) {
        QImage picture;
        EXPECT_THROW(TWAIN_DibToPicture(b.dib, picture), Error) << b.name;
        TWAIN_FreeDib(b.dib);
    }
}
