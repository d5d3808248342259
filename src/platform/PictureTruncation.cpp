#include "platform/PictureTruncation.h"

#include <QtEndian>

#include <cstdlib>

namespace corvidane {
namespace {

// Reads bytes from a position on, noting when it runs past the end.
class ByteWalk {
public:
    explicit ByteWalk(const QByteArray& bytes, qint64 at = 0) : bytes_(bytes), at_(at) {}

    bool past() const { return at_ > bytes_.size(); }
    bool atEnd() const { return at_ >= bytes_.size(); }
    int byte() {
        const int value = atEnd() ? -1 : static_cast<uchar>(bytes_[static_cast<qsizetype>(at_)]);
        ++at_;
        return value;
    }
    void skip(qint64 count) { at_ += count; }
    // Skips a GIF chain of sub-blocks (a length byte and that many bytes)
    // ending with an empty one; false when the data end first.
    bool skipSubBlocks() {
        for (;;) {
            const int length = byte();
            if (length < 0)
                return false;
            if (length == 0)
                return true;
            skip(length);
            if (past())
                return false;
        }
    }

private:
    const QByteArray& bytes_;
    qint64 at_;
};

// The bytes of a GIF colour table that its flags byte announces.
qint64 colourTableBytes(int flags) {
    return (flags & 0x80) ? 3ll << ((flags & 0x07) + 1) : 0;
}

// Walks run-length coded bitmap data (RLE8 or RLE4) to its end-of-picture
// code; false when the data end first.
bool runLengthWhole(ByteWalk walk, bool fourBit) {
    for (;;) {
        const int count = walk.byte(), code = walk.byte();
        if (code < 0)
            return false;
        if (count > 0)
            continue; // a run: one pixel value repeated
        if (code == 1)
            return true; // end of the picture
        if (code == 2)
            walk.skip(2); // a move ahead
        else if (code > 2) {
            const qint64 bytes = fourBit ? (code + 1) / 2 : code;
            walk.skip(bytes + (bytes & 1)); // literal pixels, padded to a word
        }
        if (walk.past())
            return false;
    }
}

} // namespace

bool gifFirstPictureWhole(const QByteArray& gif) {
    constexpr qint64 kScreenEnd = 13; // signature and logical screen descriptor
    if (gif.size() < kScreenEnd)
        return false;
    ByteWalk walk(gif, kScreenEnd + colourTableBytes(static_cast<uchar>(gif[10])));
    for (;;) {
        switch (walk.byte()) {
        case 0x21: // an extension: its label, then sub-blocks
            walk.skip(1);
            if (!walk.skipSubBlocks())
                return false;
            break;
        case 0x2C: { // a picture: descriptor, colour table, code size, data
            walk.skip(8);
            const int flags = walk.byte();
            if (flags < 0)
                return false;
            walk.skip(colourTableBytes(flags) + 1);
            return !walk.past() && walk.skipSubBlocks();
        }
        case -1:
            return false;
        default: // the trailer, or something no GIF holds: the reader judges
            return true;
        }
    }
}

bool bitmapPixelsWhole(const QByteArray& bmp) {
    constexpr qsizetype kFileHeader = 14;
    if (bmp.size() < kFileHeader + 16)
        return false;
    const auto* p = reinterpret_cast<const uchar*>(bmp.constData());
    const qint64 offset = qFromLittleEndian<quint32>(p + 10);
    const quint32 header = qFromLittleEndian<quint32>(p + kFileHeader);
    qint64 width = 0, height = 0, bits = 0;
    quint32 compression = 0;
    if (header == 12) { // OS/2 core header: 16-bit sizes, never compressed
        width = qFromLittleEndian<quint16>(p + 18);
        height = qFromLittleEndian<quint16>(p + 20);
        bits = qFromLittleEndian<quint16>(p + 24);
    } else if (header >= 40 && bmp.size() >= kFileHeader + 40) {
        width = qFromLittleEndian<qint32>(p + 18);
        height = qFromLittleEndian<qint32>(p + 22);
        bits = qFromLittleEndian<quint16>(p + 28);
        compression = qFromLittleEndian<quint32>(p + 30);
    } else {
        return true;
    }
    if (compression == 1 || compression == 2)
        return runLengthWhole(ByteWalk(bmp, offset), compression == 2);
    if (compression != 0 && compression != 3 && compression != 6)
        return true;
    // Rows of up to 2^31 pixels of up to 65535 bits: their product with the
    // height would overflow, the pixels' room divided by a row does not.
    const qint64 rowBytes = (std::abs(width) * bits + 31) / 32 * 4;
    if (offset > bmp.size())
        return false;
    return rowBytes == 0 || std::abs(height) <= (bmp.size() - offset) / rowBytes;
}

} // namespace corvidane
