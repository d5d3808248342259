/*
 * Tests how page files in the work folder become PDF pages. It covers page size from the paper
 * setting and the picture's shape, actual-size pages from the JPEG density, and the paper choice
 * from Settings. It also covers line ends in the info texts, the placement matrix of each picture,
 * the progress callback, colour layouts, and failures that leave any earlier PDF untouched.
 * Pictures are written with TestHome and pageFile, listed again by projectPageFiles, and passed to
 * writePdf or renderPages. The result is checked with qpdf and the PdfCheck helpers or through
 * TPDF's objects.
 */
#include "create/PdfRendering.h"
#include "pdf/TPDF.h"
#include "platform/Error.h"
#include "platform/JpegCodec.h"
#include "platform/JpegImage.h"
#include "project/Settings.h"
#include "project/Workspace.h"
#include "support/JpegFixtures.h"
#include "support/NamedCases.h"
#include "support/PdfCheck.h"
#include "support/TestHome.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <gtest/gtest.h>

#include <optional>

namespace corvidane {
namespace {

using test::PrintTo;

using test::TestHome;

// The files are read in list order, so the result can be compared with the images extracted from a
// PDF page by page.
QList<QByteArray> bytesOf(const QStringList& files) {
    QList<QByteArray> all;
    for (const QString& f : files)
        all << test::readBytes(f);
    return all;
}

// Used only to print test parameters. "?" covers a value outside the four enumerators.
const char* paperName(PaperSize paper) {
    switch (paper) {
    case PaperSize::Letter:
        return "Letter";
    case PaperSize::Legal:
        return "Legal";
    case PaperSize::A4:
        return "A4";
    case PaperSize::Actual:
        return "Actual";
    }
    return "?";
}

// A page file of `size` white pixels recording `density`.
QByteArray pageWithDensity(QSize size, JpegDensity density) {
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(Qt::white);
    // A default JpegDensity stands for a picture that records no resolution.
    return withJpegDensity(encodeJpeg(picture), density);
}

// `jpeg` without its JFIF segment.
QByteArray withoutJfif(QByteArray jpeg) {
    // The JFIF segment (marker 0xE0) must come right after the start-of-image marker at offset 2.
    const qsizetype at = test::segmentOffset(jpeg, 0xE0);
    EXPECT_EQ(at, 2);
    // The segment length is big-endian and counts its own two bytes but not the marker. So 2 +
    // length removes the whole segment, for example 18 bytes when length is 16.
    const auto length = (quint8(jpeg[at + 2]) << 8) | quint8(jpeg[at + 3]);
    return jpeg.remove(at, 2 + length);
}

// width and height are in pixels, and page is the expected page in points.
struct SizeCase {
    int width, height;
    PaperSize paper;
    PageSize page;
};

void PrintTo(const SizeCase& c, std::ostream* os) {
    *os << c.width << "x" << c.height << " " << paperName(c.paper);
}

class PageSizeForPicture : public ::testing::TestWithParam<SizeCase> {};

TEST_P(PageSizeForPicture, IsPortraitOnlyForTallerThanWide) {
    const SizeCase& c = GetParam();
    // Portrait is chosen only when height is greater than width. So 1000x1000 is landscape and
    // 1000x1001 is portrait. Letter is 612x792 points (8.5x11 inches at 72 a point), Legal
    // 612x1008 and A4 595x842.
    EXPECT_EQ(pageSizeFor(c.width, c.height, c.paper), c.page);
}

INSTANTIATE_TEST_SUITE_P(Pictures, PageSizeForPicture,
                         ::testing::Values(SizeCase{2550, 3300, PaperSize::Letter, {612, 792}},
                                           SizeCase{3300, 2550, PaperSize::Letter, {792, 612}},
                                           SizeCase{1000, 1000, PaperSize::Letter, {792, 612}},
                                           SizeCase{1000, 1001, PaperSize::Letter, {612, 792}},
                                           SizeCase{850, 1000, PaperSize::Legal, {612, 1008}},
                                           SizeCase{1001, 1000, PaperSize::Legal, {1008, 612}},
                                           SizeCase{7, 7, PaperSize::Legal, {1008, 612}},
                                           SizeCase{2480, 3508, PaperSize::A4, {595, 842}},
                                           SizeCase{3508, 2480, PaperSize::A4, {842, 595}},
                                           SizeCase{500, 500, PaperSize::A4, {842, 595}},
                                           // No resolution given: letter.
                                           SizeCase{2550, 3300, PaperSize::Actual, {612, 792}},
                                           SizeCase{3300, 2550, PaperSize::Actual, {792, 612}}));

// page is nullopt when the density gives no size, and the page then falls back to letter.
struct ActualCase {
    const char* name;
    int width, height;
    JpegDensity density;
    std::optional<PageSize> page;
};

TEST(ActualPageSize, IsThePicturesSizeInWholePointsRoundedHalfUp) {
    // Worked sizes: 2550 px at 300 dpi is 8.5 in, or 612 pt. 2480 px at 118 dots per cm is 2480 x
    // 7200 / (118 x 254) = 595.8, rounded to 596. 125 px at 144 dpi is exactly 62.5, rounded to
    // 63. 65535 px at 1 dpi is 4718520 pt, and scaling by 14400 / 4718520 takes 7200 down to 22.
    const ActualCase rows[] = {
        {"letter at 300 dpi", 2550, 3300, {1, 300, 300}, PageSize{612, 792}},
        {"landscape at 300 dpi", 3300, 2550, {1, 300, 300}, PageSize{792, 612}},
        {"A4 at 118 dots per cm", 2480, 3508, {2, 118, 118}, PageSize{596, 843}},
        {"a cm at 100 dots per cm", 100, 50, {2, 100, 100}, PageSize{28, 14}},
        {"62.5 points rounds up", 125, 125, {1, 144, 144}, PageSize{63, 63}},
        {"62.49 points rounds down", 1249, 1249, {1, 1439, 1439}, PageSize{62, 62}},
        {"wide pixels", 400, 400, {1, 200, 100}, PageSize{144, 288}},
        {"at least 3 points a side", 1, 2, {1, 300, 300}, PageSize{3, 3}},
        {"at most 14400, shrunk alike", 65535, 100, {1, 1, 1}, PageSize{14400, 22}},
        {"aspect only", 2550, 3300, {0, 1, 1}, std::nullopt},
        {"zero density", 2550, 3300, {1, 0, 300}, std::nullopt},
        {"units unknown", 2550, 3300, {3, 300, 300}, std::nullopt},
    };
    for (const ActualCase& row : rows)
        EXPECT_EQ(actualPageSize(row.width, row.height, row.density), row.page) << row.name;
}

TEST(PaperSizeOf, FollowsTheCheckedItem) {
    Settings s;
    // Default Settings give Letter.
    EXPECT_EQ(paperSizeOf(s), PaperSize::Letter);
    s.letter = false;
    s.legal = true;
    EXPECT_EQ(paperSizeOf(s), PaperSize::Legal);
    s.legal = false;
    EXPECT_EQ(paperSizeOf(s), PaperSize::Legal); // neither of the pair, as before
    s.a4 = true;
    // With letter and legal both false, setting a4 gives A4, and clearing it again with actualSize
    // set gives Actual.
    EXPECT_EQ(paperSizeOf(s), PaperSize::A4);
    s.a4 = false;
    s.actualSize = true;
    EXPECT_EQ(paperSizeOf(s), PaperSize::Actual);
}

TEST(WritePdf, ActualSizePagesFollowEachPictureOrAreLetterWithoutADensity) {
    TestHome home;
    test::writeBytes(pageFile(1), pageWithDensity({2550, 3300}, {1, 300, 300}));
    // This page has 874 x 1240 pixels at 59 dots per cm. Its height is 1240 x 7200 / (254 x 59) =
    // 595.8, which becomes 596.
    test::writeBytes(pageFile(2), pageWithDensity({874, 1240}, {2, 59, 59})); // A5 at 150 dpi
    test::writeBytes(pageFile(3), pageWithDensity({600, 400}, {}));           // none: letter
    // Unit 0 records only an aspect ratio. Like the page with no density, it falls back to letter,
    // landscape here because 600x400 is wide.
    test::writeBytes(pageFile(4), pageWithDensity({600, 400}, {0, 2, 1}));    // aspect only
    test::writeBytes(pageFile(5), pageWithDensity({3300, 2550}, {1, 300, 300}));
    // With no JFIF segment there is no density at all, so this 35x39 picture gets a portrait
    // letter page.
    test::writeBytes(pageFile(6), withoutJfif(test::testJpeg({35, 39})));
    const QString out = home.file("actual.pdf");
    writePdf(out, projectPageFiles(6), PaperSize::Actual, {});
    EXPECT_TRUE(test::passesQpdfCheck(out));
    EXPECT_EQ(test::pageSizes(out), (QList<QSize>{{612, 792},
                                                  {420, 596}, // 874 x 7200 / (254 x 59), ...
                                                  {792, 612},
                                                  {792, 612},
                                                  {792, 612},
                                                  {612, 792}}));
    // The density rewrite survives too: every page file is embedded byte for byte.
    EXPECT_EQ(test::extractedImages(out), bytesOf(projectPageFiles(6)));
    // The same pages on the other sizes ignore the density.
    writePdf(out, projectPageFiles(6), PaperSize::A4, {});
    EXPECT_EQ(
        test::pageSizes(out),
        (QList<QSize>{{595, 842}, {595, 842}, {842, 595}, {842, 595}, {842, 595}, {595, 842}}));
}

TEST(WritePdf, APageWhoseDensityChangesAfterLayoutIsNotWrittenIntoThePdf) {
    TestHome home;
    test::writeBytes(pageFile(1), pageWithDensity({300, 300}, {1, 300, 300}));
    const QString out = home.file("changed.pdf");
    try {
        // The callback runs while pages are written and rewrites page 1 with half the resolution.
        // writePdf must notice that the laid-out box no longer fits, throw, and leave no output
        // file.
        writePdf(out, projectPageFiles(1), PaperSize::Actual, {}, {}, [](int, int) {
            // Same size in bytes and pixels, another resolution: the page box
            // laid out no longer fits the picture.
            test::writeBytes(pageFile(1), pageWithDensity({300, 300}, {1, 150, 150}));
        });
        FAIL() << "wrote a page whose box no longer fits";
    } catch (const Error& e) {
        EXPECT_TRUE(e.text().contains("changed while the PDF was written")) << qPrintable(e.text());
    }
    EXPECT_FALSE(QFileInfo::exists(out));
}

TEST(CrLfLineEnds, EveryLineEndBecomesCrLf) {
    const std::pair<QString, QString> rows[] = {
        {"", ""},
        {"one line", "one line"},
        {"one\ntwo", "one\r\ntwo"},
        {"one\r\ntwo", "one\r\ntwo"},
        {"one\rtwo", "one\r\ntwo"},
        {"\n\nthree\n", "\r\n\r\nthree\r\n"},
        {"mixed\r\n\n\r", "mixed\r\n\r\n\r\n"},
    };
    for (const auto& [text, expected] : rows)
        EXPECT_EQ(withCrLfLineEnds(text), expected) << qPrintable(text);
}

TEST(WritePdf, TextsGoIntoTheFileWithCrLfLineEnds) {
    TestHome home;
    home.addPages(1);
    const QString pdf = home.file("keywords.pdf");
    // The four texts are title, author, subject and keywords, as the info checks further on
    // confirm.
    writePdf(pdf, projectPageFiles(1), PaperSize::Letter,
             {"Title", "Ann", "two\nlines", "alpha\nbeta\r\ngamma"});
    const QByteArray bytes = test::readBytes(pdf);
    // The info entry itself also ends with \r\n after its closing parenthesis.
    EXPECT_TRUE(bytes.contains("/Keywords (alpha\r\nbeta\r\ngamma)\r\n"));
    EXPECT_TRUE(bytes.contains("/Subject (two\r\nlines)\r\n"));
    EXPECT_FALSE(bytes.contains("alpha\nbeta"));
    EXPECT_TRUE(test::passesQpdfCheck(pdf));
    // Text beyond ASCII is written as UTF-16, its line ends escaped.
    writePdf(pdf, projectPageFiles(1), PaperSize::Letter, {"T", "A", "", "\u00e4\n\u00f6"});
    const QByteArray utf16 = test::readBytes(pdf);
    // Non-ASCII text starts with the FE FF byte order mark and is written in big-endian UTF-16.
    // The single \n becomes CR and LF, and the low byte of each is written as the escape \r or \n
    // after a zero byte.
    QByteArray expected = "/Keywords (\xFE\xFF";
    expected += QByteArray("\0\xE4\0", 3) + "\\r" + QByteArray(1, '\0') + "\\n" +
                QByteArray("\0\xF6", 2) + ")";
    EXPECT_TRUE(utf16.contains(expected));
}

TEST(ProjectPageFiles, ArePageOneToNOfTheWorkFolder) {
    TestHome home;
    // Names run from Page1.jpg to PageN.jpg in the work folder, and a count of 0 gives an empty
    // list.
    const QStringList files = projectPageFiles(10);
    ASSERT_EQ(files.size(), 10);
    EXPECT_EQ(files.first(), QDir(home.work()).filePath("Page1.jpg"));
    EXPECT_EQ(files.last(), QDir(home.work()).filePath("Page10.jpg"));
    EXPECT_TRUE(projectPageFiles(0).isEmpty());
}

TEST(WritePdf, ThreePortraitPagesCarryTheirPageFilesInPageOrder) {
    TestHome home;
    // Written out of order, so the folder's listing order differs from the pages'.
    home.addPages(1, 3, {40, 52});
    home.addPages(1, 1, {40, 52});
    home.addPages(1, 2, {40, 52});
    const QStringList pages = projectPageFiles(3);
    const QString out = home.file("scan.pdf");

    writePdf(out, pages, PaperSize::Letter, {"scan.pdf", "Ann", "Invoices", "tax"});

    EXPECT_TRUE(test::passesQpdfCheck(out));
    // All three pictures are 40x52, taller than wide, so each page is a portrait letter page.
    EXPECT_EQ(test::pageSizes(out), QList<QSize>(3, QSize(612, 792)));
    EXPECT_EQ(test::extractedImages(out), bytesOf(pages));
    const auto info = test::pdfInfo(out);
    EXPECT_EQ(info.value("Title"), "scan.pdf");
    EXPECT_EQ(info.value("Author"), "Ann");
    EXPECT_EQ(info.value("Subject"), "Invoices");
    EXPECT_EQ(info.value("Keywords"), "tax");
    EXPECT_EQ(info.value("Creator"), kPdfCreator);
    EXPECT_EQ(info.value("Producer"), "Orbek PDF Engine");
    EXPECT_FALSE(info.value("CreationDate").isEmpty());
}

struct OrientationCase {
    PaperSize paper;
    QList<QSize> expected;
};

void PrintTo(const OrientationCase& c, std::ostream* os) {
    *os << paperName(c.paper);
}

class PagesOfMixedShapes : public ::testing::TestWithParam<OrientationCase> {};

// The four shapes are tall, wide, square and just taller, so only the first and last pages come
// out portrait on every paper.
TEST_P(PagesOfMixedShapes, TurnWideAndSquarePicturesToLandscape) {
    TestHome home;
    home.addPages(1, 1, {40, 52});
    home.addPages(1, 2, {60, 30});
    home.addPages(1, 3, {50, 50});
    home.addPages(1, 4, {33, 34});
    const QString out = home.file("mixed.pdf");
    writePdf(out, projectPageFiles(4), GetParam().paper, {});
    EXPECT_TRUE(test::passesQpdfCheck(out));
    EXPECT_EQ(test::pageSizes(out), GetParam().expected);
    EXPECT_EQ(test::extractedImages(out), bytesOf(projectPageFiles(4)));
}

INSTANTIATE_TEST_SUITE_P(
    Papers, PagesOfMixedShapes,
    ::testing::Values(
        OrientationCase{PaperSize::Letter, {{612, 792}, {792, 612}, {792, 612}, {612, 792}}},
        OrientationCase{PaperSize::Legal, {{612, 1008}, {1008, 612}, {1008, 612}, {612, 1008}}},
        OrientationCase{PaperSize::A4, {{595, 842}, {842, 595}, {842, 595}, {595, 842}}},
        // Pages that record no resolution: letter.
        OrientationCase{PaperSize::Actual, {{612, 792}, {792, 612}, {792, 612}, {612, 792}}}));

// renderPages is called on a TPDF directly, so the page objects and the content stream can be
// inspected before saving.
TEST(RenderPages, StretchesThePictureOverTheWholePage) {
    TestHome home;
    home.addPages(1, 1, {850, 1000});
    TPDF pdf;
    renderPages(pdf, projectPageFiles(1), PaperSize::Legal);
    EXPECT_EQ(pdf.PageCount(), 1); // left open for EndDoc
    pdf.EndDoc();
    // A picture of other proportions than the paper's is no longer stretched
    // over it (it was "612 0 0 1008 0 0 cm"): fitted to the width, centred.
    EXPECT_TRUE(pdf.ObjectBody(3).contains("\r\nq\r\n612 0 0 720 0 144 cm\r\n/Im1 Do\r\nQ\r\n"));
    // The page box stays the full legal paper even though the picture covers only part of it.
    EXPECT_TRUE(pdf.ObjectBody(5).contains("/MediaBox [0 0 612 1008]"));
    const QString out = home.file("stretched.pdf");
    pdf.SaveToFile(out);
    EXPECT_TRUE(test::passesQpdfCheck(out));
}

struct PlacementCase {
    const char* name;
    QSize picture;
    JpegDensity density; // none unless given
    PaperSize paper;
    // The matrix "w 0 0 h x y" gives the drawn width and height in points and the lower-left
    // corner.
    QByteArray placed; // the page's drawing of its picture
};

void PrintTo(const PlacementCase& c, std::ostream* os) {
    *os << c.name;
}

class PicturePlacement : public ::testing::TestWithParam<PlacementCase> {};

// A picture within 1 % of the paper's proportions is stretched over it as it
// always was; any other keeps its proportions, fitted whole and centred.
TEST_P(PicturePlacement, FillsPaperOfItsProportionsElseFitsCentred) {
    TestHome home;
    test::writeBytes(pageFile(1), pageWithDensity(GetParam().picture, GetParam().density));
    TPDF pdf;
    renderPages(pdf, projectPageFiles(1), GetParam().paper);
    pdf.EndDoc();
    EXPECT_TRUE(pdf.ObjectBody(3).contains("\r\nq\r\n" + GetParam().placed + " cm\r\n/Im1 Do"))
        << pdf.ObjectBody(3).constData();
}

// Worked placements: an A4 picture on letter is fitted to the height, 792 x 840 / 1188 = 560 wide
// at x = (612 - 560) / 2 = 26. A letter picture on A4 is fitted to the width, 595 x 1100 / 850 =
// 770 high at y = 36. 850x1112 is just outside 1 %, so it gets 605.4 wide at x = 3.3, with one
// decimal.
INSTANTIATE_TEST_SUITE_P(
    Pictures, PicturePlacement,
    ::testing::Values(
        PlacementCase{"LetterOnLetter", {850, 1100}, {}, PaperSize::Letter, "612 0 0 792 0 0"},
        PlacementCase{"A4OnLetter", {840, 1188}, {}, PaperSize::Letter, "560 0 0 792 26 0"},
        PlacementCase{"A4OnA4", {840, 1188}, {}, PaperSize::A4, "595 0 0 842 0 0"},
        PlacementCase{"LetterOnA4", {850, 1100}, {}, PaperSize::A4, "595 0 0 770 0 36"},
        PlacementCase{"WithinOnePercent", {850, 1111}, {}, PaperSize::Letter, "612 0 0 792 0 0"},
        PlacementCase{
            "JustBeyondOnePercent", {850, 1112}, {}, PaperSize::Letter, "605.4 0 0 792 3.3 0"},
        PlacementCase{"WideOnLegal", {1200, 700}, {}, PaperSize::Legal, "1008 0 0 588 0 12"},
        // Actual size keeps its rule: the page is the picture's own size at
        // its resolution, whatever that makes of its proportions.
        PlacementCase{
            "ActualOwnSize", {600, 400}, {1, 200, 100}, PaperSize::Actual, "216 0 0 288 0 0"},
        // Without a resolution it is a letter page, and the rule of paper holds.
        PlacementCase{
            "ActualWithoutDensity", {600, 400}, {}, PaperSize::Actual, "792 0 0 528 0 42"}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// What a reader sees: an A4 scan on letter paper shows at one resolution
// across and down, in the middle of the page; a letter scan fills its page.
TEST(WritePdf, PicturesKeepTheirProportionsOnPaperOfOthers) {
    TestHome home;
    // A black picture makes its drawn area easy to measure in the rendered page below.
    QImage a4(840, 1188, QImage::Format_RGB32);
    a4.fill(Qt::black);
    test::writeBytes(pageFile(1), encodeJpeg(a4));
    home.addPages(1, 2, {850, 1100});
    const QString out = home.file("shapes.pdf");
    writePdf(out, projectPageFiles(2), PaperSize::Letter, {});
    EXPECT_TRUE(test::passesQpdfCheck(out));
    EXPECT_EQ(test::pageSizes(out), QList<QSize>(2, QSize(612, 792)));
    EXPECT_EQ(test::extractedImages(out), bytesOf(projectPageFiles(2)));
    const QList<test::ListedImage> images = test::listedImages(out);
    ASSERT_EQ(images.size(), 2);
    // 560 pt is 7.78 inches, and 840 px over that is 108 ppi in both directions, so the
    // proportions are kept.
    EXPECT_EQ(images[0].xPpi, 108); // 840 pixels over 560 points
    EXPECT_EQ(images[0].yPpi, 108);
    EXPECT_EQ(images[1].xPpi, 100); // stretched as before: 8.5 x 11 inches
    EXPECT_EQ(images[1].yPpi, 100);
    // At 72 dpi one pixel of the rendered page is one point, so ink widths compare directly with
    // the 560 pt drawing.
    const QImage page = test::renderPage(out, 1, 72);
    QRect ink;
    // Each dark pixel is united into ink, giving the bounding box of the drawn picture.
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            if (qGray(page.pixel(x, y)) < 128)
                ink |= QRect(x, y, 1, 1);
    EXPECT_EQ(ink.height(), page.height());
    EXPECT_NEAR(ink.width(), 560, 1);
    // Equal space to the left and right of the ink means the picture is centred.
    EXPECT_NEAR(ink.left(), page.width() - 1 - ink.right(), 1); // centred
}

TEST(RenderPages, ReportsEachPageBeforeRenderingIt) {
    TestHome home;
    home.addPages(3);
    TPDF pdf;
    QList<QPair<int, int>> calls;
    QList<int> objectsAtCall;
    // The callback gets the 1-based page number and the page count.
    renderPages(pdf, projectPageFiles(3), PaperSize::Letter, [&](int page, int count) {
        calls.append({page, count});
        objectsAtCall.append(pdf.ObjectCount());
    });
    EXPECT_EQ(calls, (QList<QPair<int, int>>{{1, 3}, {2, 3}, {3, 3}}));
    // The object count grows by four between calls. So each call comes before its page's objects
    // are added, and each page adds four objects.
    EXPECT_EQ(objectsAtCall, (QList<int>{2, 6, 10}));
}

TEST(WritePdf, PageFilesOfEveryColourLayoutComeOutIntact) {
    TestHome home;
    test::writeBytes(pageFile(1), test::flatJpeg({39, 41}, 1, false, {128}));
    // Gray, two four-component layouts that differ only in the flag, and the RGB test picture must
    // each keep their colour space.
    test::writeBytes(pageFile(2), test::flatJpeg({41, 39}, 4, true, {0, 255, 255, 255}));
    test::writeBytes(pageFile(3), test::testJpeg({35, 39}));
    test::writeBytes(pageFile(4), test::flatJpeg({40, 40}, 4, false, {0, 255, 255, 0}));
    const QString out = home.file("colours.pdf");
    writePdf(out, projectPageFiles(4), PaperSize::Letter, {});

    EXPECT_TRUE(test::passesQpdfCheck(out));
    const auto listed = test::listedImages(out);
    ASSERT_EQ(listed.size(), 4);
    EXPECT_EQ(listed[0].color, "gray");
    EXPECT_EQ(listed[1].color, "cmyk");
    EXPECT_EQ(listed[2].color, "rgb");
    EXPECT_EQ(listed[3].color, "cmyk");
    // 39x41 and 35x39 are portrait, while 41x39 and the square 40x40 get landscape pages.
    EXPECT_EQ(test::pageSizes(out), (QList<QSize>{{612, 792}, {792, 612}, {612, 792}, {792, 612}}));
    for (int n = 1; n <= 4; ++n)
        EXPECT_EQ(test::rawStreamData(out, 4 * n - 1), test::readBytes(pageFile(n))) << n;
}

struct BadPageCase {
    const char* name;
    // The error text must contain the path immediately followed by message.
    QByteArray secondPage; // empty: the file is missing
    const char* message;   // after the page file's path
};

class BadPageFile : public ::testing::TestWithParam<BadPageCase> {};

TEST_P(BadPageFile, EndsTheCommandAndLeavesTheOldPdfAlone) {
    TestHome home;
    home.addPages(3);
    const QString second = pageFile(2);
    if (GetParam().secondPage.isEmpty())
        QFile::remove(second);
    else
        test::writeBytes(second, GetParam().secondPage);
    const QString out = home.file("old.pdf");
    // A known earlier file at the output path must keep its exact bytes when writing fails, and it
    // must be the only *.pdf* file left.
    test::writeBytes(out, "the earlier PDF");
    try {
        writePdf(out, projectPageFiles(3), PaperSize::Letter, {});
        FAIL() << "wrote a PDF with a bad page";
    } catch (const Error& e) {
        EXPECT_TRUE(e.text().contains(second + GetParam().message)) << qPrintable(e.text());
    }
    EXPECT_EQ(test::readBytes(out), "the earlier PDF");
    EXPECT_EQ(QDir(home.path()).entryList({"*.pdf*"}, QDir::Files), QStringList{"old.pdf"});
}

INSTANTIATE_TEST_SUITE_P(
    Pages, BadPageFile,
    ::testing::Values(BadPageCase{"missing", {}, ". "},
                      BadPageCase{"text", "not a picture",
                                  " is not a readable JPEG picture: it does not start with a JPEG "
                                  "start-of-image marker"},
                      BadPageCase{
                          "cut_short", QByteArray::fromHex("FFD8FFE00010"),
                          " is not a readable JPEG picture: a marker segment is cut short"}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST(WritePdf, NoPagesWritesNothing) {
    TestHome home;
    const QString out = home.file("empty.pdf");
    // An empty page list throws and creates no file.
    EXPECT_THROW(writePdf(out, {}, PaperSize::Letter, {}), Error);
    EXPECT_FALSE(QFileInfo::exists(out));
}

TEST(WritePdf, ReplacesAnEarlierPdfOfTheSameName) {
    TestHome home;
    home.addPages(2);
    const QString out = home.file("auto.pdf");
    // 50000 bytes of filler stand in place of an older PDF, and the new PDF replaces it.
    test::writeBytes(out, QByteArray(50000, 'x'));
    // Only the title is given; author, subject and keywords stay empty.
    writePdf(out, projectPageFiles(2), PaperSize::Legal, {"auto.pdf", {}, {}, {}});
    EXPECT_TRUE(test::passesQpdfCheck(out));
    EXPECT_EQ(test::pageSizes(out), QList<QSize>(2, QSize(612, 1008)));
}

TEST(WritePdf, EmptyPathFailsAsCannotCreateFileAfterRendering) {
    TestHome home;
    home.addPages(2);
    int rendered = 0;
    try {
        // Both pages are reported and rendered before the empty path fails to open. So the file is
        // created only after rendering, and the message ends with the empty path.
        writePdf("", projectPageFiles(2), PaperSize::Letter, {}, [&](int, int) { ++rendered; });
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(e.text(), "Cannot create file ");
    }
    EXPECT_EQ(rendered, 2);
}

} // namespace
} // namespace corvidane
