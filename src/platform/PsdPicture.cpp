/*
 * Decodes the merged picture of a Photoshop file into an RGB32 image. A bounds-checked big-endian
 * cursor reads the header, which is checked against the reader's size limits. It then skips the
 * colour-mode data, keeping the palette for indexed pictures, and the image resources and layer
 * section. Each used channel's rows are read raw or PackBits-unpacked, turned into 8-bit samples
 * and merged into the image one colour component at a time; Lab pictures get a final conversion
 * pass.
 */
#include "platform/PsdPicture.h"

#include "platform/Error.h"
#include "platform/PictureReader.h"

#include <QtEndian>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace corvidane {
namespace {

enum ColourMode : quint16 {
    Bitmap = 0,
    Grey = 1,
    Indexed = 2,
    Rgb = 3,
    Cmyk = 4,
    Multichannel = 7,
    Duotone = 8,
    Lab = 9,
};

const char* const kTruncated = "the file is truncated";

// Big-endian reads that never step past the end of the data.
class Cursor {
public:
    explicit Cursor(const QByteArray& bytes)
        : data_(reinterpret_cast<const uchar*>(bytes.constData())),
          size_(static_cast<quint64>(bytes.size())) {}

    // Comparing against the bytes left, rather than adding n to the position, cannot wrap, so a
    // huge length read from the file throws instead of passing.
    const uchar* take(quint64 n) {
        if (n > size_ - pos_)
            throw Error(kTruncated);
        const uchar* p = data_ + pos_;
        pos_ += n;
        return p;
    }
    void skip(quint64 n) { take(n); }
    quint16 u16() { return qFromBigEndian<quint16>(take(2)); }
    quint32 u32() { return qFromBigEndian<quint32>(take(4)); }
    quint64 u64() { return qFromBigEndian<quint64>(take(8)); }
    quint64 left() const { return size_ - pos_; }

private:
    const uchar* data_;
    quint64 size_;
    quint64 pos_ = 0;
};

// Linear light (0..1) to an sRGB byte, through a table.
class SrgbTable {
public:
    SrgbTable() {
        for (size_t i = 0; i < table_.size(); ++i) {
            const double c = static_cast<double>(i) / static_cast<double>(table_.size() - 1);
            const double v = c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
            table_[i] = static_cast<uchar>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
        }
    }
    uchar operator()(double linear) const {
        if (!(linear > 0)) // also NaN
            return 0;
        if (linear >= 1)
            return 255;
        // Rounds to the nearest entry: linear 0.5 gives 0.5 * 4095 + 0.5 = 2048 after truncation.
        return table_[static_cast<size_t>(linear * static_cast<double>(table_.size() - 1) + 0.5)];
    }

private:
    std::array<uchar, 4096> table_{};
};

const SrgbTable& srgb() {
    static const SrgbTable table;
    return table;
}

// CIE L*a*b* (D50, as Photoshop keeps it) to an sRGB pixel.
QRgb labToRgb(uchar l8, uchar a8, uchar b8) {
    // Bytes map to L* 0..100 and to a*, b* -128..127 around 128; l8 = 255 gives L* 100, fy = 1 and
    // so y = 1 before the matrix.
    const double l = l8 * 100.0 / 255.0, a = a8 - 128.0, b = b8 - 128.0;
    const double fy = (l + 16) / 116, fx = fy + a / 500, fz = fy - b / 200;
    const auto inverse = [](double t) {
        constexpr double d = 6.0 / 29.0;
        return t > d ? t * t * t : 3 * d * d * (t - 4.0 / 29.0);
    };
    const double x = 0.9642 * inverse(fx), y = inverse(fy), z = 0.8249 * inverse(fz);
    // XYZ (D50) to linear sRGB, with the Bradford adaptation to D65.
    const double r = 3.1338561 * x - 1.6168667 * y - 0.4906146 * z;
    const double g = -0.9787684 * x + 1.9161415 * y + 0.0334540 * z;
    const double bl = 0.0719453 * x - 0.2289914 * y + 1.4052427 * z;
    return qRgb(srgb()(r), srgb()(g), srgb()(bl));
}

// PackBits: a header byte n, then n+1 literal bytes (n >= 0) or one byte
// repeated 1-n times (n < 0; -128 is a no-op). Throws when the row's data
// runs out before the row is full.
void unpackBits(const uchar* in, quint64 inSize, uchar* out, quint64 outSize) {
    quint64 i = 0, o = 0;
    while (o < outSize) {
        if (i >= inSize)
            throw Error("the picture data is damaged");
        // The header byte is read as signed: 0xFE is -2 and repeats the next byte 1 - (-2) = 3
        // times.
        const auto n = static_cast<signed char>(in[i++]);
        if (n >= 0) {
            const quint64 count = static_cast<quint64>(n) + 1;
            if (count > inSize - i)
                throw Error("the picture data is damaged");
            // A literal run longer than the space left in the row is cut to fit, but all its input
            // bytes are still consumed.
            const quint64 kept = std::min(count, outSize - o);
            std::memcpy(out + o, in + i, kept);
            i += count;
            o += kept;
        } else if (n != -128) {
            if (i >= inSize)
                throw Error("the picture data is damaged");
            const quint64 count = std::min<quint64>(static_cast<quint64>(1 - n), outSize - o);
            std::memset(out + o, in[i++], count);
            o += count;
        }
    }
}

struct Header {
    int version = 0;
    int channels = 0;
    int width = 0;
    int height = 0;
    int depth = 0;
    int mode = 0;
};

// Consumes the fixed header in file order, 4+2+6+2+4+4+2+2 = 26 bytes, so the colour-mode data
// length follows right after.
Header readHeader(Cursor& in) {
    Header h;
    in.skip(4); // "8BPS"
    h.version = in.u16();
    if (h.version != 1 && h.version != 2)
        throw Error(QString("Photoshop version %1 is not known").arg(h.version));
    in.skip(6);
    h.channels = in.u16();
    const quint32 height = in.u32(), width = in.u32();
    h.depth = in.u16();
    h.mode = in.u16();
    if (h.channels < 1 || h.channels > 56)
        throw Error(QString("%1 colour channels is not possible").arg(h.channels));
    if (width < 1 || height < 1)
        throw Error("the picture has no pixels");
    if (const QString problem = pictureSizeProblem(width, height, picturePixelLimit());
        !problem.isEmpty())
        throw Error(problem);
    h.width = static_cast<int>(width);
    h.height = static_cast<int>(height);
    if (h.depth != 1 && h.depth != 8 && h.depth != 16 && h.depth != 32)
        throw Error(QString("%1 bits per sample is not possible").arg(h.depth));
    if ((h.mode == Bitmap) != (h.depth == 1))
        throw Error("the colour mode and the bits per sample do not match");
    if (h.mode == Indexed && h.depth != 8)
        throw Error("the colour mode and the bits per sample do not match");
    return h;
}

// How many channels carry the picture in each mode; any further channels in the file are never
// read.
int channelsUsed(int mode) {
    switch (mode) {
    case Bitmap:
    case Grey:
    case Indexed:
    case Multichannel:
    case Duotone:
        return 1;
    case Rgb:
    case Lab:
        return 3;
    case Cmyk:
        return 4;
    default:
        throw Error(QString("colour mode %1 is not known").arg(mode));
    }
}

// One row of one channel in 8-bit samples.
void toSamples(const uchar* row, const Header& h, uchar* samples) {
    const int w = h.width;
    switch (h.depth) {
    case 1: // bitmap mode: a set bit is black
        for (int x = 0; x < w; ++x)
            samples[x] = (row[x >> 3] >> (7 - (x & 7))) & 1 ? 0 : 255;
        break;
    case 8:
        std::memcpy(samples, row, static_cast<size_t>(w));
        break;
    case 16:
        for (int x = 0; x < w; ++x)
            samples[x] = row[2 * x];
        break;
    default: // 32-bit samples are linear-light floats
        for (int x = 0; x < w; ++x) {
            // The float's big-endian bits are copied into a float, then put on the sRGB curve, so
            // 0.5 becomes table entry 2048.
            const quint32 bits = qFromBigEndian<quint32>(row + 4 * x);
            float value = 0;
            std::memcpy(&value, &bits, sizeof value);
            samples[x] = srgb()(static_cast<double>(value));
        }
        break;
    }
}

} // namespace

bool isPsdData(const QByteArray& bytes) {
    return bytes.startsWith("8BPS");
}

QImage decodePsd(const QByteArray& bytes) {
    Cursor in(bytes);
    const Header h = readHeader(in);
    const int used = channelsUsed(h.mode);
    if (used > h.channels)
        throw Error("the picture lacks colour channels");

    // A colour-mode section of any length is consumed whole; for indexed pictures its first 768
    // bytes are read as 256 reds, 256 greens and 256 blues.
    const quint32 modeDataLength = in.u32();
    std::array<QRgb, 256> palette{};
    if (h.mode == Indexed) {
        if (modeDataLength < 768)
            throw Error("the colour table is missing");
        const uchar* table = in.take(modeDataLength);
        for (int i = 0; i < 256; ++i)
            palette[static_cast<size_t>(i)] = qRgb(table[i], table[256 + i], table[512 + i]);
    } else {
        in.skip(modeDataLength);
    }
    in.skip(in.u32());                             // image resources
    // Version 2 files give this length in eight bytes, version 1 in four.
    in.skip(h.version == 1 ? in.u32() : in.u64()); // layers and masks: the merged picture follows

    const int compression = in.u16();
    if (compression != 0 && compression != 1)
        throw Error("the merged picture uses a compression that cannot be read");
    // Bytes per row of one channel, rounded up: width 10 at 1 bit gives (10 + 7) / 8 = 2.
    const quint64 rowBytes =
        (static_cast<quint64>(h.width) * static_cast<quint64>(h.depth) + 7) / 8;
    const quint64 rows = static_cast<quint64>(h.height);

    // Where each row of the channels used starts, and how long it is.
    std::vector<quint64> rowLength;
    if (compression == 1) {
        // The row-length table lists every channel's rows, channel after channel, two bytes each
        // in version 1 and four in version 2; only the first used * rows entries, those of the
        // decoded channels, are kept.
        const int entry = h.version == 1 ? 2 : 4;
        const quint64 entries = static_cast<quint64>(h.channels) * rows;
        const uchar* table = in.take(entries * static_cast<quint64>(entry));
        rowLength.resize(static_cast<size_t>(static_cast<quint64>(used) * rows));
        for (size_t i = 0; i < rowLength.size(); ++i)
            rowLength[i] = entry == 2 ? qFromBigEndian<quint16>(table + 2 * i)
                                      : qFromBigEndian<quint32>(table + 4 * i);
    } else if (static_cast<quint64>(used) * rows * rowBytes > in.left()) {
        // Raw data is checked for its whole size here, so a short file is refused before the image
        // is allocated.
        throw Error(kTruncated);
    }

    QImage image(h.width, h.height, QImage::Format_RGB32);
    if (image.isNull())
        throw Error("there is not enough memory for the picture");
    // Starting from black gives every pixel a known value, which the per-component merges below
    // rely on because they keep the bits of the other components.
    image.fill(Qt::black);
    std::vector<uchar> unpacked(static_cast<size_t>(rowBytes));
    std::vector<uchar> samples(static_cast<size_t>(h.width));
    size_t rowIndex = 0;
    for (int c = 0; c < used; ++c) {
        // Channel 0 goes to bits 16..23 (red), 1 to 8..15 (green), 2 to 0..7 (blue); a fourth
        // channel is only used as K below.
        const int shift = 16 - 8 * c; // R, G, B
        for (int y = 0; y < h.height; ++y, ++rowIndex) {
            const uchar* row = nullptr;
            if (compression == 1) {
                const quint64 length = rowLength[rowIndex];
                // The row's whole stored length is taken from the cursor even if unpacking fills
                // the row earlier, so the next row starts where the table says.
                unpackBits(in.take(length), length, unpacked.data(), rowBytes);
                row = unpacked.data();
            } else {
                row = in.take(rowBytes);
            }
            toSamples(row, h, samples.data());
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            const uchar* s = samples.data();
            // Single-channel modes write the whole pixel at once: a palette entry for indexed
            // pictures, otherwise the sample as grey.
            if (used == 1) {
                for (int x = 0; x < h.width; ++x)
                    line[x] = h.mode == Indexed ? palette[s[x]] : qRgb(s[x], s[x], s[x]);
            } else if (c < 3) {
                const QRgb mask = ~(QRgb(0xff) << shift);
                for (int x = 0; x < h.width; ++x)
                    line[x] = (line[x] & mask) | (QRgb(s[x]) << shift);
            } else {
                // Photoshop keeps CMYK inverted (255 is no ink), so the
                // channels read so far are the lights of C, M and Y; K
                // darkens them.
                for (int x = 0; x < h.width; ++x) {
                    const QRgb p = line[x];
                    const int k = s[x];
                    // With k = 128, a red of 200 becomes 200 * 128 / 255 = 100.
                    line[x] = qRgb(qRed(p) * k / 255, qGreen(p) * k / 255, qBlue(p) * k / 255);
                }
            }
        }
    }
    // Lab channels were stored as red, green and blue above; this pass reads them back as L*, a*
    // and b* and replaces each pixel.
    if (h.mode == Lab) {
        for (int y = 0; y < h.height; ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < h.width; ++x)
                line[x] =
                    labToRgb(static_cast<uchar>(qRed(line[x])), static_cast<uchar>(qGreen(line[x])),
                             static_cast<uchar>(qBlue(line[x])));
        }
    }
    return image;
}

} // namespace corvidane
