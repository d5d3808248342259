/*
 * Tests page export: the base name made from a chosen path, per-kind file names, byte-for-byte
 * file copies, JPEG-to-bitmap conversion, the bitmap writer's header and palette, and export of
 * whole projects and single pages into a TestHome folder. JPEG export copies the page file
 * unchanged, while TIFF and BMP output must read back as the decoded page. Failures throw Error,
 * and the tests check what files are left afterwards. A page whose frame header claims a size too
 * large for the format is refused with a message naming the size, and no target file remains.
 */
#include "OutputTestHelpers.h"

#include "output/BitmapFile.h"
#include "output/FmxUtils.h"
#include "output/PageExport.h"
#include "platform/Error.h"
#include "platform/JpegCodec.h"
#include "project/Workspace.h"

#include <QBuffer>
#include <QFile>
#include <gtest/gtest.h>

using namespace corvidane;
using namespace corvidane::test;

namespace {

// Only the last component loses its extension: "my.folder" keeps its dot, "scan.v2.tif" loses only
// ".tif", and a lone trailing dot is dropped too.
TEST(ExportBase, DropsTheExtensionOfTheLastPathComponentOnly) {
    const std::pair<const char*, const char*> cases[] = {
        {"/out/scan.pdf", "/out/scan"},
        {"/out/scan", "/out/scan"},
        {"/out/scan.jpg", "/out/scan"},
        {"/out/my.folder/scan", "/out/my.folder/scan"},
        {"/out/my.folder/scan.v2.tif", "/out/my.folder/scan.v2"},
        {"/out/scan.", "/out/scan"},
        {"scan.bmp", "scan"},
    };
    for (const auto& [chosen, base] : cases)
        EXPECT_EQ(ExportBase(chosen), base) << chosen;
    EXPECT_EQ(exportProjectFileName("/out/scan", 12, ExportKind::Tif), "/out/scan-Page12.tif");
    EXPECT_EQ(exportPageFileName("/out/scan", ExportKind::Bmp), "/out/scan.bmp");
    EXPECT_EQ(exportKindNamed("jpg"), ExportKind::Jpg);
    // The four-letter spelling gives no kind, while "jpg" does.
    EXPECT_EQ(exportKindNamed("tiff"), std::nullopt);
}

TEST(CopyFileTo, CopiesEverySizeByteForByte) {
    TestHome home;
    // Sizes sit around 8192: empty, one byte, one under, exactly, one over, and three times plus
    // five, so any chunking near that size is exercised.
    for (int size : {0, 1, 8191, 8192, 8193, 3 * 8192 + 5}) {
        QByteArray bytes(size, '\0');
        for (int i = 0; i < size; ++i)
            bytes[i] = static_cast<char>(i * 31 + size);
        writeBytes(home.file("source.bin"), bytes);
        CopyFileTo(home.file("source.bin"), home.file("copy.bin"));
        EXPECT_EQ(readBytes(home.file("copy.bin")), bytes) << size;
    }
}

TEST(CopyFileTo, ADestinationFolderReceivesTheCopyUnderTheSourceName) {
    TestHome home;
    writeBytes(home.file("page.jpg"), "bytes");
    QDir(home.path()).mkpath("into");
    CopyFileTo(home.file("page.jpg"), home.file("into"));
    EXPECT_EQ(readBytes(home.file("into/page.jpg")), "bytes");
    // A trailing slash names the same folder, and the second copy replaces page.jpg rather than
    // adding another file.
    CopyFileTo(home.file("page.jpg"), home.file("into") + "/");
    EXPECT_EQ(fileNames(home.file("into")), QStringList{"page.jpg"});
}

TEST(CopyFileTo, FailuresNameTheFileAndLeaveNothingBehind) {
    TestHome home;
    try {
        CopyFileTo(home.file("missing.jpg"), home.file("copy.jpg"));
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_TRUE(e.text().startsWith("Cannot open file " + home.file("missing.jpg")))
            << e.what();
    }
    writeBytes(home.file("page.jpg"), "bytes");
    try {
        CopyFileTo(home.file("page.jpg"), home.file("no/such/folder/copy.jpg"));
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_TRUE(
            e.text().startsWith("Cannot create file " + home.file("no/such/folder/copy.jpg")))
            << e.what();
    }
    // After both failures only page.jpg is left: no copy.jpg, and the missing folder was not
    // created.
    EXPECT_EQ(fileNames(home.path()), QStringList{"page.jpg"});
}

TEST(ConvertJPEG2BMP, ColourGivesTwentyFourBitsAndGreyAnEightBitGreyPalette) {
    TestHome home;
    writeBytes(home.file("colour.jpg"), testJpeg({35, 39}, 4));
    writeBytes(home.file("grey.jpg"), greyJpeg({35, 39}));

    const QImage colour = ConvertJPEG2BMP(home.file("colour.jpg"));
    EXPECT_EQ(colour.format(), QImage::Format_RGB888);
    EXPECT_EQ(colour.convertToFormat(QImage::Format_RGB32),
              decodeJpeg(readBytes(home.file("colour.jpg"))));

    const QImage grey = ConvertJPEG2BMP(home.file("grey.jpg"));
    EXPECT_EQ(grey.format(), QImage::Format_Indexed8);
    // Asserted so that color(i) below is never read past a shorter table.
    ASSERT_EQ(grey.colorCount(), 256);
    for (int i : {0, 77, 255})
        EXPECT_EQ(grey.color(i), qRgb(i, i, i));
    EXPECT_EQ(grey.convertToFormat(QImage::Format_RGB32),
              decodeJpeg(readBytes(home.file("grey.jpg"))));

    writeBytes(home.file("text.jpg"), "no picture");
    EXPECT_THROW(ConvertJPEG2BMP(home.file("text.jpg")), Error);
}

TEST(BitmapFile, ColourIsTwentyFourBitAndGreyIsAnEightBitPalette) {
    TestHome home;
    struct Case {
        const char* name;
        QImage image;
        int bits;
        qint64 dataStart;
    };
    QImage grey(5, 3, QImage::Format_Indexed8);
    QList<QRgb> greys;
    for (int i = 0; i < 256; ++i)
        greys << qRgb(i, i, i);
    grey.setColorTable(greys);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            grey.scanLine(y)[x] = static_cast<uchar>(40 * y + x);
    // 54 is a 14-byte file header plus a 40-byte info header; the grey case adds 256 palette
    // entries of 4 bytes, which is 1024.
    const Case cases[] = {
        {"colour 5 x 3", testPicture({5, 3}, 1).convertToFormat(QImage::Format_RGB888), 24, 54},
        {"grey 5 x 3", grey, 8, 54 + 1024},
    };
    for (const Case& c : cases) {
        const QString path = home.file("picture.bmp");
        BitmapToBmpFile(path, c.image);
        const QByteArray bmp = readBytes(path);
        // Rows are padded to 4 bytes: colour is 5*24 = 120 bits, (120+31)/32*4 = 16 bytes; grey is
        // 40 bits, (40+31)/32*4 = 8 bytes.
        const qint64 stride = (5 * c.bits + 31) / 32 * 4;
        EXPECT_EQ(bmp.left(2), "BM") << c.name;
        EXPECT_EQ(u32At(bmp, 2), bmp.size()) << c.name;
        EXPECT_EQ(u32At(bmp, 10), c.dataStart) << c.name;
        EXPECT_EQ(u16At(bmp, 28), c.bits) << c.name;
        // Colour gives 54 + 3*16 = 102 bytes; grey gives 1078 + 3*8 = 1102.
        EXPECT_EQ(bmp.size(), c.dataStart + 3 * stride) << c.name;
        const QImage back = readPicture(path, "bmp");
        EXPECT_EQ(back.convertToFormat(QImage::Format_RGB32),
                  c.image.convertToFormat(QImage::Format_RGB32))
            << c.name;
    }
    // The file now holds the grey case. Palette entry 200 sits at 54 + 4*200, and its
    // little-endian blue, green, red, zero bytes read as 0x00C8C8C8.
    EXPECT_EQ(u32At(readBytes(home.file("picture.bmp")), 54 + 4 * 200), 0x00C8C8C8u);
}

class ExportPages : public ::testing::Test {
protected:
    TestHome home;
    // Relies on home being declared first, since members are initialised in declaration order.
    QString out = home.file("out");
    void SetUp() override { QDir(home.path()).mkpath("out"); }
};

TEST_F(ExportPages, AsJpegCopiesEachPageUnderTheChosenNameWithoutItsExtension) {
    const QStringList pages = home.addPages(3);
    const QStringList written =
        exportProject(ExportKind::Jpg, ExportBase(out + "/letter.pdf"), pageCount());
    EXPECT_EQ(fileNames(out),
              (QStringList{"letter-Page1.jpg", "letter-Page2.jpg", "letter-Page3.jpg"}));
    ASSERT_EQ(written.size(), 3);
    for (int n = 0; n < 3; ++n)
        EXPECT_EQ(readBytes(written[n]), readBytes(pages[n])) << n;
}

TEST_F(ExportPages, AsTiffAndBmpEveryFileReadsBackAsTheDecodedPage) {
    home.addPages(2, 1, {35, 39});
    // A grey page of another size, so a single export holds both colour and grey pages.
    writeBytes(pageFile(3), greyJpeg({33, 17}));
    for (ExportKind kind : {ExportKind::Tif, ExportKind::Bmp}) {
        const QStringList written = exportProject(kind, out + "/scan", 3);
        ASSERT_EQ(written.size(), 3);
        for (int n = 1; n <= 3; ++n) {
            const QString file = written[n - 1];
            EXPECT_EQ(file, exportProjectFileName(out + "/scan", n, kind));
            if (kind == ExportKind::Tif) {
                QString err;
                // tiffinfo exiting with 0 has a separate tool confirm that the file is a readable
                // TIFF.
                EXPECT_EQ(runProgram("tiffinfo", {file}, nullptr, &err), 0) << qPrintable(err);
            }
            const QImage back = readPicture(file, kind == ExportKind::Tif ? "tiff" : "bmp");
            EXPECT_EQ(back.convertToFormat(QImage::Format_RGB32),
                      decodeJpeg(readBytes(pageFile(n))))
                << qPrintable(file);
        }
    }
    // Offset 28 of a bitmap holds the bits per pixel.
    EXPECT_EQ(u16At(readBytes(out + "/scan-Page3.bmp"), 28), 8);  // grey page: 8 bits
    EXPECT_EQ(u16At(readBytes(out + "/scan-Page1.bmp"), 28), 24); // colour page
    // The word at 8 + 2*255 is expected to be 255*256, which is grey level 255 as a 16-bit
    // colour-map value.
    EXPECT_EQ(u16At(readBytes(out + "/scan-Page3.tif"), 8 + 2 * 255), 255 * 256); // palette
}

TEST_F(ExportPages, ASelectedPageIsWrittenAsBaseWithTheKindsExtension) {
    const QStringList pages = home.addPages(2);
    // The returned path is the base with the kind's extension added.
    EXPECT_EQ(exportSelectedPage(ExportKind::Jpg, pages[1], out + "/one"), out + "/one.jpg");
    EXPECT_EQ(readBytes(out + "/one.jpg"), readBytes(pages[1]));
    // An existing file of that name is replaced.
    EXPECT_EQ(exportSelectedPage(ExportKind::Jpg, pages[0], out + "/one"), out + "/one.jpg");
    EXPECT_EQ(readBytes(out + "/one.jpg"), readBytes(pages[0]));
}

TEST_F(ExportPages, AnUnreadablePageEndsTheExportThereAndEarlierFilesStay) {
    home.addPages(3);
    writeBytes(pageFile(2), "not a JPEG");
    // Page 2 fails, so page 3 is never written, and page 1 is kept.
    EXPECT_THROW(exportProject(ExportKind::Tif, out + "/scan", 3), Error);
    EXPECT_EQ(fileNames(out), QStringList{"scan-Page1.tif"});
}

} // namespace

namespace {

// A small JPEG whose frame header claims `side` x `side` pixels.
QByteArray claimingSide(int side) {
    QByteArray jpeg = testJpeg({16, 16});
    // i points at the 0xFF of a marker, starting after the two start-of-image bytes. The bound
    // keeps every index up to i+8 inside the data.
    for (qsizetype i = 2; i + 9 < jpeg.size();) {
        const auto marker = static_cast<unsigned char>(jpeg[i + 1]);
        // Big-endian segment length, which counts its own two bytes but not the marker.
        const int length = (static_cast<unsigned char>(jpeg[i + 2]) << 8) |
                           static_cast<unsigned char>(jpeg[i + 3]);
        // Start-of-frame markers: after the length comes one precision byte, then height at i+5..6
        // and width at i+7..8, both big-endian. For example 60000 is 0xEA60, high byte 0xEA, low
        // byte 0x60.
        if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
            jpeg[i + 5] = jpeg[i + 7] = static_cast<char>(side >> 8);
            jpeg[i + 6] = jpeg[i + 8] = static_cast<char>(side & 0xFF);
            return jpeg;
        }
        // Skips the two marker bytes plus the segment they introduce.
        i += 2 + length;
    }
    // Empty when no frame header is found, which the test asserts against.
    return {};
}

// Regression: such a page was decoded (gigabytes, minutes) before the
// writer found the picture too large for the format.
TEST(ExportPagesTooLarge, APageTooLargeForTheFormatIsRefusedBeforeItIsDecoded) {
    TestHome home;
    const QByteArray huge = claimingSide(60000);
    ASSERT_FALSE(huge.isEmpty());
    writeBytes(pageFile(1), huge);
    for (ExportKind kind : {ExportKind::Tif, ExportKind::Bmp}) {
        const QString target = home.file("big." + exportKindText(kind));
        try {
            exportPicture(pageFile(1), target, kind);
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            // The message names the target, the source page and the claimed size for each kind.
            EXPECT_EQ(e.text(), "Cannot write " + target + " from " + pageFile(1) +
                                    ": the picture of 60000 x 60000 pixels is too large for a " +
                                    (kind == ExportKind::Tif ? "TIFF file." : "bitmap file."))
                << e.what();
        }
        // The refusal leaves no target file behind, not even an empty one.
        EXPECT_FALSE(QFileInfo::exists(target));
    }
}

} // namespace
