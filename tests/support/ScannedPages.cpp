#include "support/ScannedPages.h"

#include "platform/JpegCodec.h"
#include "platform/JpegImage.h"
#include "support/PictureFixtures.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>

#include <algorithm>

namespace corvidane::test {
namespace {

QImage pagePicture(Scanned kind, QSize size) {
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    const int line = std::max(4, size.height() / 24);
    switch (kind) {
    case Scanned::Text:
        // Words as black bars of ragged lengths, a line gap between lines.
        for (int y = line; y + line < size.height(); y += 2 * line)
            for (int x = line, word = y; x + line < size.width(); x += (word % 5 + 2) * line / 2) {
                const int width = (word++ % 4 + 1) * line / 2;
                painter.fillRect(x, y, std::min(width, size.width() - line - x), line * 2 / 3,
                                 Qt::black);
            }
        break;
    case Scanned::Grey:
        for (int x = 0; x < size.width(); ++x) {
            const int level = 30 + 200 * x / std::max(1, size.width() - 1);
            painter.setPen(QColor(level, level, level));
            painter.drawLine(x, 0, x, size.height() - 1);
        }
        break;
    case Scanned::Colour: {
        const QColor colours[] = {Qt::red, Qt::blue, Qt::darkGreen, Qt::yellow};
        const int halfWidth = size.width() / 2;
        const int halfHeight = size.height() / 2;
        for (int i = 0; i < 4; ++i)
            painter.fillRect((i % 2) * halfWidth, (i / 2) * halfHeight, halfWidth, halfHeight,
                             colours[i]);
        break;
    }
    }
    return picture;
}

} // namespace

QByteArray scannedPage(Scanned kind, QSize size, int dpi) {
    return withJpegDensity(encodeJpeg(pagePicture(kind, size)), densityInInches(dpi, dpi));
}

QImage decodedGroup4(const QByteArray& data, QSize size) {
    // A little-endian TIFF of one strip: the header, the data, then one IFD.
    // PhotometricInterpretation 0 (WhiteIsZero) is Group 4's own sense.
    const quint32 ifdOffset = 8 + quint32(data.size());
    QByteArray tiff = "II" + littleEndian<quint16>(42) + littleEndian<quint32>(ifdOffset) + data;
    const auto entry = [](quint16 tag, quint16 type, quint32 value) {
        return littleEndian(tag) + littleEndian(type) + littleEndian<quint32>(1) +
               (type == 3 ? littleEndian<quint16>(quint16(value)) + littleEndian<quint16>(0)
                          : littleEndian(value));
    };
    const quint16 shortType = 3;
    const quint16 longType = 4;
    tiff += littleEndian<quint16>(8);
    tiff += entry(256, longType, quint32(size.width()));  // ImageWidth
    tiff += entry(257, longType, quint32(size.height())); // ImageLength
    tiff += entry(258, shortType, 1);                     // BitsPerSample
    tiff += entry(259, shortType, 4);                     // Compression: Group 4
    tiff += entry(262, shortType, 0);                     // WhiteIsZero
    tiff += entry(273, longType, 8);                      // StripOffsets
    tiff += entry(278, longType, quint32(size.height())); // RowsPerStrip
    tiff += entry(279, longType, quint32(data.size()));   // StripByteCounts
    tiff += littleEndian<quint32>(0);
    QBuffer buffer(&tiff);
    QImageReader reader(&buffer, "tiff");
    return reader.read().convertToFormat(QImage::Format_Grayscale8);
}

} // namespace corvidane::test
