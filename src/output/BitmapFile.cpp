/*
 * Writes a QImage as an uncompressed BMP. The 14-byte file header, the 40-byte info header and,
 * for 8-bit pictures, a 256-entry palette are built in memory and written in one checked write.
 * The rows then follow from bottom to top, each written as soon as it is filled. bmpSizeProblem
 * repeats writeBmp's size arithmetic so a caller can ask before it has a picture, and
 * BitmapToBmpFile runs writeBmp inside writeFileAtomically.
 */
#include "output/BitmapFile.h"

#include "platform/Error.h"
#include "platform/SafeFile.h"

#include <QIODevice>
#include <QImage>
#include <QtEndian>

namespace corvidane {
namespace {

constexpr qint64 kFileHeaderSize = 14;
constexpr qint64 kInfoHeaderSize = 40;

// `name` is the file's path, or a description of the stream, for messages.
void put(QIODevice& stream, const char* data, qint64 size, const QString& name) {
    // A short count is the only failure test; the message names what the caller passed and adds
    // the device's own error text.
    if (stream.write(data, size) != size)
        throw Error("Unable to write to " + name + ". " + stream.errorString());
}

// Appends the value's bytes in little-endian order whatever the host's order, e.g.
// field<quint32>(54) adds 36 00 00 00.
template <typename T> void field(QByteArray& out, T value) {
    char b[sizeof(T)];
    qToLittleEndian(value, b);
    out.append(b, sizeof(T));
}

bool isEightBit(const QImage& bitmap) {
    return bitmap.format() == QImage::Format_Indexed8 ||
           bitmap.format() == QImage::Format_Grayscale8;
}

// Grayscale8 has no colour table, so entry i is the grey i, i, i; an Indexed8 table with fewer
// than 256 colours is padded with black, so the palette always has the 256 entries the
// colours-used field claims.
QRgb paletteEntry(const QImage& bitmap, int i) {
    if (bitmap.format() == QImage::Format_Grayscale8)
        return qRgb(i, i, i);
    return i < bitmap.colorCount() ? bitmap.color(i) : qRgb(0, 0, 0);
}

void writeBmp(QIODevice& stream, const QImage& source, const QString& name) {
    if (source.isNull())
        throw Error("Cannot write " + name + ": there is no picture to write as a bitmap file.");
    const bool eightBit = isEightBit(source);
    // Indexed8, Grayscale8 and RGB888 are written from their own bytes; any other format, such as
    // ARGB32, is converted to RGB888 first, which drops the alpha.
    const QImage bitmap = eightBit || source.format() == QImage::Format_RGB888
                              ? source
                              : source.convertToFormat(QImage::Format_RGB888);
    const qint64 w = bitmap.width(), h = bitmap.height();
    const qint64 bits = eightBit ? 8 : 24;
    // Each row is padded to a multiple of 4 bytes: 3 pixels at 24 bits are 9 bytes, and (72 + 31)
    // / 32 * 4 = 12.
    const qint64 stride = (w * bits + 31) / 32 * 4;
    const qint64 paletteSize = eightBit ? 256 * 4 : 0;
    const qint64 dataStart = kFileHeaderSize + kInfoHeaderSize + paletteSize;
    // Both the file size and the image size are 32-bit header fields; the sum is taken in qint64
    // so the test itself cannot overflow.
    if (dataStart + stride * h > qint64(UINT32_MAX))
        throw Error(
            "Cannot write " + name + ": " +
            QString("the picture of %1 x %2 pixels is too large for a bitmap file.").arg(w).arg(h));

    QByteArray head;
    head.append("BM", 2);
    field<quint32>(head, static_cast<quint32>(dataStart + stride * h));
    field<quint32>(head, 0); // reserved
    field<quint32>(head, static_cast<quint32>(dataStart));
    field<quint32>(head, kInfoHeaderSize);
    field<qint32>(head, static_cast<qint32>(w));
    field<qint32>(head, static_cast<qint32>(h)); // positive: bottom row first
    field<quint16>(head, 1);                     // planes
    field<quint16>(head, static_cast<quint16>(bits));
    field<quint32>(head, 0); // no compression
    field<quint32>(head, static_cast<quint32>(stride * h));
    field<qint32>(head, 0); // no resolution
    field<qint32>(head, 0);
    field<quint32>(head, eightBit ? 256 : 0); // colours used
    field<quint32>(head, 0);                  // all of them important
    for (int i = 0; eightBit && i < 256; ++i) {
        const QRgb c = paletteEntry(bitmap, i);
        head.append(static_cast<char>(qBlue(c)));
        head.append(static_cast<char>(qGreen(c)));
        head.append(static_cast<char>(qRed(c)));
        head.append('\0');
    }
    put(stream, head.constData(), head.size(), name);

    // Zeroed once; each row overwrites only its first w or 3 * w bytes, so the padding stays zero
    // in every row.
    QByteArray row(static_cast<qsizetype>(stride), '\0');
    for (qint64 y = h - 1; y >= 0; --y) {
        const uchar* line = bitmap.constScanLine(static_cast<int>(y));
        if (eightBit) {
            std::copy(line, line + w, row.begin());
        } else {
            for (qint64 x = 0; x < w; ++x) { // red, green, blue becomes blue, green, red
                row[3 * x] = static_cast<char>(line[3 * x + 2]);
                row[3 * x + 1] = static_cast<char>(line[3 * x + 1]);
                row[3 * x + 2] = static_cast<char>(line[3 * x]);
            }
        }
        put(stream, row.constData(), row.size(), name);
    }
}

} // namespace

// Same arithmetic as writeBmp, so the answer matches for a picture of that width, height and
// depth; an 8-bit picture 5 pixels wide has an 8-byte stride and its data from byte 1078.
QString bmpSizeProblem(qint64 width, qint64 height, bool eightBit) {
    const qint64 stride = (width * (eightBit ? 8 : 24) + 31) / 32 * 4;
    const qint64 dataStart = kFileHeaderSize + kInfoHeaderSize + (eightBit ? 256 * 4 : 0);
    if (dataStart + stride * height > qint64(UINT32_MAX))
        return QString("the picture of %1 x %2 pixels is too large for a bitmap file.")
            .arg(width)
            .arg(height);
    return {};
}

void BitmapToBmpFile(const QString& fileName, const QImage& bitmap) {
    writeFileAtomically(fileName, [&](QIODevice& device) { writeBmp(device, bitmap, fileName); });
}

} // namespace corvidane
