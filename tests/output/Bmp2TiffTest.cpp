/*
 * Tests the bitmap-to-TIFF writer by parsing the bytes it produces. It pins the exact layout of
 * 24-bit colour and 8-bit palette output, directory entries included, then checks written files
 * with tiffinfo and Qt's TIFF reader. It also covers refusals of pictures the format cannot hold
 * and errors on short writes. tiffOf writes into an in-memory buffer, and entriesAt decodes a
 * directory into Entry values, so a whole directory compares in one EXPECT_EQ.
 */
#include "OutputTestHelpers.h"

#include "output/Bmp2Tiff.h"
#include "platform/Error.h"

#include <QBuffer>
#include <gtest/gtest.h>

#include <array>
#include <vector>

using namespace corvidane;
using namespace corvidane::test;

namespace {

// One 12-byte directory entry: tag, field type, count, and the value-or-offset word read as one
// 32-bit number. operator<< lets gtest print a mismatch readably.
struct Entry {
    quint16 tag, type;
    quint32 count, value;
    bool operator==(const Entry&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Entry& e) {
    return os << "{" << e.tag << ", " << e.type << ", " << e.count << ", " << e.value << "}";
}

// A directory is a 16-bit entry count followed by 12-byte entries, so entry i starts at ifd + 2 +
// 12·i.
std::vector<Entry> entriesAt(const QByteArray& tiff, quint32 ifd) {
    std::vector<Entry> entries;
    const quint16 n = u16At(tiff, ifd);
    for (quint16 i = 0; i < n; ++i) {
        const qsizetype at = ifd + 2 + 12 * i;
        Entry e{u16At(tiff, at), u16At(tiff, at + 2), u32At(tiff, at + 4), u32At(tiff, at + 8)};
        entries.push_back(e);
    }
    return entries;
}

QByteArray tiffOf(const QImage& image) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    // Any Error the writer throws propagates to the calling test. AShortWriteIsAnError relies on
    // this.
    BitmapToTiffStream(buffer, image);
    return buffer.data();
}

// A picture of distinct pixels in the given 8-bit-or-more format.
QImage colourPicture(QSize size, QImage::Format format) {
    return testPicture(size, 3).convertToFormat(format);
}

QImage greyPicture(QSize size) {
    // The colour table is an identity grey ramp. Each pixel is (x + 2y) mod 256, so each row is
    // shifted two steps from the one above; for example, pixel (3,1) holds 5.
    QImage grey(size, QImage::Format_Indexed8);
    QList<QRgb> table;
    for (int i = 0; i < 256; ++i)
        table << qRgb(i, i, i);
    grey.setColorTable(table);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            grey.scanLine(y)[x] = static_cast<uchar>((x + 2 * y) % 256);
    return grey;
}

// Written to a file: tiffinfo accepts it and Qt's TIFF reader gives back
// exactly the pixels written.
void expectReadableAndExact(const TestHome& home, const QImage& image, const char* name) {
    const QString path = home.file(QString(name) + ".tif");
    BitmapToTiffFile(path, image);
    QString out, err;
    EXPECT_EQ(runProgram("tiffinfo", {path}, &out, &err), 0) << name << qPrintable(err);
    EXPECT_FALSE(err.contains("Error")) << name << qPrintable(err);
    // "Tavin soft" is the 10-byte string that entry 305 points at, so tiffinfo's output must show
    // it.
    EXPECT_TRUE(out.contains("Tavin soft")) << name;
    const QImage back = readPicture(path, "tiff");
    ASSERT_FALSE(back.isNull()) << name;
    // Both sides are converted to RGB32, so a palette picture compares by colour rather than by
    // its index bytes.
    EXPECT_EQ(back.convertToFormat(QImage::Format_RGB32),
              image.convertToFormat(QImage::Format_RGB32))
        << name;
}

TEST(Bmp2Tiff, ColourPageOf850By1100IsTheRgbLayoutByteForByte) {
    const QImage page = colourPicture({850, 1100}, QImage::Format_RGB888);
    const QByteArray tiff = tiffOf(page);
    // There are 40 leading bytes, 850·1100·3 = 2805000 strip bytes, and 186 directory bytes: 2 for
    // the count, 15·12 for the entries and 4 for the next-directory offset.
    ASSERT_EQ(tiff.size(), 40 + 2805000 + 186);
    EXPECT_EQ(tiff.left(4), QByteArray("II\x2A\x00", 4));
    // The directory follows the strip directly, at 40 + 2805000.
    EXPECT_EQ(u32At(tiff, 4), 2805040u);
    // Bytes 8-23 are the two rationals that entries 282 and 283 point at. Bytes 24-29 are the
    // three 16-bit 8s that entry 258 (count 3) points at.
    EXPECT_EQ(u32At(tiff, 8), 877u);
    EXPECT_EQ(u32At(tiff, 12), 10u);
    EXPECT_EQ(u32At(tiff, 16), 877u);
    EXPECT_EQ(u32At(tiff, 20), 10u);
    EXPECT_EQ(tiff.mid(24, 6), QByteArray("\x08\x00\x08\x00\x08\x00", 6));
    EXPECT_EQ(tiff.mid(30, 10), QByteArray("Tavin soft"));
    EXPECT_EQ(entriesAt(tiff, 2805040), (std::vector<Entry>{{254, 4, 1, 0},
                                                            {256, 3, 1, 850},
                                                            {257, 3, 1, 1100},
                                                            {258, 3, 3, 24},
                                                            {259, 3, 1, 1},
                                                            {262, 3, 1, 2},
                                                            {273, 4, 1, 40},
                                                            {277, 3, 1, 3},
                                                            {278, 4, 1, 1100},
                                                            {279, 4, 1, 2805000},
                                                            {282, 5, 1, 8},
                                                            {283, 5, 1, 16},
                                                            {284, 3, 1, 1},
                                                            {296, 3, 1, 2},
                                                            {305, 2, 10, 30}}));
    EXPECT_EQ(u16At(tiff, 2805040), 15);
    EXPECT_EQ(u32At(tiff, tiff.size() - 4), 0u); // no further directory
    // The strip is the top row first, red, green, blue.
    EXPECT_EQ(tiff.mid(40, 3 * 850),
              QByteArray(reinterpret_cast<const char*>(page.constScanLine(0)), 3 * 850));
}

TEST(Bmp2Tiff, GreyPageOf850By1100IsThePaletteLayoutByteForByte) {
    const QImage page = greyPicture({850, 1100});
    const QByteArray tiff = tiffOf(page);
    // 1570 = 8 + 3·512 for the colour map + 16 for the rationals at 1544 + 10 for the string at
    // 1560. The strip is 850·1100 = 935000 bytes, and the 15-entry directory is again 186.
    ASSERT_EQ(tiff.size(), 1570 + 935000 + 186);
    EXPECT_EQ(u32At(tiff, 4), 1570u + 935000u);
    for (int i : {0, 1, 128, 255}) { // ColorMap: red, green, blue tables from offset 8
        // Each 8-bit grey level i is widened to i·256, so 128 becomes 32768. The three 512-byte
        // tables start at 8, 520 and 1032.
        EXPECT_EQ(u16At(tiff, 8 + 2 * i), i * 256) << i;
        EXPECT_EQ(u16At(tiff, 8 + 512 + 2 * i), i * 256) << i;
        EXPECT_EQ(u16At(tiff, 8 + 1024 + 2 * i), i * 256) << i;
    }
    EXPECT_EQ(u32At(tiff, 1544), 877u);
    EXPECT_EQ(u32At(tiff, 1556), 10u);
    EXPECT_EQ(tiff.mid(1560, 10), QByteArray("Tavin soft"));
    EXPECT_EQ(tiff.mid(1570, 850),
              QByteArray(reinterpret_cast<const char*>(page.constScanLine(0)), 850));
    // Against the colour layout, this drops PlanarConfiguration (284) and adds ColorMap (320) with
    // 768 = 3·256 values at offset 8. Photometric is 3 here and BitsPerSample is a single 8.
    EXPECT_EQ(entriesAt(tiff, 1570 + 935000), (std::vector<Entry>{{254, 4, 1, 0},
                                                                  {256, 3, 1, 850},
                                                                  {257, 3, 1, 1100},
                                                                  {258, 3, 1, 8},
                                                                  {259, 3, 1, 1},
                                                                  {262, 3, 1, 3},
                                                                  {273, 4, 1, 1570},
                                                                  {277, 3, 1, 1},
                                                                  {278, 4, 1, 1100},
                                                                  {279, 4, 1, 935000},
                                                                  {282, 5, 1, 1544},
                                                                  {283, 5, 1, 1552},
                                                                  {296, 3, 1, 2},
                                                                  {305, 2, 10, 1560},
                                                                  {320, 3, 768, 8}}));
}

TEST(Bmp2Tiff, AColourTableBecomesTheColorMap) {
    QImage image(2, 1, QImage::Format_Indexed8);
    image.setColorTable({qRgb(255, 0, 0), qRgb(1, 2, 3)});
    image.scanLine(0)[0] = 1;
    image.scanLine(0)[1] = 0;
    const QByteArray tiff = tiffOf(image);
    // Each 8-bit component goes into the high byte, so 255 becomes 0xFF00 and 1 becomes 0x0100.
    EXPECT_EQ(u16At(tiff, 8), 0xFF00);        // red of entry 0
    EXPECT_EQ(u16At(tiff, 8 + 2), 0x0100);    // red of entry 1
    EXPECT_EQ(u16At(tiff, 520 + 2), 0x0200);  // green of entry 1
    EXPECT_EQ(u16At(tiff, 1032 + 2), 0x0300); // blue of entry 1
    EXPECT_EQ(u16At(tiff, 8 + 4), 0);         // entries past the table are black
    // The pixel bytes are the indices as stored, not colours.
    EXPECT_EQ(tiff.mid(1570, 2), QByteArray("\x01\x00", 2));
}

TEST(Bmp2Tiff, OddPictureGetsItsDirectoryAtAnOddOffsetWithoutPadding) {
    QImage image(3, 3, QImage::Format_RGB888);
    image.fill(Qt::white);
    image.setPixel(0, 0, qRgb(255, 0, 0)); // top left
    image.setPixel(2, 2, qRgb(0, 0, 255)); // bottom right
    const QByteArray tiff = tiffOf(image);
    // The strip is 3·3·3 = 27 bytes, so the directory starts at 40 + 27 = 67 with no pad byte
    // before it.
    EXPECT_EQ(u32At(tiff, 4), 67u);
    EXPECT_EQ(tiff.size(), 67 + 186);
    EXPECT_EQ(u16At(tiff, 67), 15);
    EXPECT_EQ(tiff.mid(40, 3), QByteArray("\xFF\x00\x00", 3));
    // The bottom-right pixel is the strip's last three bytes, at 40 + 8·3 = 64.
    EXPECT_EQ(tiff.mid(64, 3), QByteArray("\x00\x00\xFF", 3));
}

TEST(Bmp2Tiff, ThirtyTwoBitPixelsDropTheirFourthByte) {
    const QImage rgb = colourPicture({5, 4}, QImage::Format_RGB888);
    for (QImage::Format f : {QImage::Format_RGB32, QImage::Format_ARGB32}) {
        // Both 32-bit formats must give the same file as RGB888, byte for byte.
        EXPECT_EQ(tiffOf(rgb.convertToFormat(f)), tiffOf(rgb)) << f;
    }
}

TEST(Bmp2Tiff, EachPictureOfARowGetsItsOwnOffsets) {
    const QImage big = colourPicture({7, 5}, QImage::Format_RGB888);
    const QImage small = colourPicture({2, 2}, QImage::Format_RGB888);
    const QByteArray first = tiffOf(big), second = tiffOf(small);
    // The strips are 7·5·3 = 105 and 2·2·3 = 12 bytes. Writing the big picture again after the
    // small one gives identical bytes, so nothing from one call carries into the next.
    EXPECT_EQ(u32At(first, 4), 40u + 105u);
    EXPECT_EQ(u32At(second, 4), 40u + 12u);
    EXPECT_EQ(entriesAt(second, 52)[9], (Entry{279, 4, 1, 12}));
    EXPECT_EQ(tiffOf(big), first);
}

TEST(Bmp2Tiff, WrittenFilesPassTiffinfoAndReadBackPixelExact) {
    TestHome home;
    expectReadableAndExact(home, colourPicture({850, 1100}, QImage::Format_RGB888), "colour");
    expectReadableAndExact(home, greyPicture({850, 1100}), "grey");
    expectReadableAndExact(home, colourPicture({3, 3}, QImage::Format_RGB888), "odd");
    // This is the 32-bit input path at an odd size: 35 pixels wide makes an RGB row of 105 bytes.
    expectReadableAndExact(home, colourPicture({35, 39}, QImage::Format_RGB32), "rgb32");
}

TEST(Bmp2Tiff, PicturesTheFormatCannotHoldAreRefusedAndLeaveNoFile) {
    TestHome home;
    struct Case {
        const char* name;
        QImage image;
        const char* message;
    };
    const Case cases[] = {
        {"65536 wide", QImage(65536, 1, QImage::Format_RGB888), "at most 65535 pixels"},
        {"65536 high grey", QImage(1, 65536, QImage::Format_Grayscale8), "at most 65535 pixels"},
        {"null", QImage(), "no picture"},
    };
    for (const Case& c : cases) {
        const QString path = home.file("refused.tif");
        try {
            BitmapToTiffFile(path, c.image);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const Error& e) {
            EXPECT_TRUE(e.text().contains(c.message)) << c.name << ": " << e.what();
        }
        // After each refusal the folder must be empty, so not even a partial file remains.
        EXPECT_EQ(fileNames(home.path()), QStringList{}) << c.name;
    }
    // 65535 on a side is still allowed.
    const QByteArray edge = tiffOf(QImage(65535, 1, QImage::Format_RGB888));
    // 65535 is the largest value a type-3 (16-bit) entry can hold, and width entry 256 has that
    // type.
    EXPECT_EQ(entriesAt(edge, u32At(edge, 4))[1], (Entry{256, 3, 1, 65535}));
}

// A device that takes only so many bytes, as a full disk would.
class FullDevice : public QIODevice {
public:
    // The device opens itself write-only, so it can be handed straight to the writer.
    explicit FullDevice(qint64 room) : room_(room) { open(QIODevice::WriteOnly); }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    // Once less room is left than asked for, this reports a partial write, and -1 once none is
    // left. The writer must treat either as a failure.
    qint64 writeData(const char*, qint64 size) override {
        if (room_ <= 0)
            return -1;
        const qint64 n = std::min(size, room_);
        room_ -= n;
        return n;
    }

private:
    qint64 room_;
};

TEST(Bmp2Tiff, AShortWriteIsAnError) {
    const QImage image = colourPicture({20, 20}, QImage::Format_RGB888);
    // The cases fail the first write (0), cut inside the 40 leading bytes (10), stop midway
    // through the 1200-byte strip (640), or stop inside the directory (1340).
    for (qint64 room : {0, 10, 40 + 600, 40 + 1200 + 100}) {
        FullDevice device(room);
        EXPECT_THROW(BitmapToTiffStream(device, image), Error) << room;
    }
}

} // namespace
