/*
 * Builds test pictures in two ways. The four-quarter reference picture is drawn in memory and
 * turned into files of many formats by running ImageMagick or GraphicsMagick on a PNG copy of it.
 * The ...Claiming functions assemble tiny files byte by byte, whose headers claim a given size
 * with little data behind them. PNG chunks get their checksum from a local table-driven CRC-32,
 * and bigEndian and littleEndian lay out the numeric fields. The two difference functions compare
 * decoded results with the reference channel by channel.
 */
#include "support/PictureFixtures.h"

#include "support/TestHome.h"

#include <QFile>
#include <QtEndian>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>

namespace corvidane::test {
namespace {

// This is the CRC-32 that PNG chunks carry. The 256-entry table is built once, on the first call,
// and the register starts at all ones and is inverted at the end, so empty input gives 0.
quint32 crc32Of(const QByteArray& bytes) {
    static const auto table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    quint32 c = 0xFFFFFFFFu;
    for (const char b : bytes)
        c = table[(c ^ static_cast<uchar>(b)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// A chunk is its data length, the four-byte type, the data, and a CRC over the type plus the data
// but not the length. An empty IEND chunk is therefore 12 bytes.
QByteArray pngChunk(const QByteArray& type, const QByteArray& data) {
    return bigEndian<quint32>(static_cast<quint32>(data.size())) + type + data +
           bigEndian<quint32>(crc32Of(type + data));
}

// A non-zero exit fails the test with the command line and both outputs. The assertion returns
// from this helper only, so the caller goes on afterwards.
void run(const QString& program, const QStringList& args) {
    QString out, err;
    const int code = runProgram(program, args, &out, &err);
    ASSERT_EQ(code, 0) << qPrintable(program + " " + args.join(' ') + "\n" + out + err);
}

} // namespace

// The split falls at x = 18 and y = 20, half of 36 and 40. So (17, 19) is red, (18, 19) lime, (17,
// 20) blue and (18, 20) yellow.
QRgb quarterColour(int x, int y) {
    if (y < 20)
        return x < 18 ? qRgb(255, 0, 0) : qRgb(0, 255, 0);
    return x < 18 ? qRgb(0, 0, 255) : qRgb(255, 255, 0);
}

QImage quarterPicture() {
    QImage image(36, 40, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, quarterColour(x, y));
    return image;
}

// Every kind but png is converted from a PNG written beside the target. The format:path argument
// sets the output format whatever the file's extension.
void writePictureFixture(const QString& kind, const QString& path) {
    const QString source = path + ".source.png";
    ASSERT_TRUE(quarterPicture().save(source, "PNG"));
    const auto convert = [&](QStringList options, const QString& format) {
        run("convert", QStringList{source} << options << format + ":" + path);
    };
    const auto gm = [&](QStringList options, const QString& format) {
        run("gm", QStringList{"convert", source} << options << format + ":" + path);
    };
    if (kind == "png")
        ASSERT_TRUE(quarterPicture().save(path, "PNG"));
    else if (kind == "gif")
        convert({}, "gif");
    else if (kind == "bmp")
        convert({"-type", "TrueColor"}, "bmp3");
    else if (kind == "bmp-rle")
        convert({"-type", "Palette", "-compress", "RLE"}, "bmp3");
    else if (kind == "dib") {
        // A DIB is the bitmap without its file header, so the first 14 bytes of the written BMP
        // are cut off and the rest is written back.
        convert({"-type", "TrueColor"}, "bmp3");
        writeBytes(path, readBytes(path).mid(14));
    } else if (kind == "ico")
        convert({}, "ico");
    else if (kind == "tif")
        convert({"-compress", "LZW"}, "tiff");
    else if (kind == "jpg")
        convert({"-quality", "95"}, "jpg");
    else if (kind == "psd")
        convert({"-type", "TrueColor"}, "psd");
    else if (kind == "psd-raw")
        convert({"-type", "TrueColor", "-compress", "None"}, "psd");
    else if (kind == "psd16")
        convert({"-type", "TrueColor", "-depth", "16"}, "psd");
    else if (kind == "psd-cmyk")
        convert({"-colorspace", "CMYK"}, "psd");
    else if (kind == "psd-grey16")
        convert({"-colorspace", "Gray", "-depth", "16"}, "psd");
    else if (kind == "psd-palette")
        convert({"-type", "Palette"}, "psd");
    else if (kind == "pcx")
        gm({}, "pcx");
    else if (kind == "pcd")
        gm({"-resize", "768x512!"}, "pcd");
    else if (kind == "fax")
        gm({"-threshold", "50%"}, "fax");
    else if (kind == "fax-tiff")
        convert({"-threshold", "50%", "-monochrome", "-compress", "Fax"}, "tiff");
    else
        FAIL() << "no fixture kind " << qPrintable(kind);
    QFile::remove(source);
}

// Each chunk carries a correct CRC, so a reader that checks CRCs still gets as far as the claimed
// size.
QByteArray pngClaiming(quint32 width, quint32 height) {
    const QByteArray header = bigEndian<quint32>(width) + bigEndian<quint32>(height) +
                              QByteArray("\x08\x02\x00\x00\x00", 5);
    // One tiny deflate stream as the data; the size alone must stop the read.
    const QByteArray data("\x78\x9c\x63\x00\x00\x00\x01\x00\x01", 9);
    return QByteArray("\x89PNG\r\n\x1A\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", data) +
           pngChunk("IEND", {});
}

QByteArray tiffClaiming(quint32 width, quint32 height) {
    struct Entry {
        quint16 tag, type;
        quint32 count, value;
    };
    // Each entry becomes a 12-byte directory record of two-byte tag and type and four-byte count
    // and value. Width and height come from the arguments.
    const Entry entries[] = {
        {256, 4, 1, width}, {257, 4, 1, height}, {258, 3, 1, 8},
        {259, 3, 1, 1},     {262, 3, 1, 1},      {273, 4, 1, 8},
        {277, 3, 1, 1},     {278, 4, 1, height}, {279, 4, 1, 0xFFFFFFFFu},
    };
    const quint16 count = static_cast<quint16>(std::size(entries));
    // Four header bytes, the four-byte offset 16, then eight zero bytes, so the directory, led by
    // its entry count, begins exactly at offset 16.
    QByteArray tiff = QByteArray("II*\0", 4) + littleEndian<quint32>(16) + QByteArray(8, '\0');
    tiff += littleEndian<quint16>(count);
    for (const Entry& e : entries) {
        tiff += littleEndian<quint16>(e.tag) + littleEndian<quint16>(e.type) +
                littleEndian<quint32>(e.count);
        // Type 3 values take two bytes and are padded with two zeros so every value field is four
        // bytes; other types fill all four.
        tiff += e.type == 3 ? littleEndian<quint16>(static_cast<quint16>(e.value)) +
                                  littleEndian<quint16>(0)
                            : littleEndian<quint32>(e.value);
    }
    // A zero next-directory offset ends the chain after this one directory, and 64 filler bytes
    // follow as picture data.
    tiff += littleEndian<quint32>(0);
    return tiff + QByteArray(64, '\x55');
}

QByteArray psbClaiming(quint32 width, quint32 height) {
    QByteArray psd = QByteArray("8BPS\0\2", 6) + QByteArray(6, '\0');
    // Height comes before width here, both four bytes big-endian, after a two-byte field and
    // before four more header bytes.
    psd += QByteArray("\0\3", 2) + bigEndian<quint32>(height) + bigEndian<quint32>(width) +
           QByteArray("\0\x08\0\3", 4);
    // Zero-length fields for the sections after the header, then 64 zero bytes of data.
    psd +=
        bigEndian<quint32>(0) + bigEndian<quint32>(0) + QByteArray(8, '\0') + QByteArray("\0\0", 2);
    return psd + QByteArray(64, '\0');
}

QByteArray pcxClaiming(quint16 width, quint16 height) {
    QByteArray pcx(128, '\0');
    pcx[0] = 0x0A;
    pcx[1] = 5;
    pcx[2] = 1;
    pcx[3] = 8;
    // The header stores width - 1 and height - 1, so a width of 100 is written as 99. A width of 0
    // wraps around to 65535.
    qToLittleEndian<quint16>(static_cast<quint16>(width - 1), pcx.data() + 8);
    qToLittleEndian<quint16>(static_cast<quint16>(height - 1), pcx.data() + 10);
    pcx[65] = 3;
    // An odd width is rounded up to even, so 101 is written as 102 while 100 stays 100.
    qToLittleEndian<quint16>(static_cast<quint16>(width + (width & 1)), pcx.data() + 66);
    pcx[68] = 1;
    // 256 bytes of one repeated value follow the 128-byte header as data.
    return pcx + QByteArray(256, '\xC1');
}

QByteArray paintShopProPicture() {
    // The signature text, a newline and one more byte, padded with zeros to a 32-byte field, then
    // four further bytes and 200 zeros.
    return QByteArray("Paint Shop Pro Image File\n\x1A\0\0\0\0\0", 32) + QByteArray("\0\5\0\0", 4) +
           QByteArray(200, '\0');
}

int largestDifference(const QImage& a, const QImage& b) {
    // Mismatched sizes give 256, one above the largest possible channel difference of 255, so any
    // tolerance check against it fails.
    if (a.size() != b.size())
        return 256;
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            // Alpha is left out; only red, green and blue count.
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q))});
        }
    return worst;
}

double meanDifference(const QImage& a, const QImage& b) {
    if (a.size() != b.size())
        return 256;
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                   std::abs(qBlue(p) - qBlue(q));
        }
    // The sum spans three channels per pixel, hence 3 × width × height. For example, a 2 x 1 image
    // with one channel off by 6 gives 6 / 6 = 1.0.
    return sum / (3.0 * a.width() * a.height());
}

} // namespace corvidane::test
