/*
 * Decodes a DIB memory block independently of the reader under test and checks that
 * TWAIN_DibToPicture agrees with that decoding. expectedOf reads the header fields into an
 * Expected, which decides whether the block must be accepted. expectedPixel then gives the colour
 * of any pixel straight from the bytes. exerciseDibReader copies the bytes into a block, runs the
 * reader, and compares its verdict, size and nine sampled pixels with these expectations.
 */
#include "support/DibReaderExercise.h"

#include "platform/Error.h"
#include "scan/MultiTWAIN.h"

#include <QImage>

#include <cstdint>
#include <cstring>

namespace corvidane::test {
namespace {

// Little-endian: the byte at at+3 is shifted in first, so it ends up as the most significant byte.
std::uint32_t u32(const QByteArray& b, int at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(b[at + i]);
    return v;
}

int u16(const QByteArray& b, int at) {
    return static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8);
}

// What the block holds, read straight from the bytes.
struct Expected {
    bool complete = false;
    qint64 width = 0, height = 0;
    bool bottomUp = true;
    int bits = 0;
    qint64 headerSize = 0, entries = 0, stride = 0, pixelsAt = 0;
};

// Returns an Expected with complete false whenever the header is short, compressed, of an
// unsupported depth or of impossible size. The fields are read at offsets 0, 4, 8, 14, 16 and 32
// of the header.
Expected expectedOf(const QByteArray& b) {
    Expected e;
    if (b.size() < 40)
        return e;
    e.headerSize = u32(b, 0);
    const auto width = static_cast<std::int32_t>(u32(b, 4));
    const auto height = static_cast<std::int32_t>(u32(b, 8));
    e.bits = u16(b, 14);
    const std::uint32_t compression = u32(b, 16);
    const std::uint32_t clrUsed = u32(b, 32);
    if (e.headerSize < 40 || e.headerSize > b.size() || compression != 0 || width <= 0 ||
        height == 0 || height == INT32_MIN)
        return e;
    if (e.bits != 1 && e.bits != 4 && e.bits != 8 && e.bits != 24 && e.bits != 32)
        return e;
    e.width = width;
    e.height = height < 0 ? -qint64(height) : height;
    e.bottomUp = height > 0;
    // With no colour count given, a depth of 8 bits or less implies 2^bits entries. For example, 8
    // bits gives 256 entries, so with a 40-byte header the pixels start at 40 + 256*4 = 1064.
    e.entries = clrUsed != 0 ? qint64(clrUsed) : e.bits <= 8 ? (qint64(1) << e.bits) : 0;
    // Rows are padded to 4 bytes. For example, width 3 at 24 bits is (72+31)/32*4 = 12 bytes, and
    // width 10 at 1 bit is 4 bytes.
    e.stride = (e.width * e.bits + 31) / 32 * 4;
    e.pixelsAt = e.headerSize + e.entries * 4;
    // Compared in 128 bits: no product here can wrap.
    const __int128 end = __int128(e.pixelsAt) + __int128(e.stride) * e.height;
    e.complete = end <= b.size();
    return e;
}

QRgb expectedPixel(const QByteArray& b, const Expected& e, qint64 x, qint64 y) {
    // In a bottom-up block, picture row y is stored as row height-1-y.
    const qint64 row = e.pixelsAt + (e.bottomUp ? e.height - 1 - y : y) * e.stride;
    const auto byte = [&](qint64 at) { return static_cast<unsigned char>(b[at]); };
    if (e.bits > 8) {
        const qint64 at = row + x * (e.bits / 8);
        // 24- and 32-bit pixels are stored blue, green, red. At 32 bits the fourth byte is
        // ignored.
        return qRgb(byte(at + 2), byte(at + 1), byte(at));
    }
    const qint64 bitAt = x * e.bits;
    // Pixels are packed from the high bit. For example, at 4 bits x=3 gives bitAt 12, so it reads
    // byte 1 with shift 0: the low nibble.
    const int index = (byte(row + bitAt / 8) >> (8 - e.bits - bitAt % 8)) & ((1 << e.bits) - 1);
    // An index past the palette reads as black.
    if (index >= e.entries)
        return qRgb(0, 0, 0);
    const qint64 at = e.headerSize + index * 4;
    return qRgb(byte(at + 2), byte(at + 1), byte(at));
}

} // namespace

QString exerciseDibReader(const QByteArray& bytes) {
    const Expected expected = expectedOf(bytes);
    ScannedImage dib(twain::memory::allocBlock(static_cast<std::size_t>(bytes.size())));
    if (!dib)
        return "no memory block";
    if (!bytes.isEmpty())
        std::memcpy(twain::memory::lockBlock(dib.get()), bytes.constData(),
                    static_cast<std::size_t>(bytes.size()));
    QImage picture;
    try {
        TWAIN_DibToPicture(dib.get(), picture);
    } catch (const Error& e) {
        // A complete block may still be refused, but only with a "too large" error. Any other
        // refusal must leave the picture null.
        if (expected.complete && !e.text().contains("too large"))
            return "a complete bitmap was refused: " + e.text();
        return picture.isNull() ? QString() : "a refused bitmap left a picture";
    }
    if (!expected.complete)
        return "an incomplete or unsupported bitmap was read";
    if (picture.format() != QImage::Format_RGB32 || picture.width() != expected.width ||
        picture.height() != expected.height)
        return QString("the picture is %1 x %2, expected %3 x %4")
            .arg(picture.width())
            .arg(picture.height())
            .arg(expected.width)
            .arg(expected.height);
    // The samples are the corners, edge midpoints and centre. Width 1 gives x 0 three times.
    const qint64 xs[] = {0, expected.width / 2, expected.width - 1};
    const qint64 ys[] = {0, expected.height / 2, expected.height - 1};
    for (qint64 y : ys)
        for (qint64 x : xs)
            if (picture.pixel(int(x), int(y)) != expectedPixel(bytes, expected, x, y))
                return QString("pixel %1,%2 differs from the block").arg(x).arg(y);
    return {};
}

} // namespace corvidane::test
