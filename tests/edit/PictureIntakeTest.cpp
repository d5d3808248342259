/*
 * Tests bringing a picture file in as a new page. fittedPictureSize shrinks a picture to fit an
 * 850 x 1100 page, keeping its shape and rounding halves to even, and leaves one that already fits
 * as it is. ImportPictureAsPage paints the fitted picture at the top left of a white page and
 * writes it as an optimized JPEG at the given quality under the next page number. It carries the
 * picture's recorded density across, scaled by densityOnPage when the picture shrank. The Intake
 * fixture gives each test a fresh TestHome, saves pictures into it and lists the work folder to
 * show what was or was not written.
 */
#include "edit/PictureIntake.h"
#include "platform/Error.h"
#include "platform/JpegCodec.h"
#include "platform/JpegEncoder.h"
#include "platform/JpegImage.h"
#include "project/Workspace.h"
#include "support/NamedCases.h"
#include "support/PictureFixtures.h"
#include "support/TestHome.h"

#include <QDir>
#include <QPainter>
#include <gtest/gtest.h>

using namespace corvidane;
using namespace corvidane::test;

namespace corvidane::test {
namespace {

// One row of the fit table. Its name becomes the test's name, so it may hold only letters, digits
// and underscores.
struct FitCase {
    const char* name;
    QSize picture;
    QSize fitted;
};
using test::PrintTo;

class FitRule : public ::testing::TestWithParam<FitCase> {};

// The page box is 850 x 1100. 2000 x 1000 takes 850 / 2000 = 0.425 of itself, so 1000 becomes 425.
// 600 x 2200 is only too tall and takes 1100 / 2200 = 0.5, giving 300. At 0.5, 303 gives 151.5,
// which rounds to the even 152, and 301 gives 150.5 and so 150.
const FitCase kFits[] = {
    {"fills_the_page_1700x2200", {1700, 2200}, {850, 1100}},
    {"width_fit_2000x1000", {2000, 1000}, {850, 425}},
    {"height_fit_600x2200", {600, 2200}, {300, 1100}},
    {"fits_already_400x500", {400, 500}, {400, 500}},
    {"exactly_the_page", {850, 1100}, {850, 1100}},
    // 850 / 1000 * 10 = 8.5 rounds to the even 8 (not away from zero to 9).
    {"half_to_even_down_1000x10", {1000, 10}, {850, 8}},
    // 0.5 * 1101 = 550.5 gives 550; then the height fits.
    {"half_to_even_after_width_1700x1101", {1700, 1101}, {850, 550}},
    {"half_to_even_height_301x2200", {301, 2200}, {150, 1100}},
    {"half_to_even_up_303x2200", {303, 2200}, {152, 1100}},
    // The width fit leaves it too tall: both fits, the second on the new height.
    {"both_fits_1000x2000", {1000, 2000}, {550, 1100}},
    {"a_line_stays_a_line_30000x1", {30000, 1}, {850, 1}},
};

// Sizes are compared exactly, so a rounding change of one pixel fails the row.
TEST_P(FitRule, QuotientFirstHalvesToEven) {
    EXPECT_EQ(fittedPictureSize(GetParam().picture), GetParam().fitted);
}

// The lambda names each instance by its row, so a failure shows which size broke.
INSTANTIATE_TEST_SUITE_P(PictureIntake, FitRule, ::testing::ValuesIn(kFits),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// An opaque RGB32 picture of one colour, with no alpha channel.
QImage flat(QSize size, QRgb colour) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// Colour distance small enough for a JPEG round trip of flat areas.
void expectNear(QRgb got, QRgb want, const char* where) {
    // 12 per channel leaves room for JPEG loss on flat areas.
    EXPECT_NEAR(qRed(got), qRed(want), 12) << where;
    EXPECT_NEAR(qGreen(got), qGreen(want), 12) << where;
    EXPECT_NEAR(qBlue(got), qBlue(want), 12) << where;
}

class Intake : public ::testing::Test {
protected:
    TestHome home;
    // Saves as BMP when the name ends in .bmp in any letter case and as PNG otherwise, and fails
    // the test if Qt cannot write the file.
    QString picture(const QString& name, const QImage& image) {
        const QString path = home.file(name);
        EXPECT_TRUE(image.save(path, QFileInfo(name).suffix().toUpper() == "BMP" ? "BMP" : "PNG"));
        return path;
    }
    // Lists hidden entries too and sorts by name, so a stray temporary file shows up in the
    // comparisons.
    QStringList workFiles() const {
        return QDir(home.work())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
};

TEST_F(Intake, PictureSitsTopLeftOnAWhitePageAtTheGivenQuality) {
    const QString path = picture("small.png", flat({400, 500}, qRgb(200, 30, 40)));
    // Quality 65 is passed on to the encoder; the page is Page1.jpg since the work folder is
    // empty.
    const QString page = ImportPictureAsPage(path, 65);
    EXPECT_EQ(page, pageFile(1));
    const QByteArray bytes = readBytes(page);
    QImage expected = flat(kPicturePageSize, qRgb(255, 255, 255));
    QPainter(&expected).fillRect(0, 0, 400, 500, QColor(200, 30, 40));
    // The whole file must equal the optimized encode of a white 850 x 1100 page with the picture
    // painted at 0,0. The import may therefore neither scale nor move this 400 x 500 picture.
    EXPECT_EQ(bytes, encodeJpegOptimized(expected, 65));
    const QImage decoded = decodeJpeg(bytes);
    ASSERT_EQ(decoded.size(), QSize(850, 1100));
    expectNear(decoded.pixel(0, 0), qRgb(200, 30, 40), "top left");
    expectNear(decoded.pixel(395, 495), qRgb(200, 30, 40), "picture's corner");
    expectNear(decoded.pixel(405, 10), qRgb(255, 255, 255), "right of it");
    expectNear(decoded.pixel(10, 505), qRgb(255, 255, 255), "below it");
}

TEST_F(Intake, WidePictureFillsTheWidthAndLeavesTheRestWhite) {
    const QString path = picture("wide.png", flat({2000, 1000}, qRgb(20, 90, 200)));
    const QImage page = decodeJpeg(readBytes(ImportPictureAsPage(path, 86)));
    // 2000 x 1000 fits to 850 x 425, so row 418 is inside the picture and row 432 is below it.
    expectNear(page.pixel(845, 418), qRgb(20, 90, 200), "inside 850 x 425");
    expectNear(page.pixel(845, 432), qRgb(255, 255, 255), "under it");
}

TEST_F(Intake, TransparentPartsShowTheWhitePage) {
    QImage clear(20, 20, QImage::Format_ARGB32);
    // A fully transparent ARGB32 picture, saved as PNG with its alpha.
    clear.fill(Qt::transparent);
    const QString path = picture("clear.png", clear);
    const QImage page = decodeJpeg(readBytes(ImportPictureAsPage(path, 86)));
    // The page shows white wherever the picture has no coverage.
    expectNear(page.pixel(5, 5), qRgb(255, 255, 255), "transparent picture");
}

TEST_F(Intake, NextPageFollowsTheHighestNumberAndNeverOverwrites) {
    // Pages 1 and 2 exist, so the import writes Page3.
    home.addPages(2);
    EXPECT_EQ(ImportPictureAsPage(picture("a.png", flat({8, 8}, qRgb(0, 0, 0))), 86), pageFile(3));
    // A gap: pages 1, 2, 3 and 5. The new page is Page6, Page5 stays as it was.
    home.addPages(1, 5);
    const QByteArray page5 = readBytes(pageFile(5));
    EXPECT_EQ(ImportPictureAsPage(home.file("a.png"), 86), pageFile(6));
    EXPECT_EQ(readBytes(pageFile(5)), page5);
    // Other .jpg files do not count; a folder with a page's name does.
    writeBytes(QDir(home.work()).filePath("photo.jpg"), testJpeg({8, 8}));
    // A folder named Page7.jpg still takes number 7, so the import goes to 8 and leaves the folder
    // alone.
    QDir(home.work()).mkdir("Page7.jpg");
    EXPECT_EQ(ImportPictureAsPage(home.file("a.png"), 86), pageFile(8));
    // Only the three imports were added; photo.jpg and the Page7.jpg folder are untouched.
    EXPECT_EQ(workFiles(), (QStringList{"Page1.jpg", "Page2.jpg", "Page3.jpg", "Page5.jpg",
                                        "Page6.jpg", "Page7.jpg", "Page8.jpg", "photo.jpg"}));
}

// The accepted suffixes are tif, tiff, bmp, fax, pcx, pcc, pcd, dib, psd, pdd, png, scr, psp, jpg,
// jpeg and gif. Only the file name's last suffix counts; a dot in a folder name does not.
TEST_F(Intake, AcceptsTheSixteenExtensionsInAnyLetterCase) {
    for (const char* name :
         {"a.tif", "a.TIFF", "a.bmp", "a.Fax", "a.pcx", "a.pcc", "a.PCD", "a.dib", "a.psd", "a.pdd",
          "a.png", "a.scr", "a.psp", "a.jpg", "a.Jpeg", "a.GIF", "/x.y/a.png", "a.b.jpg"})
        EXPECT_TRUE(isAcceptedPicture(name)) << name;
    // Rejected: jpe, unknown suffixes, names without a suffix, an accepted suffix followed by
    // another, a suffix on the folder only, and the empty name.
    for (const char* name :
         {"a.jpe", "a.txt", "a.ico", "a", "png", "a.png.txt", "/x.png/a", "a.jct", "a.tiff2", ""})
        EXPECT_FALSE(isAcceptedPicture(name)) << name;
}

TEST_F(Intake, MixedCaseExtensionIsImportedAndJpeIsIgnored) {
    const QByteArray jpeg = encodeJpeg(flat({30, 20}, qRgb(0, 128, 0)), 95);
    writeBytes(home.file("photo.Jpeg"), jpeg);
    writeBytes(home.file("photo.jpe"), jpeg);
    writeBytes(home.file("notes.txt"), "not a picture");
    // A name that is not accepted returns an empty string and writes nothing, even when its bytes
    // are a good JPEG.
    EXPECT_EQ(ImportPictureAsPage(home.file("photo.jpe"), 86), QString());
    EXPECT_EQ(ImportPictureAsPage(home.file("notes.txt"), 86), QString());
    EXPECT_TRUE(workFiles().isEmpty());
    EXPECT_EQ(ImportPictureAsPage(home.file("photo.Jpeg"), 86), pageFile(1));
    expectNear(decodeJpeg(readBytes(pageFile(1))).pixel(10, 10), qRgb(0, 128, 0), "photo");
}

TEST_F(Intake, APictureKeepsTheResolutionItsFileRecords) {
    // A picture that fits keeps its own; one that shrinks onto the page has it
    // scaled along, so it still covers the inches it did.
    const auto qtPicture = [&](const char* name, const char* format, QSize size, int dpm) {
        QImage image = flat(size, qRgb(10, 120, 30));
        image.setDotsPerMeterX(dpm);
        image.setDotsPerMeterY(dpm);
        const QString path = home.file(name);
        EXPECT_TRUE(image.save(path, format)) << name;
        return path;
    };
    // Writes a JPEG whose header carries the given density.
    const auto jpegPicture = [&](const char* name, QSize size, JpegDensity density) {
        const QString path = home.file(name);
        writeBytes(path, withJpegDensity(encodeJpeg(flat(size, qRgb(10, 120, 30))), density));
        return path;
    };
    // Dots per metre over 39.37 give dots per inch: 11811 is 300, 5906 is 150 and 23622 is 600,
    // all on pictures that fit. 7874 is 200 on a 1700 x 2200 picture that halves, so 100. The 2550
    // x 3300 scan shrinks to a third, so 300 becomes 100. The centimetre JPEG fits and keeps unit
    // 2. Unit 0 gives only an aspect ratio; it and Qt's default dots per metre expect no density.
    const struct {
        QString path;
        JpegDensity page;
    } rows[] = {
        {qtPicture("phys.png", "PNG", {400, 500}, 11811), {1, 300, 300}},
        {qtPicture("phys-big.png", "PNG", {1700, 2200}, 7874), {1, 100, 100}},
        {qtPicture("res.tif", "TIFF", {300, 200}, 5906), {1, 150, 150}},
        {qtPicture("res.bmp", "BMP", {300, 200}, 23622), {1, 600, 600}},
        {jpegPicture("cm.jpg", {300, 200}, {2, 118, 118}), {2, 118, 118}},
        {jpegPicture("scan.jpg", {2550, 3300}, {1, 300, 300}), {1, 100, 100}},
        {jpegPicture("aspect.jpg", {300, 200}, {0, 1, 1}), {}},
        {qtPicture("plain.png", "PNG", {40, 40},
                   QImage(1, 1, QImage::Format_RGB32).dotsPerMeterX()),
         {}},
    };
    for (const auto& row : rows) {
        const QString page = ImportPictureAsPage(row.path, 86);
        ASSERT_FALSE(page.isEmpty()) << qPrintable(row.path);
        const JpegDensity density = readJpegHeader(readBytes(page), page, JpegCheck::Whole).density;
        // A default-made JpegDensity is not known; that marks the rows that expect no density in
        // the page.
        if (row.page.known())
            EXPECT_EQ(density, row.page) << qPrintable(row.path);
        else
            EXPECT_FALSE(density.known()) << qPrintable(row.path);
    }
}

TEST(DensityOnPage, ScalesWithThePictureOnlyWhenItShrinks) {
    // 850 x 1100 fills the page without shrinking, so 72 per inch stays 72.
    EXPECT_EQ(densityOnPage({1, 72, 72}, {850, 1100}), (JpegDensity{1, 72, 72}));
    // A picture that fits keeps its unit and its uneven axes untouched.
    EXPECT_EQ(densityOnPage({2, 118, 59}, {10, 10}), (JpegDensity{2, 118, 59}));
    // 2550 x 3300 becomes 850 x 1100: a third.
    EXPECT_EQ(densityOnPage({1, 300, 300}, {2550, 3300}), (JpegDensity{1, 100, 100}));
    // 118 dots per cm is 299.72 per inch; a third is 99.9.
    EXPECT_EQ(densityOnPage({2, 118, 118}, {2550, 3300}), (JpegDensity{1, 100, 100}));
    // Unit 0 holds no real resolution, so none comes out even after shrinking.
    EXPECT_FALSE(densityOnPage({0, 1, 1}, {2550, 3300}).known());
}

TEST_F(Intake, PhotoshopAndPcxPicturesBecomePages) {
    // Both fixtures hold four coloured quarters, and quarterColour gives the expected colour at a
    // point. The point 40, 45 must come out white.
    for (const char* kind : {"psd", "pcx"}) {
        const QString path = home.file(QString("quarters.%1").arg(kind));
        writePictureFixture(kind, path);
        const QString page = ImportPictureAsPage(path, 100);
        ASSERT_FALSE(page.isEmpty()) << kind;
        const QImage decoded = decodeJpeg(readBytes(page));
        for (const QPoint p : {QPoint(8, 9), QPoint(27, 9), QPoint(8, 30), QPoint(27, 30)})
            expectNear(decoded.pixel(p), quarterColour(p.x(), p.y()), kind);
        expectNear(decoded.pixel(40, 45), qRgb(255, 255, 255), kind);
    }
    // psd takes Page1 and pcx takes Page2, in loop order.
    EXPECT_EQ(workFiles(), (QStringList{"Page1.jpg", "Page2.jpg"}));
}

TEST_F(Intake, UnreadablePicturesWriteNothing) {
    const QString folder = home.file("folder.png");
    QDir().mkdir(folder);
    struct Row {
        const char* name;
        QByteArray bytes;
        const char* message;
    };
    // Each error must begin with the path, then name its own reason: an unreadable format, an
    // empty file, the size a PNG header claims, a cut-off PNG, or a GIF with only its signature.
    const Row rows[] = {
        {"paint.psp", paintShopProPicture(), "Paint Shop Pro pictures (PSP) cannot be read"},
        {"empty.png", {}, "the file is empty"},
        {"huge.png", pngClaiming(100000, 100000), "100000 x 100000"},
        {"cut.png", pngClaiming(10, 10).left(40), "Unable to read picture"},
        {"text.gif", "GIF89a but nothing more", "Unable to read picture"},
    };
    for (const Row& r : rows) {
        writeBytes(home.file(r.name), r.bytes);
        try {
            ImportPictureAsPage(home.file(r.name), 86);
            ADD_FAILURE() << r.name << " became a page";
        } catch (const Error& e) {
            EXPECT_TRUE(e.text().startsWith("Unable to read picture " + home.file(r.name)))
                << qPrintable(e.text());
            EXPECT_TRUE(e.text().contains(r.message)) << qPrintable(e.text());
        }
    }
    // A folder named like a picture is an error too.
    EXPECT_THROW(ImportPictureAsPage(folder, 86), Error);
    // No row, not even the huge one, may leave a page or a partial file.
    EXPECT_TRUE(workFiles().isEmpty()) << qPrintable(workFiles().join(' '));
}

TEST_F(Intake, AWorkFolderThatCannotTakeFilesLeavesNoPageAndNoTemporaryFile) {
    home.addPages(1);
    const QString path = picture("a.png", flat({8, 8}, qRgb(1, 2, 3)));
    // Read and execute only, so no file can be made in the work folder.
    QFile::setPermissions(home.work(), QFile::ReadOwner | QFile::ExeOwner);
    // A user who can still write here, such as root, is not held back by the bits. Permissions are
    // restored before skipping so the folder can be cleaned up.
    if (QFile(QDir(home.work()).filePath("probe")).open(QIODevice::WriteOnly)) {
        QFile::setPermissions(home.work(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        GTEST_SKIP() << "permissions are not enforced for this user";
    }
    EXPECT_THROW(ImportPictureAsPage(path, 86), Error);
    // Write access comes back before the listing so TestHome can remove the folder afterwards.
    QFile::setPermissions(home.work(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Only the old page remains: no new page and no temporary file.
    EXPECT_EQ(workFiles(), QStringList{"Page1.jpg"});
}

TEST_F(Intake, MissingWorkFolderIsCreated) {
    QDir(home.work()).removeRecursively();
    // The import recreates the removed folder and numbers from 1.
    EXPECT_EQ(ImportPictureAsPage(picture("a.png", flat({8, 8}, qRgb(1, 2, 3))), 86), pageFile(1));
}

} // namespace
} // namespace corvidane::test
