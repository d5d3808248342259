/*
 * Checks that PictureReader turns files of many formats into a QImage, choosing the decoder from
 * the content rather than the file name, and that decodePsd reads Photoshop modes built byte by
 * byte here. Each test writes a fixture into a QTemporaryDir, reads it back and compares the
 * pixels with the four-coloured 36 x 40 picture from quarterPicture or quarterColour. The refusal
 * tests expect an Error whose text names the file and gives a reason. The pixel-limit test changes
 * process-wide state through setPicturePixelLimit and restores kMaxPicturePixels before it ends,
 * so later tests see the default limit.
 */
#include "platform/PictureReader.h"
#include "platform/Error.h"
#include "platform/PsdPicture.h"
#include "support/JpegFixtures.h"
#include "support/NamedCases.h"
#include "support/PictureFixtures.h"
#include "support/TestHome.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <sys/stat.h>

using namespace corvidane;
using namespace corvidane::test;

namespace corvidane::test {
namespace {

// One row per format. The name becomes part of the test's name, so it holds only letters, digits
// and underscores.
struct FormatCase {
    const char* name;
    const char* kind;     // writePictureFixture's kind
    const char* fileName; // the extension is not what picks the reader
    int tolerance;        // largest channel difference from the picture
};
using test::PrintTo;

// Empty fixture: every check lives in the one parameterised test below, which runs once for each
// row of kFormats.
class ReadsEveryFormat : public ::testing::TestWithParam<FormatCase> {};

// Formats whose pixels come back as the picture was.
const FormatCase kFormats[] = {
    {"png", "png", "picture.png", 0},
    {"gif", "gif", "picture.gif", 0},
    {"bmp", "bmp", "picture.bmp", 0},
    {"dib_with_header", "bmp", "picture.dib", 0},
    {"dib_without_header", "dib", "picture.dib", 0},
    {"ico", "ico", "picture.ico", 0},
    {"tiff", "tif", "picture.TIF", 0},
    {"jpeg", "jpg", "picture.jpg", 24},
    {"psd_rle", "psd", "picture.psd", 0},
    {"psd_raw", "psd-raw", "picture.psd", 0},
    {"psd_16_bit", "psd16", "picture.psd", 0},
    {"psd_cmyk", "psd-cmyk", "picture.psd", 1},
    {"psd_palette", "psd-palette", "picture.psd", 0},
    {"pdd", "psd", "picture.pdd", 0},
    {"pcx", "pcx", "picture.pcx", 0},
    {"pcc", "pcx", "picture.pcc", 0},
    {"scr", "pcx", "picture.scr", 0},
    {"pcx_named_png", "pcx", "really-a-pcx.png", 0},
    {"psd_named_tif", "psd", "really-a-psd.tif", 0},
};

// The file name only sets the extension the fixture gets. Rows such as pcx_named_png write one
// format under another format's extension, so a pass there shows the decoder was chosen by
// content.
TEST_P(ReadsEveryFormat, ByContentWithThePixelsOfThePicture) {
    const FormatCase& c = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath(c.fileName);
    writePictureFixture(c.kind, path);
    const QImage image = PictureReader(path);
    // The size is asserted first, so the pixel comparison never runs against an image of another
    // shape.
    ASSERT_EQ(image.size(), QSize(36, 40));
    // Icons keep their alpha channel, opaque here.
    EXPECT_EQ(image.format(), std::string(c.kind) == "ico" ? QImage::Format_ARGB32_Premultiplied
                                                           : QImage::Format_RGB32);
    // jpeg, being lossy, may differ by up to 24 in any channel and psd_cmyk by 1; every other row
    // must match exactly.
    EXPECT_LE(largestDifference(image, quarterPicture()), c.tolerance);
}

// The generator names each instance after its row, giving names such as
// PictureReader/ReadsEveryFormat.ByContentWithThePixelsOfThePicture/psd_rle.
INSTANTIATE_TEST_SUITE_P(PictureReader, ReadsEveryFormat, ::testing::ValuesIn(kFormats),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST(PictureReader, GreyPhotoshopPicturesKeepTheirLightness) {
    QTemporaryDir dir;
    const QString path = dir.filePath("grey.psd");
    writePictureFixture("psd-grey16", path);
    const QImage image = PictureReader(path);
    ASSERT_EQ(image.size(), QSize(36, 40));
    // Every quarter is one flat grey, lime the lightest and blue the darkest.
    const auto grey = [&](int x, int y) {
        // The lambda checks that the pixel is neutral, with red, green and blue equal, and returns
        // that single level, so the comparisons below compare lightness only.
        const QRgb p = image.pixel(x, y);
        EXPECT_EQ(qRed(p), qGreen(p));
        EXPECT_EQ(qGreen(p), qBlue(p));
        return qRed(p);
    };
    // (0,0) and (17,19) are opposite corners of the top-left quarter, which spans x 0..17 and y
    // 0..19, so equal levels show that quarter is flat.
    EXPECT_EQ(grey(0, 0), grey(17, 19));
    // The top-right quarter must be lighter than the top-left one, and the top-left lighter than
    // the bottom-left.
    EXPECT_GT(grey(20, 5), grey(5, 5));
    EXPECT_GT(grey(5, 5), grey(5, 25));
}

TEST(PictureReader, FaxPagesBothRawAndAsTiff) {
    QTemporaryDir dir;
    // Both the raw fax stream and the fax-in-TIFF fixture are named .fax, so the reader must tell
    // them apart by content.
    for (const char* kind : {"fax", "fax-tiff"}) {
        SCOPED_TRACE(kind);
        const QString path = dir.filePath(QString("page-%1.fax").arg(kind));
        writePictureFixture(kind, path);
        const QImage image = PictureReader(path);
        // A fax page may come back larger than the picture, so only a lower bound is asserted, and
        // only the top-left 36 x 40 is checked, pixel by pixel.
        ASSERT_GE(image.width(), 36);
        ASSERT_GE(image.height(), 40);
        // Red and blue are dark, lime and yellow light.
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 36; ++x)
                ASSERT_EQ(image.pixel(x, y), x < 18 ? qRgb(0, 0, 0) : qRgb(255, 255, 255))
                    << x << "," << y;
    }
}

TEST(PictureReader, PhotoCdPictures) {
    QTemporaryDir dir;
    const QString path = dir.filePath("picture.pcd");
    writePictureFixture("pcd", path);
    const QImage image = PictureReader(path);
    // The Photo CD fixture decodes to 768 x 512 whatever picture went in, so the result is scaled
    // back to 36 x 40 before comparing.
    ASSERT_EQ(image.size(), QSize(768, 512));
    // Photo CD keeps luma and chroma apart at lower resolution: check the
    // middle of each quarter.
    const QImage small = image.scaled(36, 40);
    // Each point sits near the middle of one 18 x 20 quarter, for example (27, 30) in the
    // bottom-right one, away from the edges where lower-resolution chroma spreads across. The
    // 40-per-channel margin absorbs the rest.
    for (const QPoint p : {QPoint(8, 9), QPoint(27, 9), QPoint(8, 30), QPoint(27, 30)}) {
        const QRgb got = small.pixel(p), want = quarterColour(p.x(), p.y());
        EXPECT_NEAR(qRed(got), qRed(want), 40) << p.x() << "," << p.y();
        EXPECT_NEAR(qGreen(got), qGreen(want), 40) << p.x() << "," << p.y();
        EXPECT_NEAR(qBlue(got), qBlue(want), 40) << p.x() << "," << p.y();
    }
}

TEST(PictureReader, TransparencyIsKept) {
    QTemporaryDir dir;
    QImage picture(10, 10, QImage::Format_ARGB32);
    // Every pixel but one is fully transparent. The single opaque red pixel must come back
    // unchanged, because premultiplying by an alpha of 255 alters nothing.
    picture.fill(QColor(0, 0, 255, 0));
    picture.setPixel(3, 4, qRgba(255, 0, 0, 255));
    const QString path = dir.filePath("clear.png");
    ASSERT_TRUE(picture.save(path));
    const QImage image = PictureReader(path);
    EXPECT_EQ(image.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    EXPECT_EQ(image.pixel(3, 4), qRgba(255, 0, 0, 255));
}

TEST(PictureReader, ALowerPixelLimitRefusesLargerPicturesOfEveryReader) {
    QTemporaryDir dir;
    // The limit is 1439 pixels, one fewer than the 36 x 40 = 1440 of each fixture, so every reader
    // tried here must refuse.
    setPicturePixelLimit(36 * 40 - 1);
    for (const char* kind : {"png", "jpg", "psd", "pcx"}) {
        // The names have no extension, so each file reaches its decoder by content alone.
        const QString path = dir.filePath(QString("picture-%1").arg(kind));
        writePictureFixture(kind, path);
        try {
            PictureReader(path);
            ADD_FAILURE() << kind << " was read";
        } catch (const Error& e) {
            EXPECT_TRUE(e.text().contains(path)) << qPrintable(e.text());
        }
    }
    // Restores the default limit. The pcx file, refused above, now reads, which shows the refusal
    // came from the limit and not from the file.
    setPicturePixelLimit(kMaxPicturePixels);
    EXPECT_EQ(PictureReader(dir.filePath("picture-pcx")).size(), QSize(36, 40));
}

// --- Photoshop files made here, for the modes no outside tool writes -------

// A raw (uncompressed) Photoshop file of one row per channel in `planes`.
QByteArray rawPsd(quint16 mode, quint16 depth, quint32 width, const QList<QByteArray>& planes) {
    // Header layout as built here: 6 bytes of signature and version word, 6 zero bytes, then the
    // channel count at offset 12, height at 14, width at 18, depth at 22 and mode at 24. The
    // damaged-file rows below patch these offsets.
    QByteArray psd = QByteArray("8BPS\0\1", 6) + QByteArray(6, '\0');
    // The channel count is the number of planes and the height is always 1, so each plane is
    // exactly one row.
    psd += bigEndian<quint16>(static_cast<quint16>(planes.size())) + bigEndian<quint32>(1) +
           bigEndian<quint32>(width) + bigEndian<quint16>(depth) + bigEndian<quint16>(mode);
    // Three zero-length sections follow, then a compression word of 0. That makes the header 40
    // bytes and leaves the planes to follow unpacked.
    psd += bigEndian<quint32>(0) + bigEndian<quint32>(0) + bigEndian<quint32>(0) +
           bigEndian<quint16>(0);
    for (const QByteArray& plane : planes)
        psd += plane;
    return psd;
}

TEST(PsdPicture, LabBitmapAndFloatModes) {
    // Lab: L 255 with neutral a, b is white; L 0 is black.
    QImage lab = decodePsd(
        rawPsd(9, 8, 2,
               {QByteArray("\xFF\x00", 2), QByteArray("\x80\x80", 2), QByteArray("\x80\x80", 2)}));
    EXPECT_EQ(lab.pixel(0, 0), qRgb(255, 255, 255));
    EXPECT_EQ(lab.pixel(1, 0), qRgb(0, 0, 0));
    // Bitmap: a set bit is black; 10 pixels in two bytes.
    const QImage bits = decodePsd(rawPsd(0, 1, 10, {QByteArray("\xA0\x40", 2)}));
    ASSERT_EQ(bits.size(), QSize(10, 1));
    const QList<int> black{0, 2, 9};
    for (int x = 0; x < 10; ++x)
        EXPECT_EQ(bits.pixel(x, 0), black.contains(x) ? qRgb(0, 0, 0) : qRgb(255, 255, 255)) << x;
    // 32-bit grey: linear 0, 1 and beyond 1.
    QByteArray floats;
    for (const float f : {0.0f, 1.0f, 7.5f}) {
        quint32 raw = 0;
        // Copies the float's bits into an integer so they can be written big-endian like the rest
        // of the file.
        std::memcpy(&raw, &f, sizeof raw);
        floats += bigEndian<quint32>(raw);
    }
    const QImage grey = decodePsd(rawPsd(1, 32, 3, {floats}));
    EXPECT_EQ(grey.pixel(0, 0), qRgb(0, 0, 0));
    EXPECT_EQ(grey.pixel(1, 0), qRgb(255, 255, 255));
    // 7.5 lies beyond 1 and must still come out white rather than wrap around or fail.
    EXPECT_EQ(grey.pixel(2, 0), qRgb(255, 255, 255));
}

TEST(PsdPicture, DamagedFilesAreRefusedWithTheirReason) {
    struct Row {
        const char* name;
        QByteArray bytes;
        const char* reason;
    };
    // Three 2-byte planes follow the 40-byte header, making 46 bytes; most rows below damage this
    // base in exactly one place.
    const QByteArray rgb = rawPsd(3, 8, 2, {"ab", "cd", "ef"});
    QByteArray rle = rawPsd(1, 8, 4, {QByteArray()});
    // Drops the trailing compression word 0 so the word 1 written next takes its place. It is
    // followed by the single row's byte count of 2 and those two bytes.
    rle.chop(2);
    rle += bigEndian<quint16>(1) + bigEndian<quint16>(2) +
           QByteArray("\x03\x01", 2); // a run of 4 promised, 2 bytes given
    // Each row changes one thing. left(20) ends inside the width field at bytes 18..21, while the
    // replace calls overwrite the version at 4, the channel count at 12, the width at 18, the
    // depth at 22 and the mode at 24.
    const Row rows[] = {
        {"cut in the pixels", rgb.left(rgb.size() - 1), "truncated"},
        {"cut in the header", rgb.left(20), "truncated"},
        {"version 3", QByteArray(rgb).replace(4, 2, bigEndian<quint16>(3)), "version"},
        {"no channels", QByteArray(rgb).replace(12, 2, bigEndian<quint16>(0)), "channels"},
        {"two of three channels", QByteArray(rgb).replace(12, 2, bigEndian<quint16>(2)), "lacks"},
        {"depth 7", QByteArray(rgb).replace(22, 2, bigEndian<quint16>(7)), "bits"},
        {"mode 5", QByteArray(rgb).replace(24, 2, bigEndian<quint16>(5)), "mode"},
        {"run past its row", rle, "damaged"},
        {"width 0", QByteArray(rgb).replace(18, 4, bigEndian<quint32>(0)), "no pixels"},
        {"40000 wide", QByteArray(rgb).replace(18, 4, bigEndian<quint32>(40000)), "more than"},
    };
    // A decode that returns is a failure; a refusal must carry the row's reason somewhere in its
    // text.
    for (const Row& r : rows) {
        try {
            decodePsd(r.bytes);
            ADD_FAILURE() << r.name << " was read";
        } catch (const Error& e) {
            EXPECT_TRUE(e.text().contains(r.reason)) << r.name << ": " << qPrintable(e.text());
        }
    }
}

// --- hostile files ------------------------------------------------------------

struct HostileCase {
    const char* name;
    const char* fileName;
    // Creates whatever is to sit at the path; the missing case leaves nothing there.
    std::function<void(const QString& path)> make;
    const char* message; // part of the error text
};

void writeFile(const QString& path, const QByteArray& bytes) {
    writeBytes(path, bytes);
}

// Writes the whole fixture to a scratch path, reads it back and removes the scratch file, so only
// the cut copy stays in the folder. Two thirds are kept, for example 900 of 1350 bytes.
QByteArray truncatedFixture(const char* kind, const QString& scratch) {
    writePictureFixture(kind, scratch);
    const QByteArray whole = readBytes(scratch);
    QFile::remove(scratch);
    return whole.left(whole.size() * 2 / 3);
}

// The fixture of `kind`, its last third cut off.
HostileCase truncatedCase(const char* name, const char* fileName, const char* kind,
                          const char* message) {
    // Every caller passes a string literal, so capturing the pointer by value keeps it valid when
    // the case runs later.
    return {name, fileName,
            [kind](const QString& p) { writeFile(p, truncatedFixture(kind, p + ".whole")); },
            message};
}

// Each message is a fragment expected in the error text beside the path. The huge cases claim
// sizes past the pixel limit while holding little data, and the truncated cases keep two thirds of
// a real fixture.
std::vector<HostileCase> hostileCases() {
    return {
        {"empty", "x.png", [](const QString& p) { writeFile(p, {}); }, "the file is empty"},
        {"folder", "x.png", [](const QString& p) { QDir().mkdir(p); }, "It is a folder"},
        {"fifo", "x.png",
         [](const QString& p) { ASSERT_EQ(::mkfifo(QFile::encodeName(p).constData(), 0600), 0); },
         "not a regular file"},
        {"device", "x.png", [](const QString& p) { ASSERT_TRUE(QFile::link("/dev/zero", p)); },
         "not a regular file"},
        {"missing", "x.png", [](const QString&) {}, "Cannot open file"},
        {"garbage", "x.png", [](const QString& p) { writeFile(p, QByteArray(4000, '\x37')); },
         "format"},
        {"paint_shop_pro", "x.psp", [](const QString& p) { writeFile(p, paintShopProPicture()); },
         "Paint Shop Pro"},
        {"huge_png", "x.png", [](const QString& p) { writeFile(p, pngClaiming(100000, 100000)); },
         "100000 x 100000"},
        {"huge_tiff", "x.tif", [](const QString& p) { writeFile(p, tiffClaiming(100000, 100000)); },
         "100000 x 100000"},
        {"huge_psb", "x.psd", [](const QString& p) { writeFile(p, psbClaiming(100000, 100000)); },
         "100000 x 100000"},
        {"huge_pcx", "x.pcx", [](const QString& p) { writeFile(p, pcxClaiming(65535, 65535)); },
         "Unable to read picture"},
        truncatedCase("truncated_png", "x.png", "png", "Unable to read picture"),
        // Qt's readers of these paint the missing part black without a word.
        truncatedCase("truncated_gif", "x.gif", "gif", "truncated"),
        truncatedCase("truncated_bmp", "x.bmp", "bmp", "truncated"),
        truncatedCase("truncated_rle_bmp", "x.bmp", "bmp-rle", "truncated"),
        truncatedCase("truncated_dib", "x.dib", "dib", "truncated"),
        truncatedCase("truncated_jpeg", "x.jpg", "jpg", "Premature end"),
        {"huge_jpeg", "x.jpg",
         [](const QString& p) {
             writeFile(p, jpegClaiming({20000, 20000}));
         },
         "20000 x 20000"},
        truncatedCase("truncated_tiff", "x.tif", "tif", "Unable to read picture"),
        truncatedCase("truncated_psd", "x.psd", "psd-raw", "truncated"),
        truncatedCase("truncated_pcx", "x.pcx", "pcx", "Unable to read picture"),
        // Data without a known signature goes to the raw fax decoder only,
        // never to another of GraphicsMagick's decoders picked by content.
        {"other_format_named_fax", "x.fax",
         [](const QString& p) { ASSERT_TRUE(quarterPicture().save(p, "XPM")); },
         "Unable to read picture"},
        {"pcx_header_only", "x.pcx",
         [](const QString& p) { writeFile(p, truncatedFixture("pcx", p + ".whole").left(100)); },
         "format"},
    };
}

// Each case gets its own temporary folder, so a FIFO, folder or link made for one case never meets
// another.
TEST(PictureReader, HostileFilesGiveAClearErrorNamingTheFile) {
    for (const HostileCase& c : hostileCases()) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(c.fileName);
        // A failed ASSERT inside make returns only from that lambda, and the read below still runs
        // on whatever was left.
        c.make(path);
        try {
            PictureReader(path);
            ADD_FAILURE() << c.name << " was read";
        } catch (const Error& e) {
            // Both the path and the case's fragment must appear in the text.
            EXPECT_TRUE(e.text().contains(path)) << qPrintable(e.text());
            EXPECT_TRUE(e.text().contains(c.message)) << qPrintable(e.text());
        }
    }
}

} // namespace
} // namespace corvidane::test
