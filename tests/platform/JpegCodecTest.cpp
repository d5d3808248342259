/*
 * Tests the JPEG codec functions and the atomic file writer. The encodeJpeg and decodeJpeg tests
 * cover round trips and the scaled and grey decodes. Unreadable, damaged or oversized data must be
 * refused with an Error whose text names the source. The four decoders sit in kDecoders, so
 * expectRefusedByEveryDecoder holds each of them to the same refusal. decodeJpegForView is checked
 * apart from them because it still returns a picture from damaged data. The writeFileAtomically
 * tests check that the target is either wholly replaced or left as it was, with no temporary file
 * beside it.
 */
#include "platform/JpegCodec.h"
#include "platform/Error.h"
#include "platform/SafeFile.h"
#include "support/JpegFixtures.h"
#include "support/TestHome.h"

#include <QBuffer>
#include <QDir>
#include <QImageWriter>
#include <gtest/gtest.h>

#include <functional>

using namespace corvidane;
using namespace corvidane::test;

namespace {

// Largest difference of any channel between two images of the same size.
int maxDifference(const QImage& a, const QImage& b) {
    // Starts at zero, so two empty images give 0. Only red, green and blue are compared and alpha
    // is ignored. The loops run over a's size, so b must be at least as large as a.
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q))});
        }
    return worst;
}

} // namespace

TEST(JpegCodec, RoundTripsOddSizesCloseToTheOriginal) {
    for (QSize size : {QSize(35, 39), QSize(39, 41), QSize(1, 1), QSize(17, 3)}) {
        const QImage original = testPicture(size, 3);
        const QImage decoded = decodeJpeg(encodeJpeg(original, 100));
        ASSERT_EQ(decoded.size(), size);
        EXPECT_EQ(decoded.format(), QImage::Format_RGB32);
        // Even at quality 100 the coding is lossy, so up to 64 per channel is allowed instead of
        // an exact match. None of these sizes is a multiple of JPEG's 8-pixel block, and 1x1 and
        // 17x3 are smaller than one block.
        EXPECT_LE(maxDifference(original, decoded), 64) << size.width() << "x" << size.height();
    }
}

TEST(JpegCodec, EncodesBaselineThreeComponentAtTheGivenQuality) {
    const QImage picture = testPicture({64, 64}, 1);
    const QByteArray high = encodeJpeg(picture, 100), low = encodeJpeg(picture, 10);
    // Lower quality quantises more coarsely, so the same picture takes fewer bytes.
    EXPECT_GT(high.size(), low.size());
    // SOF0 (baseline) with three components.
    const qsizetype sof = high.indexOf(QByteArray("\xFF\xC0", 2));
    ASSERT_GT(sof, 0);
    EXPECT_EQ(static_cast<unsigned char>(high.at(sof + 9)), 3);
}

TEST(JpegCodec, ScaledDecodeUsesTheSmallestScaleCoveringTheBox) {
    struct Row {
        QSize picture;
        QSize expected;
    };
    // The box is 200 pixels: the longest side must stay at least 200, and sides round up. So
    // 2550x3300 at 1/8 gives 318.75→319 and 412.5→413, while 500x300 keeps 1/2 because 1/4 would
    // leave a longest side of 125.
    const Row rows[] = {
        {{2550, 3300}, {319, 413}}, // 1/8
        {{1000, 800}, {250, 200}},  // 1/4
        {{500, 300}, {250, 150}},   // 1/2
        {{300, 300}, {300, 300}},   // a half would be smaller than the box
        {{120, 80}, {120, 80}},     // already small
    };
    for (const Row& row : rows) {
        const QImage image = decodeJpegScaled(testJpeg(row.picture, 2, 80), 200);
        EXPECT_EQ(image.size(), row.expected) << row.picture.width() << "x" << row.picture.height();
    }
}

TEST(JpegCodec, DecodesGreyJpegsAsColourImages) {
    // A one-component greyscale JPEG written by Qt's own writer. Decoding it must still give three
    // equal channels, within 2 of the grey value.
    QImage grey(20, 10, QImage::Format_Grayscale8);
    grey.fill(128);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(QImageWriter(&buffer, "jpeg").write(grey));
    const QImage decoded = decodeJpeg(buffer.data());
    ASSERT_EQ(decoded.size(), QSize(20, 10));
    EXPECT_NEAR(qRed(decoded.pixel(5, 5)), 128, 2);
    EXPECT_EQ(qRed(decoded.pixel(5, 5)), qBlue(decoded.pixel(5, 5)));
}

TEST(JpegCodec, UnreadableDataIsAnErrorNamingTheSource) {
    try {
        // The two-argument form takes the source path that the message must contain.
        decodeJpeg("not a picture at all", "/tmp/x/Page1.jpg");
        FAIL() << "expected an error";
    } catch (const Error& e) {
        EXPECT_TRUE(e.text().contains("/tmp/x/Page1.jpg")) << qPrintable(e.text());
    }
    // Only the first two bytes of a valid picture are kept and no source is given; this is still
    // refused with Error.
    EXPECT_THROW(decodeJpeg(testJpeg({40, 40}).left(2)), Error);
}

namespace {

// The decoders as the callers use them, each naming the data it is given.
struct Decoder {
    const char* name;
    std::function<QImage(const QByteArray&, const QString&)> decode;
};
// Each entry wraps one decoder behind a common signature that takes the source name last. "scaled"
// asks for a 40-pixel box, and "grey at 1/8" passes 8 as the third argument.
const Decoder kDecoders[] = {
    {"colour", [](const QByteArray& d, const QString& s) { return decodeJpeg(d, s); }},
    {"scaled", [](const QByteArray& d, const QString& s) { return decodeJpegScaled(d, 40, s); }},
    {"grey", [](const QByteArray& d, const QString& s) { return decodeJpegGrey(d, s); }},
    {"grey at 1/8", [](const QByteArray& d, const QString& s) { return decodeJpegGrey(d, s, 8); }},
};

// Expects every decoder to refuse `data` with a message naming the source
// and holding `says`.
void expectRefusedByEveryDecoder(const QByteArray& data, const char* says) {
    const QString source = "/tmp/x/Page2.jpg";
    for (const Decoder& decoder : kDecoders) {
        try {
            // A decoder that returns normally is recorded as a failure, but the loop goes on, so
            // one run reports every decoder that accepted the data.
            decoder.decode(data, source);
            ADD_FAILURE() << decoder.name << " decoded it";
        } catch (const Error& e) {
            EXPECT_TRUE(e.text().contains(source)) << decoder.name << ": " << qPrintable(e.text());
            EXPECT_TRUE(e.text().contains(says)) << decoder.name << ": " << qPrintable(e.text());
        }
    }
}

} // namespace

// The decoder warns and fills in grey where data are missing or damaged:
// every decode refuses such data instead of handing back the grey picture.
TEST(JpegCodec, EveryDecodeRefusesDataCutShortOrDamaged) {
    // Both undamaged pictures must first decode in every form, so a refusal below comes from the
    // damage and not from the fixture.
    const QByteArray baseline = testJpeg({320, 240}, 4);
    const QByteArray progressive = patternJpeg({320, 240}, {.progressive = true});
    for (const QByteArray& whole : {baseline, progressive})
        for (const Decoder& decoder : kDecoders)
            EXPECT_FALSE(decoder.decode(whole, "whole").isNull()) << decoder.name;

    QByteArray endAmidData = baseline;
    // Writes an end-of-image marker over two bytes in the middle of the data. The scan then ends
    // early while the length of the data stays the same.
    endAmidData.replace(baseline.size() / 2, 2, QByteArray("\xFF\xD9", 2));
    const struct {
        const char* name;
        QByteArray data;
        const char* says;
    } cases[] = {
        {"cut in half", baseline.left(baseline.size() / 2), "Premature end"},
        {"without its end marker", baseline.left(baseline.size() - 2), "Premature end"},
        {"an end marker amid the picture data", endAmidData, "Corrupt JPEG data"},
        {"progressive, cut in half", progressive.left(progressive.size() / 2), "Premature end"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectRefusedByEveryDecoder(c.data, c.says);
        // What only shows a page shows what the data hold.
        EXPECT_EQ(decodeJpegForView(c.data, 0).size(), QSize(320, 240));
    }
}

// A few hundred bytes can claim gigabytes of pixels: the claim is refused
// from the header, by the reduced decodes too.
TEST(JpegCodec, APictureLargerThanAnyMayBeIsRefusedFromItsHeader) {
    // readJpegSize reports the size the header claims without refusing it, so the size limit is
    // applied only by the decoders.
    const QByteArray huge = jpegClaiming({20000, 20000});
    EXPECT_EQ(readJpegSize(huge), QSize(20000, 20000));
    expectRefusedByEveryDecoder(huge, "20000 x 20000 pixels, more than a picture may have");
    // 40000 x 16 is only 640000 pixels, so this refusal comes from the limit on a single side, not
    // from the total.
    expectRefusedByEveryDecoder(jpegClaiming({40000, 16}), "32767 on a side");
    // A size claim beyond the limit makes even decodeJpegForView throw, although it tolerates
    // damaged data.
    EXPECT_THROW(decodeJpegForView(huge, 100), Error);
}

TEST(JpegCodec, CmykPicturesDecodeInColourAndInGrey) {
    // Adobe's files store the inks inverted: this is magenta ink alone.
    const QRgb magenta = qRgb(255, 0, 255);
    // The arguments are the size, 4 components, an Adobe marker and the flat sample values.
    const QByteArray cmyk = flatJpeg({40, 24}, 4, true, {255, 0, 255, 255});
    const QImage colour = decodeJpeg(cmyk);
    ASSERT_EQ(colour.size(), QSize(40, 24));
    const QRgb got = colour.pixel(20, 12);
    EXPECT_NEAR(qRed(got), qRed(magenta), 3);
    EXPECT_NEAR(qGreen(got), qGreen(magenta), 3);
    EXPECT_NEAR(qBlue(got), qBlue(magenta), 3);

    const QImage grey = decodeJpegGrey(cmyk);
    ASSERT_EQ(grey.format(), QImage::Format_Indexed8);
    // The grey decode returns an 8-bit indexed image whose index is close to qGray of the expected
    // colour.
    EXPECT_NEAR(grey.pixelIndex(20, 12), qGray(magenta), 3);
    // 40x24 reduced to 1/8 is 5x3.
    EXPECT_EQ(decodeJpegGrey(cmyk, {}, 8).size(), QSize(5, 3));
    // A 10-pixel box takes 40x24 down to 1/4, giving 10x6: the longest side exactly meets the box.
    EXPECT_EQ(decodeJpegScaled(cmyk, 10).size(), QSize(10, 6));
}

TEST(SafeFile, ReplacesWholeOrLeavesTheOldFile) {
    TestHome home;
    const QString target = home.file("out.bin");
    writeFileAtomically(target, QByteArray("old contents"));
    EXPECT_EQ(readBytes(target), "old contents");

    // In the callback form the writer hands over the device. An exception thrown part way through
    // passes out of writeFileAtomically and leaves the target untouched.
    EXPECT_THROW(writeFileAtomically(target,
                                     [](QIODevice& d) {
                                         d.write("half of the new");
                                         throw Error("disk full");
                                     }),
                 Error);
    EXPECT_EQ(readBytes(target), "old contents");
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(home.path()).entryList(QDir::Files), QStringList{"out.bin"});

    writeFileAtomically(target, QByteArray("new"));
    EXPECT_EQ(readBytes(target), "new");
}

TEST(SafeFile, ReportsAFolderThatCannotBeWritten) {
    TestHome home;
    try {
        // The missing parent folders are not created, so the write fails with the "Cannot create
        // file" message.
        writeFileAtomically(home.file("missing/folder/out.bin"), QByteArray("x"));
        FAIL() << "expected an error";
    } catch (const Error& e) {
        EXPECT_TRUE(e.text().startsWith("Cannot create file ")) << qPrintable(e.text());
    }
}
