/*
 * Writes a QImage as a single-strip, uncompressed TIFF in Intel byte order: header, then the
 * blocks the directory points at, then the pixel rows top first, and the 15-entry directory last.
 * Because the directory follows the pixels, its offset is strip + stripBytes, known before any
 * pixel is written, and every other offset is a constant derived from the block sizes. writeTiff
 * chooses palette layout for 8-bit pictures and red, green, blue for the rest, only after
 * checkSize has refused what tiffSizeProblem reports, so nothing is written for a refused picture.
 */
#include "output/Bmp2Tiff.h"

#include "platform/Error.h"
#include "platform/SafeFile.h"

#include <QByteArray>
#include <QIODevice>
#include <QImage>
#include <QtEndian>

#include <vector>

namespace corvidane {
namespace {

enum FieldType : quint16 { Short = 3, Long = 4, Ascii = 2, Rational = 5 };

// One 12-byte directory entry; value is the datum itself when it fits in four bytes, otherwise the
// file offset of the data, such as 8 for the colour map.
struct Entry {
    quint16 tag;
    FieldType type;
    quint32 count;
    quint32 value; // a SHORT sits in the first two bytes
};

constexpr quint32 kResolutionNumerator = 877;
constexpr quint32 kResolutionDenominator = 10;
constexpr char kSoftware[] = "Tavin soft"; // written without its terminating zero
// The length of kSoftware without its terminator; the Software entry's count and the pixel offsets
// after it depend on it.
constexpr quint32 kSoftwareSize = 10;
constexpr int kMaxSide = 65535;
// 2-byte entry count, 15 entries of 12 bytes and a 4-byte next-directory offset: 186 bytes,
// counted only in tiffSizeProblem.
constexpr qint64 kIfdSize = 2 + 15 * 12 + 4;
constexpr qint64 kHeaderSize = 8;
constexpr qint64 kColorMapSize = 3 * 256 * 2;

// Little-endian bytes collected before one checked write.
class Bytes {
public:
    void u16(quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        data_.append(b, 2);
    }
    void u32(quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        data_.append(b, 4);
    }
    void raw(const char* p, qsizetype n) { data_.append(p, n); }
    const QByteArray& data() const { return data_; }

private:
    QByteArray data_;
};

// Where the TIFF goes, for messages: the file's path, or a description.
struct Target {
    QIODevice& stream;
    QString name;
};

void put(const Target& out, const char* data, qint64 size) {
    if (out.stream.write(data, size) != size)
        throw Error("Unable to write to " + out.name + ". " + out.stream.errorString());
}

void put(const Target& out, const Bytes& bytes) {
    put(out, bytes.data().constData(), bytes.data().size());
}

// "II" marks little-endian byte order; ifdOffset is where the directory starts, and both writers
// pass strip + stripBytes.
void putHeader(Bytes& b, quint32 ifdOffset) {
    b.raw("II", 2);
    b.u16(42);
    b.u32(ifdOffset);
}

// The same rational twice, 8 bytes each, horizontal then vertical; the xRes and yRes offsets point
// at these two pairs.
void putResolutions(Bytes& b) {
    for (int i = 0; i < 2; ++i) {
        b.u32(kResolutionNumerator);
        b.u32(kResolutionDenominator);
    }
}

void putIfd(const Target& stream, const std::vector<Entry>& entries) {
    Bytes b;
    b.u16(static_cast<quint16>(entries.size()));
    for (const Entry& e : entries) {
        b.u16(e.tag);
        b.u16(e.type);
        b.u32(e.count);
        // A single SHORT is left-justified in the four-byte field, so a width of 640 becomes bytes
        // 80 02 00 00; every other entry is written as a LONG, which for counts above one is an
        // offset.
        if (e.type == Short && e.count == 1) {
            b.u16(static_cast<quint16>(e.value));
            b.u16(0);
        } else {
            b.u32(e.value);
        }
    }
    b.u32(0); // no further directory
    put(stream, b);
}

// Refuses what the format cannot describe, before a byte is written.
void checkSize(const Target& out, const QImage& bitmap, bool paletted) {
    const QString cannot = "Cannot write " + out.name + ": ";
    if (bitmap.isNull())
        throw Error(cannot + "there is no picture to write as a TIFF file.");
    // tiffSizeProblem also keeps the quint32 offsets and byte counts in writePalette and writeRgb
    // from wrapping.
    const QString problem = tiffSizeProblem(bitmap.width(), bitmap.height(), paletted);
    if (!problem.isEmpty())
        throw Error(cannot + problem);
}

bool isPaletted(const QImage& bitmap) {
    return bitmap.format() == QImage::Format_Indexed8 ||
           bitmap.format() == QImage::Format_Grayscale8;
}

void writePalette(const Target& stream, const QImage& bitmap) {
    const quint32 w = static_cast<quint32>(bitmap.width());
    const quint32 h = static_cast<quint32>(bitmap.height());
    // The colour map at 8 takes 1536 bytes, so the resolutions sit at 1544 and 1552, the software
    // name at 1560 and the pixels at 1570.
    const quint32 xRes = kHeaderSize + kColorMapSize, yRes = xRes + 8, software = yRes + 8;
    const quint32 strip = software + kSoftwareSize;
    const quint32 stripBytes = w * h;

    const QList<QRgb> table =
        bitmap.format() == QImage::Format_Indexed8 ? bitmap.colorTable() : QList<QRgb>{};
    auto entry = [&](int i) -> QRgb {
        if (bitmap.format() == QImage::Format_Grayscale8)
            return qRgb(i, i, i);
        return i < table.size() ? table[i] : qRgb(0, 0, 0);
    };
    Bytes head;
    putHeader(head, strip + stripBytes);
    // Red, green, then blue: each 8-bit component as the high byte of a SHORT.
    for (int component = 0; component < 3; ++component) {
        for (int i = 0; i < 256; ++i) {
            const QRgb c = entry(i);
            const int value = component == 0 ? qRed(c) : component == 1 ? qGreen(c) : qBlue(c);
            // Scales 0..255 to 0..65280: 255 becomes 65280 and 1 becomes 256.
            head.u16(static_cast<quint16>(value * 256));
        }
    }
    putResolutions(head);
    head.raw(kSoftware, kSoftwareSize);
    put(stream, head);

    // Only w bytes of each scan line are written, leaving out any padding QImage keeps at the end
    // of a line.
    for (int y = 0; y < bitmap.height(); ++y)
        put(stream, reinterpret_cast<const char*>(bitmap.constScanLine(y)), w);

    // Besides sizes, the entries carry the offsets worked out above; the 768-SHORT colour map
    // entry points at kHeaderSize, just after the header.
    putIfd(stream, {{254, Long, 1, 0},
                    {256, Short, 1, w},
                    {257, Short, 1, h},
                    {258, Short, 1, 8},
                    {259, Short, 1, 1},
                    {262, Short, 1, 3},
                    {273, Long, 1, strip},
                    {277, Short, 1, 1},
                    {278, Long, 1, h},
                    {279, Long, 1, stripBytes},
                    {282, Rational, 1, xRes},
                    {283, Rational, 1, yRes},
                    {296, Short, 1, 2},
                    {305, Ascii, kSoftwareSize, software},
                    {320, Short, 3 * 256, kHeaderSize}});
}

// One row as red, green, blue bytes.
void rgbRow(const QImage& bitmap, int y, QByteArray& row) {
    // RGB888 lines are already red, green, blue, so `row` borrows the scan line without copying;
    // it is valid only while the picture lives and until the next call.
    const int w = bitmap.width();
    if (bitmap.format() == QImage::Format_RGB888) {
        row =
            QByteArray::fromRawData(reinterpret_cast<const char*>(bitmap.constScanLine(y)), 3 * w);
        return;
    }
    row.resize(3 * w);
    // RGB32 and ARGB32 lines are read as QRgb words, so the fourth byte, alpha or padding, is
    // dropped.
    const auto* pixels = reinterpret_cast<const QRgb*>(bitmap.constScanLine(y));
    char* out = row.data();
    for (int x = 0; x < w; ++x) {
        *out++ = static_cast<char>(qRed(pixels[x]));
        *out++ = static_cast<char>(qGreen(pixels[x]));
        *out++ = static_cast<char>(qBlue(pixels[x]));
    }
}

void writeRgb(const Target& stream, const QImage& bitmap) {
    const quint32 w = static_cast<quint32>(bitmap.width());
    const quint32 h = static_cast<quint32>(bitmap.height());
    // Header 8 bytes, resolutions at 8 and 16, three bits-per-sample SHORTs at 24, software at 30
    // and pixels from 40, the same 40 that tiffSizeProblem uses.
    const quint32 xRes = kHeaderSize, yRes = 16, bitsPerSample = 24, software = 30, strip = 40;
    const quint32 stripBytes = 3 * w * h;

    Bytes head;
    putHeader(head, strip + stripBytes);
    putResolutions(head);
    // One SHORT of 8 per sample; the bits-per-sample entry points at them by offset, because three
    // SHORTs do not fit in four bytes.
    for (int i = 0; i < 3; ++i)
        head.u16(8);
    head.raw(kSoftware, kSoftwareSize);
    put(stream, head);

    QByteArray row;
    for (int y = 0; y < bitmap.height(); ++y) {
        rgbRow(bitmap, y, row);
        put(stream, row.constData(), row.size());
    }

    putIfd(stream, {{254, Long, 1, 0},
                    {256, Short, 1, w},
                    {257, Short, 1, h},
                    {258, Short, 3, bitsPerSample},
                    {259, Short, 1, 1},
                    {262, Short, 1, 2},
                    {273, Long, 1, strip},
                    {277, Short, 1, 3},
                    {278, Long, 1, h},
                    {279, Long, 1, stripBytes},
                    {282, Rational, 1, xRes},
                    {283, Rational, 1, yRes},
                    {284, Short, 1, 1},
                    {296, Short, 1, 2},
                    {305, Ascii, kSoftwareSize, software}});
}

void writeTiff(const Target& stream, const QImage& bitmap) {
    // A null picture skips this branch so that checkSize below reports it.
    if (!bitmap.isNull() && isPaletted(bitmap)) {
        checkSize(stream, bitmap, true);
        writePalette(stream, bitmap);
        return;
    }
    checkSize(stream, bitmap, false);
    // 24- and 32-bit pixels are read as they are; other formats are brought
    // to 32 bits first.
    const QImage::Format f = bitmap.format();
    if (f == QImage::Format_RGB888 || f == QImage::Format_RGB32 || f == QImage::Format_ARGB32)
        writeRgb(stream, bitmap);
    else
        writeRgb(stream, bitmap.convertToFormat(QImage::Format_RGB32));
}

} // namespace

QString tiffSizeProblem(qint64 width, qint64 height, bool paletted) {
    // Each side goes into a SHORT entry, so 70000 x 10 is refused here before any byte count is
    // worked out.
    if (width > kMaxSide || height > kMaxSide)
        return QString("the picture is %1 x %2 pixels; a TIFF file can be written only for "
                       "pictures of at most 65535 pixels on each side.")
            .arg(width)
            .arg(height);
    // 1570 for the palette layout (8 + 1536 + 16 + 10) and 40 otherwise, matching the offsets in
    // writePalette and writeRgb.
    const qint64 dataStart = paletted ? kHeaderSize + kColorMapSize + 16 + kSoftwareSize : 40;
    // Every offset is a LONG; with sides of at most 65535 the product fits easily in qint64, so
    // the sum cannot overflow.
    if (dataStart + width * height * (paletted ? 1 : 3) + kIfdSize > qint64(UINT32_MAX))
        return QString("the picture of %1 x %2 pixels is too large for a TIFF file.")
            .arg(width)
            .arg(height);
    return {};
}

void BitmapToTiffStream(QIODevice& stream, const QImage& bitmap) {
    // No path is known for a stream, so messages name "the TIFF file".
    writeTiff({stream, "the TIFF file"}, bitmap);
}

void BitmapToTiffFile(const QString& fileName, const QImage& bitmap) {
    // A refused picture or a failed write discards the temporary file.
    writeFileAtomically(fileName, [&](QIODevice& device) {
        writeTiff({device, fileName}, bitmap);
    });
}

} // namespace corvidane
