/*
 * Tests how scanned pages are classified and compressed for a PDF. Each sheet is drawn at 300 dpi
 * on a white letter image, made to look scanned on a tinted paper, and saved once as a JPEG page
 * file that all tests share. Text pages are binarized and encoded as CCITT Group 4, checked both
 * against binarizePage's output and against poppler's decoding of a hand-built PDF. Grey and
 * colour pages become smaller JPEGs, at full size for Compact and half size for Smallest, while
 * Original passes the page file through. Further tests cover threads, tiny pictures, damaged files
 * and the size names.
 */
#include "ScannedPages.h"
#include "support/NamedCases.h"
#include "support/PdfCheck.h"

#include "pdf/CcittG4.h"
#include "pdf/PageBinarize.h"
#include "pdf/PageCompression.h"
#include "platform/Error.h"
#include "platform/JpegCodec.h"
#include "platform/JpegImage.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

namespace corvidane {
namespace {

using test::PrintTo;

// Used both for the page files and for the one-component copy made in PictureSize.
constexpr int kScanQuality = 86;
const QRgb kCream = qRgb(246, 238, 212);
const QRgb kBluePaper = qRgb(214, 228, 246);
const QRgb kWhitePaper = qRgb(243, 242, 236);
const QColor kPencil(172, 172, 178);
// In Binarized, anything more than 60 pixels outside this rectangle counts as margin and must stay
// white.
const QRect kBody(300, 300, 1950, 2700); // one-inch margins

// What is on each test page, drawn on a white letter sheet at 300 dpi.
using Drawing = std::function<void(QPainter&)>;

void text(QPainter& p) {
    test::drawText(p, kBody, Qt::black);
}

// Pencil-grey strokes of value 172 to 178; the light_pencil ink case counts pixels below 181 as
// ink.
void pencil(QPainter& p) {
    test::drawScribbles(p, kBody, kPencil, 3);
}

struct Sheet {
    const char* name;
    Drawing draw;
    QRgb paper;
};

// Built on first call as a function-local static, so the list and its lambdas are made once and
// the references sheet() returns stay valid for the whole program.
const QList<Sheet>& sheets() {
    static const QList<Sheet> all = {
        {"text_on_cream", text, kCream},
        {"text_on_blue_paper", text, kBluePaper},
        {"blank", [](QPainter&) {}, kCream},
        {"light_pencil", pencil, kWhitePaper},
        {"bold_heading_and_black_box",
         [](QPainter& p) {
             test::drawText(p, QRect(300, 300, 1950, 200), Qt::black, 150);
             p.fillRect(QRect(300, 600, 900, 300), Qt::black);
             test::drawText(p, QRect(300, 1000, 1950, 2000), Qt::black);
         },
         kCream},
        {"form_with_red_stamp",
         [](QPainter& p) {
             text(p);
             p.setPen(QPen(Qt::black, 4));
             for (int y = 500; y < 2900; y += 400)
                 p.drawRect(300, y, 1950, 300);
             // A round stamp half an inch across.
             p.setRenderHint(QPainter::Antialiasing);
             p.setPen(QPen(QColor(200, 30, 40), 10));
             p.drawEllipse(QPoint(1900, 2700), 75, 75);
             p.drawText(QRect(1825, 2675, 150, 50), Qt::AlignCenter, "PAID");
         },
         kWhitePaper},
        {"highlighted_line",
         [](QPainter& p) {
             text(p);
             p.setCompositionMode(QPainter::CompositionMode_Multiply);
             p.fillRect(QRect(300, 1200, 1200, 45), QColor(255, 240, 90));
         },
         kWhitePaper},
        {"grey_photo",
         [](QPainter& p) {
             text(p);
             test::drawPhoto(p, QRect(900, 1200, 600, 600), false);
         },
         kCream},
        {"colour_photo",
         [](QPainter& p) {
             text(p);
             test::drawPhoto(p, QRect(600, 1200, 900, 600), true);
         },
         kWhitePaper},
    };
    return all;
}

// Linear search by exact name; an unknown name throws std::logic_error, which fails the test that
// asked for it.
const Sheet& sheet(const char* name) {
    for (const Sheet& s : sheets())
        if (qstrcmp(s.name, name) == 0)
            return s;
    throw std::logic_error("no such sheet");
}

// The clean drawing with no scan effects: it is the source of each scan and also the ground truth
// in Binarized.
QImage drawn(const Sheet& s) {
    QImage page = test::blankSheet();
    QPainter painter(&page);
    s.draw(painter);
    return page;
}

// The sheet's scan as a page file of 300 dpi, made once per test program.
QByteArray pageFile(const char* name) {
    // Each sheet's file is made once and then shared by every test that names it. The map has no
    // lock, which is why the threaded test fills it before starting its workers.
    static QMap<QString, QByteArray> made;
    if (!made.contains(name)) {
        const Sheet& s = sheet(name);
        made[name] = withJpegDensity(encodeJpeg(test::scanned(drawn(s), s.paper, 6), kScanQuality),
                                     {1, 300, 300});
    }
    return made[name];
}

// The same one-bit pictures, bit for bit (the bits past the width aside).
bool sameInk(const QImage& a, const QImage& b) {
    // Compares pixel indices rather than scanline bytes, so padding bits past the width cannot
    // cause a mismatch; pictures of different sizes fail at once.
    if (a.size() != b.size())
        return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixelIndex(x, y) != b.pixelIndex(x, y))
                return false;
    return true;
}

struct KindCase {
    const char* name; // a sheet
    PageKind kind;
};

class PageKindOf : public ::testing::TestWithParam<KindCase> {};

TEST_P(PageKindOf, ScannedPage) {
    const KindCase& c = GetParam();
    // Classification works on the scaled decode from decodeJpegScaled, not on the full page
    // picture.
    const QImage reduced = decodeJpegScaled(pageFile(c.name), 400);
    EXPECT_EQ(classifyPage(reduced), c.kind);
}

// Blank, pencil and a black box all count as Text. A red stamp or a yellow highlight alone makes a
// page Colour, and only the grey photo gives Grey.
INSTANTIATE_TEST_SUITE_P(Sheets, PageKindOf,
                         ::testing::Values(KindCase{"text_on_cream", PageKind::Text},
                                           KindCase{"text_on_blue_paper", PageKind::Text},
                                           KindCase{"blank", PageKind::Text},
                                           KindCase{"light_pencil", PageKind::Text},
                                           KindCase{"bold_heading_and_black_box", PageKind::Text},
                                           KindCase{"form_with_red_stamp", PageKind::Colour},
                                           KindCase{"highlighted_line", PageKind::Colour},
                                           KindCase{"grey_photo", PageKind::Grey},
                                           KindCase{"colour_photo", PageKind::Colour}));

// How well a scanned sheet's ink comes through: the share of the drawn ink
// (pixels darker than `inkBelow` on the white sheet: letters, the middle of
// pencil strokes) black after, and the black pixels there are for each drawn
// one.
struct InkCase {
    const char* name;
    // Grey level below which a pixel of the clean drawing counts as drawn ink: 128 for black text,
    // 181 for pencil so the stroke cores count.
    int inkBelow;
};

class Binarized : public ::testing::TestWithParam<InkCase> {};

TEST_P(Binarized, KeepsTheInkAndNoPaper) {
    const InkCase& c = GetParam();
    const QImage truth = drawn(sheet(c.name)).convertToFormat(QImage::Format_Grayscale8);
    const QImage ink = binarizePage(decodeJpegGrey(pageFile(c.name)), 300);
    // The binarized page keeps the scan's pixel size, so truth and ink pixels line up one to one.
    ASSERT_EQ(ink.size(), truth.size());
    qint64 drawnInk = 0, kept = 0, black = 0, marginBlack = 0;
    for (int y = 0; y < ink.height(); ++y) {
        const uchar* t = truth.constScanLine(y);
        for (int x = 0; x < ink.width(); ++x) {
            // Index 1 is taken as black, the same convention Group4KeepsEdgesAndOddWidths sets up
            // in its colour table.
            const bool isBlack = ink.pixelIndex(x, y) == 1;
            black += isBlack;
            if (t[x] < c.inkBelow) {
                ++drawnInk;
                kept += isBlack;
            }
            // Margin means outside x 240 to 2309 and y 240 to 3059. So x = 239 counts as margin,
            // while x = 240 does not.
            if (!kBody.adjusted(-60, -60, 60, 60).contains(x, y))
                marginBlack += isBlack;
        }
    }
    // Keeps the two ratios below meaningful and free of division by zero; this is also why the
    // blank sheet is not an ink case.
    ASSERT_GT(drawnInk, 10000);
    EXPECT_GT(double(kept) / drawnInk, 0.97);
    // Strokes may thicken, but total black stays under 1.8 times the drawn ink, so tinted paper
    // turning black fails.
    EXPECT_LT(double(black) / drawnInk, 1.8);
    EXPECT_EQ(marginBlack, 0); // paper grain and tint stay white
}

INSTANTIATE_TEST_SUITE_P(Sheets, Binarized,
                         ::testing::Values(InkCase{"text_on_cream", 128},
                                           InkCase{"text_on_blue_paper", 128},
                                           InkCase{"light_pencil", 181}));

// A PDF of one page showing `image` pixel for pixel (a point per pixel).
QByteArray g4Pdf(const PdfPageImage& image) {
    // Pixel width and height double as the page size in points, giving one point per pixel.
    const QByteArray w = QByteArray::number(image.width), h = QByteArray::number(image.height);
    const QByteArray content = "q " + w + " 0 0 " + h + " 0 0 cm /Im1 Do Q";
    // Objects are numbered from 1 in list order: catalog 1, pages 2, page 3, image 4, content 5.
    // The references inside rely on this order. Per the PDF format, K -1 selects Group 4, and
    // BlackIs1 false makes 0 bits black.
    const QList<QByteArray> objects = {
        "<</Type /Catalog /Pages 2 0 R>>", "<</Type /Pages /Kids [3 0 R] /Count 1>>",
        "<</Type /Page /Parent 2 0 R /MediaBox [0 0 " + w + " " + h +
            "] /Resources <</XObject <</Im1 4 0 R>>>> /Contents 5 0 R>>",
        "<</Type /XObject /Subtype /Image /Width " + w + " /Height " + h +
            " /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /CCITTFaxDecode"
            " /DecodeParms <</K -1 /Columns " +
            w + " /Rows " + h + " /BlackIs1 false>> /Length " +
            QByteArray::number(image.data.size()) + ">>\nstream\n" + image.data + "\nendstream",
        "<</Length " + QByteArray::number(content.size()) + ">>\nstream\n" + content +
            "\nendstream"};
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    // Each object's byte offset is recorded before it is appended, for the cross-reference table.
    for (int i = 0; i < objects.size(); ++i) {
        offsets << pdf.size();
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    // The table starts at object 0, the free head entry, so it lists objects.size() + 1 entries.
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    // A ten-digit zero-padded offset, then generation, type and a space plus LF: each entry is 20
    // bytes, as the format requires.
    for (const qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    // startxref points back at the byte offset of the xref keyword saved above.
    pdf += "trailer\n<</Size " + QByteArray::number(objects.size() + 1) +
           " /Root 1 0 R>>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

TEST(PageCompression, TextPageIsItsInkInGroup4AsAPdfReaderShowsIt) {
    const QByteArray jpeg = pageFile("text_on_cream");
    const PdfPageImage page = compressPage(jpeg, PdfSize::Compact, "Page1.jpg");
    EXPECT_EQ(page.encoding, PdfPageImage::Encoding::CcittG4);
    EXPECT_EQ(page.kind, PageKind::Text);
    EXPECT_FALSE(page.passthrough);
    EXPECT_EQ(page.components, 1);
    ASSERT_EQ(QSize(page.width, page.height), QSize(test::kLetterWidth, test::kLetterHeight));
    EXPECT_LT(page.data.size(), jpeg.size() / 5);

    // The Group 4 data must decode to exactly the ink that binarizePage gives for the same page
    // file.
    const QImage ink = binarizePage(decodeJpegGrey(jpeg), 300);
    EXPECT_TRUE(sameInk(decodeCcittG4(page.data, page.width, page.height), ink));

    // A reader decodes it with black where the ink is.
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath("g4.pdf");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(g4Pdf(page));
    file.close();
    // qpdf must accept the hand-built PDF's structure before its image is listed.
    EXPECT_TRUE(test::passesQpdfCheck(path));
    const QList<test::ListedImage> listed = test::listedImages(path);
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed[0].encoding, "ccitt");
    // poppler's own CCITTFaxDecode, as the page's image at its size.
    QProcess pdfimages;
    // pdfimages -png names its outputs after the given prefix with a three-digit index, so the
    // single image is image-000.png.
    pdfimages.start("pdfimages", {"-png", path, QDir(dir.path()).filePath("image")});
    ASSERT_TRUE(pdfimages.waitForFinished(60000));
    ASSERT_EQ(pdfimages.exitCode(), 0);
    const QImage shown = QImage(QDir(dir.path()).filePath("image-000.png"))
                             .convertToFormat(QImage::Format_Grayscale8);
    ASSERT_EQ(shown.size(), ink.size());
    qint64 differing = 0;
    for (int y = 0; y < ink.height(); ++y)
        for (int x = 0; x < ink.width(); ++x)
            differing += (shown.constScanLine(y)[x] < 128) != (ink.pixelIndex(x, y) == 1);
    EXPECT_EQ(differing, 0);
}

TEST(PageCompression, Group4KeepsEdgesAndOddWidths) {
    // Ink in the first and last columns and rows, a width not a whole byte.
    QImage ink(37, 5, QImage::Format_Mono);
    ink.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    ink.fill(0);
    for (int y = 0; y < 5; ++y) {
        ink.setPixel(0, y, 1);
        // The last column alternates between ink and no ink row by row, and the diagonal at x = 7y
        // reaches x = 28 on the bottom row.
        ink.setPixel(36, y, y % 2);
        ink.setPixel(y * 7, y, 1);
    }
    EXPECT_TRUE(sameInk(decodeCcittG4(encodeCcittG4(ink), 37, 5), ink));
}

TEST(PageCompression, OriginalIsThePageFileUndecoded) {
    for (const int components : {1, 3}) {
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(qRgb(90, 140, 200));
        // The component count compressPage reports must follow how the file was encoded: 1 for the
        // grey encoder, 3 otherwise.
        const QByteArray jpeg = components == 1 ? encodeJpegGrey(picture, 80) : encodeJpeg(picture);
        const PdfPageImage page = compressPage(jpeg, PdfSize::Original, "Page1.jpg");
        EXPECT_TRUE(page.passthrough);
        EXPECT_EQ(page.data, jpeg);
        EXPECT_EQ(page.encoding, PdfPageImage::Encoding::Jpeg);
        EXPECT_EQ(page.components, components);
        EXPECT_EQ(QSize(page.width, page.height), QSize(64, 48));
    }
}

// Grey and colour pages: what each size makes of them.
struct SizeCase {
    const char* name;
    const char* sheet;
    bool greyFile; // the page file is a one-component JPEG
    PdfSize size;
    PageKind kind;
    int components;
    // Expected output size in pixels: the full letter page, or each side halved for Smallest.
    QSize pixels;
};

class PictureSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(PictureSize, IsSmallerJpeg) {
    const SizeCase& c = GetParam();
    QByteArray jpeg = pageFile(c.sheet);
    if (c.greyFile)
        jpeg = withJpegDensity(encodeJpegGrey(decodeJpeg(jpeg), kScanQuality), {1, 300, 300});
    const PdfPageImage page = compressPage(jpeg, c.size, "Page2.jpg");
    EXPECT_EQ(page.kind, c.kind);
    EXPECT_EQ(page.encoding, PdfPageImage::Encoding::Jpeg);
    EXPECT_FALSE(page.passthrough);
    EXPECT_LT(page.data.size(), jpeg.size());
    EXPECT_EQ(QSize(page.width, page.height), c.pixels);
    // The output's own header, checked as a whole, must agree with the size and components
    // compressPage reported.
    const JpegHeader header = readJpegHeader(page.data, {}, JpegCheck::Whole);
    EXPECT_EQ(header.components, c.components);
    EXPECT_EQ(QSize(header.width, header.height), c.pixels);
}

const QSize kFull(test::kLetterWidth, test::kLetterHeight);
// Integer division, so an odd side rounds down.
const QSize kHalf(test::kLetterWidth / 2, test::kLetterHeight / 2);

// Compact keeps the pixel size and Smallest halves it; a colour page stored as a grey file is
// classified Grey, with one component.
INSTANTIATE_TEST_SUITE_P(
    Pages, PictureSize,
    ::testing::Values(
        SizeCase{"grey_compact", "grey_photo", false, PdfSize::Compact, PageKind::Grey, 1, kFull},
        SizeCase{"grey_smallest", "grey_photo", false, PdfSize::Smallest, PageKind::Grey, 1, kHalf},
        SizeCase{"grey_file_of_colour_page", "colour_photo", true, PdfSize::Compact, PageKind::Grey,
                 1, kFull},
        SizeCase{"colour_compact", "colour_photo", false, PdfSize::Compact, PageKind::Colour, 3,
                 kFull},
        SizeCase{"colour_smallest", "form_with_red_stamp", false, PdfSize::Smallest,
                 PageKind::Colour, 3, kHalf}));

TEST(PageCompression, PagesMadeAtOnceAreThoseMadeOneByOne) {
    const QList<const char*> names = {"text_on_cream", "light_pencil", "grey_photo",
                                      "colour_photo"};
    // The page-file cache is a plain static map, so every entry is made here before any thread
    // reads it.
    for (const char* name : names)
        pageFile(name); // made before the threads share them
    QList<PdfPageImage> together(names.size());
    std::vector<std::thread> workers;
    for (int i = 0; i < names.size(); ++i)
        workers.emplace_back(
            [&, i] { together[i] = compressPage(pageFile(names[i]), PdfSize::Compact, names[i]); });
    for (std::thread& worker : workers)
        worker.join();
    // Pages compressed in parallel must be byte-identical to those compressed one at a time.
    for (int i = 0; i < names.size(); ++i)
        EXPECT_EQ(together[i].data,
                  compressPage(pageFile(names[i]), PdfSize::Compact, names[i]).data)
            << names[i];
}

TEST(PageCompression, TinyPagesAreMadeToo) {
    for (const QSize pixels : {QSize(40, 30), QSize(2, 2), QSize(1, 9)}) {
        QImage picture(pixels, QImage::Format_RGB32);
        picture.fill(qRgb(250, 250, 245));
        QPainter(&picture).fillRect(0, 0, 20, 1, Qt::black);
        const QByteArray jpeg = encodeJpeg(picture);
        for (const PdfSize size : {PdfSize::Compact, PdfSize::Smallest}) {
            const PdfPageImage page = compressPage(jpeg, size, "Page1.jpg");
            EXPECT_EQ(page.kind, PageKind::Text);
            EXPECT_EQ(QSize(page.width, page.height), pixels);
            // Even pictures this small must be classified as Text, keep their size and come out no
            // larger than the input.
            EXPECT_LE(page.data.size(), jpeg.size());
        }
    }
}

TEST(PageCompression, DamagedPageNamesItsFile) {
    const QByteArray jpeg = pageFile("text_on_cream");
    for (const PdfSize size : {PdfSize::Original, PdfSize::Compact, PdfSize::Smallest}) {
        try {
            // The first half of a valid page file serves as a damaged one. Every size, Original
            // included, must throw an error that names the given path.
            compressPage(jpeg.left(jpeg.size() / 2), size, "/work/Temp/Page7.jpg");
            ADD_FAILURE() << "no error for " << qPrintable(pdfSizeName(size));
        } catch (const Error& e) {
            EXPECT_TRUE(e.text().contains("/work/Temp/Page7.jpg")) << qPrintable(e.text());
        }
    }
}

TEST(PageCompression, SizeNames) {
    for (const PdfSize size : {PdfSize::Original, PdfSize::Compact, PdfSize::Smallest})
        EXPECT_EQ(pdfSizeFromName(pdfSizeName(size)), size);
    EXPECT_EQ(pdfSizeName(PdfSize::Compact), "Compact");
    EXPECT_EQ(pdfSizeName(PdfSize::Smallest), "Smallest");
    EXPECT_EQ(pdfSizeName(PdfSize::Original), "Original");
    // Only exact names map back. Anything else, whether empty, in the wrong case or with a
    // trailing space, falls back to Original.
    for (const char* other : {"", "compact", "Small", "Smallest "})
        EXPECT_EQ(pdfSizeFromName(other), PdfSize::Original) << other;
}

} // namespace
} // namespace corvidane
