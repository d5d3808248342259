/*
 * Tests of the TPDF writer's output. An empty document is compared byte for byte with a file
 * assembled here. Each further page adds four objects (image, content, resources, page) before the
 * closing information object, and the cross-reference offsets are read back. Further tests cover
 * the rule for compressing streams, how pictures are placed and encoded, escaping of the
 * information entries, and what BeginDoc, NewPage and EndDoc do outside a document. Most saved
 * files are also checked with qpdf or inspected with the PDF tools.
 */
#include "PdfTestHelpers.h"
#include "support/NamedCases.h"

#include "pdf/TPDFCanvas.h"
#include "pdf/TPDFResources.h"
#include "platform/Error.h"
#include "platform/JpegImage.h"
#include "support/TestHome.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace corvidane {
namespace {

using test::PrintTo;

using test::fixedDate;
using test::saved;

// Different seeds give different pictures, so each page's image can be told apart.
JpegImage smallJpeg(int seed = 0, QSize size = {35, 39}) {
    return JpegImage::fromData(test::testJpeg(size, seed));
}

// A document of `pages` Letter portrait pages, each filled by one JPEG, as the
// Create command draws them.
void buildPages(TPDF& pdf, int pages) {
    // A fixed date keeps the saved bytes the same from run to run.
    pdf.CreationDate = fixedDate();
    pdf.BeginDoc();
    for (int i = 1; i <= pages; ++i) {
        pdf.Canvas().DrawGraphic(0, 0, smallJpeg(i), pdf.PageWidth, pdf.PageHeight);
        // NewPage only goes between pages, because BeginDoc opens the first page and EndDoc
        // finishes the last one. An extra NewPage would leave a blank trailing page.
        if (i < pages)
            pdf.NewPage();
    }
    pdf.EndDoc();
}

TEST(TPDF, EmptyDocumentIsSixObjectsByteForByte) {
    TPDF pdf;
    pdf.CreationDate = fixedDate();
    pdf.BeginDoc();
    pdf.EndDoc();

    // Object order for an empty document: catalog, pages, content, resources, page, information.
    // Even an empty document has one page.
    const QList<QByteArray> bodies = {
        "<</Type /Catalog\r\n/Pages 2 0 R\r\n>>\r\n",
        "<</Type /Pages\r\n/Kids [\r\n5 0 R\r\n]\r\n/Count 1\r\n>>\r\n",
        "<</Length 0\r\n>>\r\nstream\r\nendstream\r\n",
        "<</ProcSet [/PDF]\r\n>>\r\n",
        "<</Type /Page\r\n/Parent 2 0 R\r\n/MediaBox [0 0 612 792]\r\n/Contents 3 0 R\r\n"
        "/Resources 4 0 R\r\n>>\r\n",
        "<</CreationDate (D:20050105143012)\r\n>>\r\n",
    };
    QByteArray body = "%PDF-1.4\r\n";
    QByteArray xref = "xref\r\n0 7\r\n0000000000 65535 f\r\n";
    for (int i = 0; i < bodies.size(); ++i) {
        // The offset is taken before the object is appended, so it points at that object's "n 0
        // obj" line. The 10-byte header puts object 1 at offset 10.
        xref += QByteArray::number(body.size()).rightJustified(10, '0') + " 00000 n\r\n";
        body += QByteArray::number(i + 1) + " 0 obj\r\n" + bodies[i] + "endobj\r\n";
    }
    // Size 7 counts the six objects plus free entry 0. The startxref value is the body's length,
    // because the table starts right after the last object.
    const QByteArray expected = body + xref +
                                "trailer\r\n<</Size 7\r\n/Root 1 0 R\r\n/Info 6 0 R\r\n>>\r\n" +
                                "startxref\r\n" + QByteArray::number(body.size()) + "\r\n%%EOF\r\n";
    EXPECT_EQ(saved(pdf), expected);

    test::CheckedFolder folder;
    const QString path = folder.save(pdf, "empty.pdf");
    EXPECT_EQ(test::pdfInfo(path).value("Pages"), "1");
}

TEST(TPDF, CrossReferenceTableGivesEveryObjectsOffset) {
    TPDF pdf;
    buildPages(pdf, 3);
    const QByteArray file = saved(pdf);

    const QList<test::XrefEntry> xref = test::xrefOf(file);
    // Four objects per page, plus catalog, pages, information and the free entry 0: 4 * 3 + 4 =
    // 16.
    ASSERT_EQ(xref.size(), 4 * 3 + 4);
    EXPECT_EQ(xref[0].line, "0000000000 65535 f\r\n");
    EXPECT_EQ(xref[1].line, "0000000010 00000 n\r\n");
    // Object 2 sits at 63: 10 for the header, plus 9 for "1 0 obj\r\n", 36 for the catalog and 8
    // for "endobj\r\n".
    EXPECT_EQ(xref[2].line, "0000000063 00000 n\r\n");
    for (int i = 1; i < xref.size(); ++i) {
        EXPECT_EQ(xref[i].line.size(), 20);
        EXPECT_TRUE(file.mid(xref[i].offset).startsWith(QByteArray::number(i) + " 0 obj\r\n"))
            << "object " << i;
    }
    EXPECT_TRUE(file.contains("trailer\r\n<</Size 16\r\n/Root 1 0 R\r\n/Info 15 0 R\r\n>>\r\n"));
    EXPECT_TRUE(file.endsWith("\r\n%%EOF\r\n"));
    test::CheckedFolder folder;
    folder.save(pdf, "xref.pdf");
}

TEST(TPDF, PageKUsesObjectsFourKMinusOneToFourKPlusTwo) {
    TPDF pdf;
    buildPages(pdf, 3);
    // Positions are zero-based, so position p holds object p + 1. Here that is 12 page objects
    // plus catalog, pages and information.
    ASSERT_EQ(pdf.ObjectCount(), 4 * 3 + 3);
    for (int k = 1; k <= 3; ++k) {
        // Page k's image is at position 4k - 2 (object 4k - 1), its content at 4k - 1, its
        // resources at 4k and its page object at 4k + 1. The references inside use object numbers,
        // which are one higher than positions.
        EXPECT_TRUE(pdf.ObjectBody(4 * k - 2).startsWith("<</Type /XObject\r\n")) << k;
        EXPECT_TRUE(pdf.ObjectBody(4 * k - 1).contains("/Im" + QByteArray::number(k) + " Do")) << k;
        EXPECT_TRUE(pdf.ObjectBody(4 * k).startsWith("<</ProcSet")) << k;
        EXPECT_TRUE(pdf.ObjectBody(4 * k + 1).contains("/Contents " + QByteArray::number(4 * k) +
                                                       " 0 R\r\n/Resources " +
                                                       QByteArray::number(4 * k + 1) + " 0 R\r\n"))
            << k;
    }
    EXPECT_EQ(pdf.KidsText(), "6 0 R\r\n10 0 R\r\n14 0 R\r\n");
    EXPECT_EQ(pdf.ObjectBody(1), "<</Type /Pages\r\n/Kids [\r\n6 0 R\r\n10 0 R\r\n14 0 R\r\n]\r\n"
                                 "/Count 3\r\n>>\r\n");
    // The information object comes last, after every page's objects.
    EXPECT_TRUE(pdf.ObjectBody(14).contains("/CreationDate"));
    test::CheckedFolder folder;
    folder.save(pdf, "three.pdf");
}

TEST(TPDF, LetterPortraitPageHoldsThe35ByteContentStream) {
    TPDF pdf;
    buildPages(pdf, 1);
    // The stream is 3 + 20 + 9 + 3 = 35 bytes. The cm matrix stretches the unit-square image over
    // the whole 612 x 792 page.
    EXPECT_EQ(
        pdf.ObjectBody(3),
        "<</Length 35\r\n>>\r\nstream\r\nq\r\n612 0 0 792 0 0 cm\r\n/Im1 Do\r\nQ\r\nendstream\r\n");
    EXPECT_EQ(pdf.ObjectBody(4),
              "<</ProcSet [/PDF /ImageC]\r\n/XObject <<\r\n/Im1 3 0 R\r\n>>\r\n>>\r\n");
    EXPECT_EQ(pdf.ObjectBody(5), "<</Type /Page\r\n/Parent 2 0 R\r\n/MediaBox [0 0 612 792]\r\n"
                                 "/Contents 4 0 R\r\n/Resources 5 0 R\r\n>>\r\n");
    test::CheckedFolder folder;
    folder.save(pdf, "letter.pdf");
}

TEST(TPDF, ImageNamesCountOnAcrossPages) {
    TPDF pdf;
    buildPages(pdf, 2);
    // Image names count on through the document, so page 2's only image is /Im2, not /Im1.
    EXPECT_EQ(pdf.ObjectBody(4),
              "<</ProcSet [/PDF /ImageC]\r\n/XObject <<\r\n/Im1 3 0 R\r\n>>\r\n>>\r\n");
    EXPECT_TRUE(pdf.ObjectBody(7).contains("\r\n/Im2 Do\r\n"));
    EXPECT_EQ(pdf.ObjectBody(8),
              "<</ProcSet [/PDF /ImageC]\r\n/XObject <<\r\n/Im2 7 0 R\r\n>>\r\n>>\r\n");
    test::CheckedFolder folder;
    const QString path = folder.save(pdf, "two.pdf");
    const auto images = test::listedImages(path);
    ASSERT_EQ(images.size(), 2);
    EXPECT_EQ(images[0].page, 1);
    EXPECT_EQ(images[1].page, 2);
}

// Drawing one JpegImage twice makes two image objects rather than one shared object.
TEST(TPDF, SamePictureTwiceOnOnePageIsTwoImages) {
    TPDF pdf;
    pdf.BeginDoc();
    const JpegImage picture = smallJpeg();
    pdf.Canvas().DrawGraphic(0, 0, picture, 306, 396);
    pdf.Canvas().DrawGraphic(306, 396, picture, 306, 396);
    pdf.EndDoc();

    EXPECT_TRUE(pdf.ObjectBody(2).startsWith("<</Type /XObject"));
    EXPECT_TRUE(pdf.ObjectBody(3).startsWith("<</Type /XObject"));
    EXPECT_EQ(
        pdf.ObjectBody(5),
        "<</ProcSet [/PDF /ImageC]\r\n/XObject <<\r\n/Im1 3 0 R\r\n/Im2 4 0 R\r\n>>\r\n>>\r\n");
    // Two draws make 74 bytes of content, still below the compression edge.
    EXPECT_EQ(pdf.ObjectBody(4), "<</Length 74\r\n>>\r\nstream\r\n"
                                 "q\r\n306 0 0 396 0 396 cm\r\n/Im1 Do\r\nQ\r\n"
                                 "q\r\n306 0 0 396 306 0 cm\r\n/Im2 Do\r\nQ\r\nendstream\r\n");
    test::CheckedFolder folder;
    EXPECT_EQ(test::listedImages(folder.save(pdf, "twice.pdf")).size(), 2);
}

TEST(TPDF, ContentStreamOverOneHundredBytesIsCompressed) {
    TPDF pdf;
    pdf.BeginDoc();
    const JpegImage picture = smallJpeg();
    for (int i = 0; i < 4; ++i)
        pdf.Canvas().DrawGraphic(0, 198 * i, picture, 612, 198);
    const QByteArray text = pdf.Canvas().ContentText();
    ASSERT_GT(text.size(), 100);
    pdf.EndDoc();

    // Four images fill positions 2 to 5, so the content stream is at position 6. Four draws push
    // it past 100 bytes.
    const TPDFObject& content = pdf.Object(6);
    EXPECT_TRUE(content.pieces[0].startsWith("<</Filter /FlateDecode\r\n/Length "));
    EXPECT_EQ(test::inflated(content.pieces[1], text.size()), text);
    test::CheckedFolder folder;
    folder.save(pdf, "four.pdf");
}

TEST(TPDF, PageBlankOfPicturesListsOnlyTheProcedureSet) {
    TPDF pdf;
    pdf.BeginDoc();
    pdf.Canvas().DrawGraphic(0, 0, smallJpeg(), 612, 792);
    pdf.NewPage();
    pdf.EndDoc();
    // A page with nothing drawn gets an empty content stream and resources listing only /PDF.
    EXPECT_EQ(pdf.ObjectBody(6), "<</Length 0\r\n>>\r\nstream\r\nendstream\r\n");
    EXPECT_EQ(pdf.ObjectBody(7), "<</ProcSet [/PDF]\r\n>>\r\n");
    test::CheckedFolder folder;
    EXPECT_EQ(test::pdfInfo(folder.save(pdf, "blank.pdf")).value("Pages"), "2");
}

// `compress` sets TPDF::Compress, `size` is the data length, `dictionary` holds entries given by
// the caller, and `compressed` is the expected outcome.
struct StreamCase {
    const char* name;
    bool compress;
    int size;
    QByteArray dictionary;
    bool compressed;
};

class AddStreamRule : public ::testing::TestWithParam<StreamCase> {};

// The rule shown by the cases: a stream is deflated only when Compress is on, the data exceeds 100
// bytes and the dictionary names no filter of its own. /Filter /FlateDecode goes after the
// caller's entries and before /Length, which then gives the stored (compressed) size.
TEST_P(AddStreamRule, CompressesOnlyLongUnfilteredStreamsWhenAllowed) {
    const StreamCase& c = GetParam();
    TPDF pdf;
    pdf.Compress = c.compress;
    QByteArray data(c.size, '\0');
    // Seven repeating letters make the data compressible, so the stored form must be smaller.
    for (int i = 0; i < c.size; ++i)
        data[i] = char('a' + i % 7);
    // AddStream works even without BeginDoc. The first object added takes position 0.
    const int position = pdf.AddStream(c.dictionary, data);
    EXPECT_EQ(position, 0);

    const TPDFObject& object = pdf.Object(position);
    ASSERT_EQ(object.pieces.size(), 3);
    const QByteArray stored = object.pieces[1];
    if (c.compressed) {
        EXPECT_EQ(object.pieces[0], "<<" + c.dictionary + "/Filter /FlateDecode\r\n/Length " +
                                        QByteArray::number(stored.size()) + "\r\n>>\r\nstream\r\n");
        EXPECT_LT(stored.size(), data.size());
        EXPECT_EQ(test::inflated(stored, data.size()), data);
    } else {
        EXPECT_EQ(object.pieces[0], "<<" + c.dictionary + "/Length " + QByteArray::number(c.size) +
                                        "\r\n>>\r\nstream\r\n");
        EXPECT_EQ(stored, data);
    }
    EXPECT_EQ(object.pieces[2], "endstream\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, AddStreamRule,
    ::testing::Values(
        StreamCase{"hundred_bytes_stay", true, 100, "", false},
        StreamCase{"hundred_and_one_compressed", true, 101, "", true},
        StreamCase{"compress_off", false, 101, "", false},
        StreamCase{"compress_off_large", false, 100000, "", false},
        StreamCase{"entries_kept_before_filter", true, 500, "/Type /XObject\r\n", true},
        StreamCase{"filter_named_already", true, 500, "/Filter /DCTDecode\r\n", false}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST(TPDF, CompressOffLeavesEveryStreamPlain) {
    TPDF pdf;
    pdf.Compress = false;
    pdf.BeginDoc();
    // Each 20 x 20 bitmap is 1200 bytes of RGB, and the content passes 100 bytes. Without
    // Compress, neither is deflated.
    for (int i = 0; i < 4; ++i)
        pdf.Canvas().DrawGraphic(0, 0, QImage(QSize(20, 20), QImage::Format_RGB32), 612, 792);
    pdf.EndDoc();
    EXPECT_FALSE(saved(pdf).contains("/FlateDecode"));
    test::CheckedFolder folder;
    folder.save(pdf, "plain.pdf");
}

TEST(TPDF, PageSizeIsReadWhenThePageIsFinished) {
    TPDF pdf;
    pdf.BeginDoc();
    const QList<QSize> sizes = {{612, 792}, {792, 612}, {612, 792}};
    for (int i = 0; i < sizes.size(); ++i) {
        pdf.Canvas().DrawGraphic(0, 0, smallJpeg(i), 100, 100);
        // The size is set after the page's drawing. It still applies, because it is read when
        // NewPage or EndDoc finishes the page.
        pdf.PageWidth = sizes[i].width();
        pdf.PageHeight = sizes[i].height();
        if (i + 1 < sizes.size())
            pdf.NewPage();
    }
    pdf.EndDoc();
    // Position 9 (4 * 2 + 1) is the second page's page object.
    EXPECT_TRUE(pdf.ObjectBody(9).contains("/MediaBox [0 0 792 612]\r\n"));
    test::CheckedFolder folder;
    EXPECT_EQ(test::pageSizes(folder.save(pdf, "sizes.pdf")), sizes);
}

// The expected translation y is pageHeight - y - height. For example, 792 - 100 - 412 = 280 and
// 1008 - 72 - 864 = 72.
struct PlacementCase {
    int pageHeight, x, y, width, height;
    QByteArray line;
};

// Names each case by its expected cm line in test output.
void PrintTo(const PlacementCase& c, std::ostream* os) {
    *os << c.line.constData();
}

class DrawGraphicPlacement : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(DrawGraphicPlacement, WritesTheTransformationFromTheTopLeftCorner) {
    const PlacementCase& c = GetParam();
    TPDF pdf;
    pdf.BeginDoc();
    pdf.PageHeight = c.pageHeight;
    pdf.Canvas().DrawGraphic(c.x, c.y, smallJpeg(), c.width, c.height);
    EXPECT_EQ(pdf.Canvas().ContentText(), "q\r\n" + c.line + "\r\n/Im1 Do\r\nQ\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Rectangles, DrawGraphicPlacement,
    ::testing::Values(PlacementCase{612, 0, 0, 792, 612, "792 0 0 612 0 0 cm"},
                      PlacementCase{792, 0, 100, 612, 412, "612 0 0 412 0 280 cm"},
                      PlacementCase{1008, 36, 72, 540, 864, "540 0 0 864 36 72 cm"}));

TEST(TPDF, BitmapBecomesRgbRows) {
    QImage picture(2, 2, QImage::Format_RGB32);
    picture.setPixel(0, 0, qRgb(255, 0, 0));
    picture.setPixel(1, 0, qRgb(0, 255, 0));
    picture.setPixel(0, 1, qRgb(0, 0, 255));
    picture.setPixel(1, 1, qRgb(255, 255, 255));
    TPDF pdf;
    pdf.BeginDoc();
    pdf.Canvas().DrawGraphic(0, 0, picture, 612, 792);
    pdf.EndDoc();

    // Twelve bytes of RGB, top row first, stay under the 100-byte threshold and are stored raw.
    EXPECT_EQ(pdf.ObjectBody(2),
              "<</Type /XObject\r\n/Subtype /Image\r\n/Width 2\r\n/Height 2\r\n"
              "/ColorSpace /DeviceRGB\r\n/BitsPerComponent 8\r\n/Length 12\r\n>>\r\n"
              "stream\r\n" +
                  QByteArray::fromHex("FF000000FF000000FFFFFFFF") + "endstream\r\n");
    test::CheckedFolder folder;
    const QString path = folder.save(pdf, "bitmap.pdf");
    // At 18 dpi the 612 x 792 point page renders as 612 / 72 * 18 = 153 by 198 pixels. Each cell
    // is about 76 x 99 pixels, and the probes sit at the cells' centres.
    const QImage page = test::renderPage(path, 1, 18); // 153 x 198 pixels, 2 x 2 cells
    EXPECT_EQ(page.pixel(38, 50), qRgb(255, 0, 0));
    EXPECT_EQ(page.pixel(114, 50), qRgb(0, 255, 0));
    EXPECT_EQ(page.pixel(38, 148), qRgb(0, 0, 255));
    EXPECT_EQ(page.pixel(114, 148), qRgb(255, 255, 255));
}

TEST(TPDF, LargerBitmapIsCompressedRowByRow) {
    // The pixels are opaque. The expected rows carry only red, green and blue, so alpha is
    // dropped, and 6 * 6 * 3 = 108 bytes exceeds the threshold.
    QImage picture(6, 6, QImage::Format_ARGB32);
    QByteArray rows;
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) {
            const QRgb c = qRgb(40 * x, 40 * y, 7 * (x + y));
            picture.setPixel(x, y, c);
            rows += char(qRed(c));
            rows += char(qGreen(c));
            rows += char(qBlue(c));
        }
    TPDF pdf;
    pdf.BeginDoc();
    pdf.Canvas().DrawGraphic(0, 0, picture, 612, 792);
    pdf.EndDoc();
    const TPDFObject& image = pdf.Object(2);
    EXPECT_TRUE(image.pieces[0].contains("/Filter /FlateDecode\r\n"));
    EXPECT_EQ(test::inflated(image.pieces[1], 108), rows);
    test::CheckedFolder folder;
    folder.save(pdf, "bitmap6.pdf");
}

TEST(TPDF, JpegDataIsTheFileByteForByteAndShared) {
    const QByteArray bytes = test::testJpeg({39, 41}, 5, 86);
    const JpegImage picture = JpegImage::fromData(bytes);
    TPDF pdf;
    pdf.BeginDoc();
    pdf.Canvas().DrawGraphic(0, 0, picture, 612, 792);
    pdf.EndDoc();

    const TPDFObject& image = pdf.Object(2);
    EXPECT_EQ(image.pieces[0],
              "<</Type /XObject\r\n/Subtype /Image\r\n/Width 39\r\n/Height 41\r\n"
              "/ColorSpace /DeviceRGB\r\n/BitsPerComponent 8\r\n/Filter /DCTDecode\r\n"
              "/Length " +
                  QByteArray::number(bytes.size()) + "\r\n>>\r\nstream\r\n");
    EXPECT_EQ(image.pieces[1], bytes);
    // The document holds the picture's own buffer, not a copy of it.
    EXPECT_EQ(image.pieces[1].constData(), picture.data().constData());

    test::CheckedFolder folder;
    const QString path = folder.save(pdf, "jpeg.pdf");
    EXPECT_EQ(test::extractedImages(path), QList<QByteArray>{bytes});
    // The image at position 2 is object 3 in the file.
    EXPECT_EQ(test::rawStreamData(path, 3), bytes);
}

TEST(TPDF, InformationEntriesInOrderAndOnlyWhenSet) {
    TPDF pdf;
    pdf.CreationDate = fixedDate();
    pdf.Title = "report.pdf";
    pdf.Subject = "Invoices";
    pdf.Producer = "Orbek PDF Engine";
    pdf.BeginDoc();
    pdf.EndDoc();
    // Entries appear in a fixed order, not the order in which they were set, and unset ones are
    // left out.
    EXPECT_EQ(pdf.ObjectBody(5),
              "<</Title (report.pdf)\r\n/Subject (Invoices)\r\n"
              "/Producer (Orbek PDF Engine)\r\n/CreationDate (D:20050105143012)\r\n>>\r\n");

    pdf.Author = "Ann";
    pdf.Keywords = "tax 2005";
    pdf.Creator = "Corvidane";
    pdf.Title.clear();
    // A second BeginDoc and EndDoc rebuild the information object from the current fields, so the
    // cleared Title disappears and the new fields appear.
    pdf.BeginDoc();
    pdf.EndDoc();
    EXPECT_EQ(pdf.ObjectBody(5),
              "<</Author (Ann)\r\n/Subject (Invoices)\r\n/Keywords (tax 2005)\r\n"
              "/Creator (Corvidane)\r\n/Producer (Orbek PDF Engine)\r\n"
              "/CreationDate (D:20050105143012)\r\n>>\r\n");
    test::CheckedFolder folder;
    const auto info = test::pdfInfo(folder.save(pdf, "info.pdf"));
    EXPECT_EQ(info.value("Author"), "Ann");
    EXPECT_EQ(info.value("Creator"), "Corvidane");
}

TEST(TPDF, CreationDateDefaultsToTheLocalTimeAtEndDoc) {
    TPDF pdf;
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    pdf.BeginDoc();
    pdf.EndDoc();
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);
    const QByteArray info = pdf.ObjectBody(5);
    const QByteArray text = info.mid(info.indexOf("(D:") + 3, 14);
    const QDateTime written = QDateTime::fromString(QString::fromLatin1(text), "yyyyMMddHHmmss");
    ASSERT_TRUE(written.isValid()) << text.constData();
    // The written date has whole seconds only, so `before` is cut to its second. The one-second
    // margins allow for the clock passing a second boundary.
    EXPECT_GE(written, before.addMSecs(-before.time().msec()));
    EXPECT_LE(written, after);
    test::CheckedFolder folder;
    folder.save(pdf, "now.pdf");
}

struct TitleCase {
    const char* name;
    QString title;
    QByteArray entry;
};

class InformationText : public ::testing::TestWithParam<TitleCase> {};

TEST_P(InformationText, IsEscapedAndReadsBackIntact) {
    const TitleCase& c = GetParam();
    TPDF pdf;
    pdf.Title = c.title;
    pdf.Keywords = c.title;
    pdf.BeginDoc();
    pdf.EndDoc();
    EXPECT_TRUE(pdf.ObjectBody(5).startsWith("<</Title " + c.entry + "\r\n/Keywords " + c.entry))
        << pdf.ObjectBody(5).toHex(' ').constData();
    test::CheckedFolder folder;
    const auto info = test::pdfInfo(folder.save(pdf, "title.pdf"));
    EXPECT_EQ(info.value("Title"), c.title);
    EXPECT_EQ(info.value("Keywords"), c.title);
}

// Parentheses are escaped even when balanced, and backslashes are doubled. Non-ASCII text becomes
// UTF-16BE after the FEFF mark, and escaping then applies to those bytes: "(é)" gives FEFF 0028
// 00E9 0029, with a backslash before the 0x28 and 0x29 bytes.
INSTANTIATE_TEST_SUITE_P(
    Titles, InformationText,
    ::testing::Values(
        TitleCase{"plain", "report.pdf", "(report.pdf)"},
        TitleCase{"parentheses", "Q3 (draft).pdf", "(Q3 \\(draft\\).pdf)"},
        TitleCase{"unbalanced", "a) b", "(a\\) b)"},
        TitleCase{"backslash", "C:\\scans", "(C:\\\\scans)"},
        TitleCase{"umlaut", QString::fromUtf8("Übersicht"),
                  "(" + QByteArray::fromHex("FEFF00DC00620065007200730069006300680074") + ")"},
        TitleCase{"non_ascii_with_parenthesis", QString::fromUtf8("(é)"),
                  "(" + QByteArray::fromHex("FEFF005C") + "(" + QByteArray::fromHex("00E9005C") +
                      ")" + ")"}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST(TPDF, LifeCycleOutsideADocument) {
    TPDF pdf;
    // Before BeginDoc, NewPage and EndDoc change nothing.
    pdf.NewPage();
    pdf.EndDoc();
    EXPECT_EQ(pdf.PageCount(), 0);
    EXPECT_EQ(pdf.ObjectCount(), 0);

    // Page size and information fields set outside a document survive BeginDoc.
    pdf.PageWidth = 792;
    pdf.PageHeight = 612;
    pdf.Title = "kept";
    pdf.BeginDoc();
    EXPECT_EQ(pdf.PageCount(), 1);
    pdf.Canvas().DrawGraphic(0, 0, smallJpeg(), 10, 10);
    pdf.NewPage();
    EXPECT_EQ(pdf.PageCount(), 2);
    pdf.BeginDoc(); // starts over: no objects of the first start survive
    EXPECT_EQ(pdf.ObjectCount(), 2);
    EXPECT_EQ(pdf.KidsText(), "");
    EXPECT_TRUE(pdf.Canvas().ContentText().isEmpty());
    // The restart also resets the image numbering, so the next image is /Im1 again at the same
    // positions as a fresh document.
    EXPECT_EQ(pdf.Resources().ImageCount(), 0);
    pdf.Canvas().DrawGraphic(0, 0, smallJpeg(), 10, 10);
    pdf.EndDoc();
    // EndDoc finishes the document, so no page is open afterwards.
    EXPECT_EQ(pdf.PageCount(), 0);
    EXPECT_TRUE(pdf.ObjectBody(4).contains("/Im1 3 0 R"));
    EXPECT_TRUE(pdf.ObjectBody(5).contains("/MediaBox [0 0 792 612]"));
    EXPECT_TRUE(pdf.ObjectBody(6).startsWith("<</Title (kept)"));
    test::CheckedFolder folder;
    folder.save(pdf, "again.pdf");
}

TEST(TPDF, SaveToFileReplacesAnExistingFileWhole) {
    test::TestHome home;
    const QString path = home.file("out.pdf");
    // The old file is far larger than the new document, so a match shows the file was cut to the
    // new length. The folder listing shows no other files were left behind.
    test::writeBytes(path, QByteArray(100000, 'x'));
    TPDF pdf;
    buildPages(pdf, 2);
    pdf.SaveToFile(path);
    EXPECT_EQ(test::readBytes(path), saved(pdf));
    EXPECT_TRUE(test::passesQpdfCheck(path));
    EXPECT_EQ(QDir(home.path()).entryList(QDir::Files), QStringList{"out.pdf"});
}

TEST(TPDF, SaveFailuresLeaveNoFileUnderTheName) {
    test::TestHome home;
    TPDF pdf;
    buildPages(pdf, 1);
    // A folder that does not exist makes creating the file fail. The error names the path, and
    // nothing is created.
    const QString missingFolder = home.file("no/such/folder/out.pdf");
    try {
        pdf.SaveToFile(missingFolder);
        FAIL();
    } catch (const Error& e) {
        EXPECT_TRUE(e.text().startsWith("Cannot create file " + missingFolder))
            << qPrintable(e.text());
    }
    EXPECT_FALSE(QFileInfo::exists(missingFolder));

    try {
        // An empty name also fails with the same message prefix.
        pdf.SaveToFile("");
        FAIL();
    } catch (const Error& e) {
        EXPECT_TRUE(e.text().startsWith("Cannot create file ")) << qPrintable(e.text());
    }
}

TEST(TPDF, UnfinishedDocumentIsNotWritten) {
    test::TestHome home;
    const QString path = home.file("old.pdf");
    test::writeBytes(path, "old contents");
    TPDF pdf;
    pdf.BeginDoc();
    // Saving while a document is still open, or one never begun, throws and leaves the existing
    // file's bytes and the folder as they were.
    EXPECT_THROW(pdf.SaveToFile(path), Error);
    TPDF never;
    EXPECT_THROW(never.SaveToFile(path), Error);
    EXPECT_EQ(test::readBytes(path), "old contents");
    EXPECT_EQ(QDir(home.path()).entryList(QDir::Files), QStringList{"old.pdf"});
}

TEST(TPDF, UnreadablePictureAddsNoImage) {
    TPDF pdf;
    pdf.BeginDoc();
    // A null QImage throws before anything is added: no object, no image name and no content text.
    EXPECT_THROW(pdf.Canvas().DrawGraphic(0, 0, QImage(), 10, 10), Error);
    EXPECT_EQ(pdf.ObjectCount(), 2);
    EXPECT_EQ(pdf.Resources().ImageCount(), 0);
    EXPECT_TRUE(pdf.Canvas().ContentText().isEmpty());
}

} // namespace
} // namespace corvidane
