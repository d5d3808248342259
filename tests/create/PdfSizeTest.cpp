// Compact and Smallest PDFs: each page's image made by compressPage, laid out
// where the page's own picture would be; Original stays byte for byte.

#include "create/PdfEstimate.h"
#include "create/PdfRendering.h"
#include "pdf/CcittG4.h"
#include "pdf/TPDF.h"
#include "platform/Error.h"
#include "platform/StopFlag.h"
#include "project/Workspace.h"
#include "support/JpegFixtures.h"
#include "support/PdfCheck.h"
#include "support/ScannedPages.h"
#include "support/TestHome.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace corvidane {
namespace {

using test::Scanned;
using test::TestHome;

// Three scanned pages of their own sizes and resolutions.
struct ScannedFixture {
    Scanned kind;
    QSize size;
    int dpi;
};
// The order matters: entry i becomes page file i + 1, and the tests compare the i-th listed image
// and the i-th rendered page against kPages[i].
const ScannedFixture kPages[] = {{Scanned::Text, {400, 600}, 200},
                                 {Scanned::Grey, {600, 450}, 300},
                                 {Scanned::Colour, {500, 400}, 250}};

// Writes each fixture as the next numbered page file, starting at 1, and returns the project's
// page list for that count, which is three.
QStringList writeScannedPages() {
    int n = 0;
    for (const ScannedFixture& page : kPages)
        test::writeBytes(pageFile(++n), test::scannedPage(page.kind, page.size, page.dpi));
    return projectPageFiles(n);
}

// The pattern "*.pdf*" also matches names that go on after ".pdf", so a leftover file with an
// extra suffix after a PDF's name counts as a PDF here.
QStringList pdfFilesIn(const QString& folder) {
    return QDir(folder).entryList({"*.pdf*"}, QDir::Files);
}

// How a page of each kind is listed by pdfimages: its encoding and colour,
// and the most pixels per inch (0: the page file's own).
struct Listed {
    const char* encoding;
    const char* color;
    int mostPpi;
};
struct SizeCase {
    const char* name;
    PdfSize size;
    Listed text, grey, colour;
};
// The text page goes in as CCITT in both sizes. Compact keeps the grey and colour pages at their
// own resolution, while Smallest lets them drop to 150 ppi or below.
const SizeCase kSizeCases[] = {
    {"Compact", PdfSize::Compact, {"ccitt", "gray", 0}, {"jpeg", "gray", 0}, {"jpeg", "rgb", 0}},
    {"Smallest",
     PdfSize::Smallest,
     {"ccitt", "gray", 0},
     {"jpeg", "gray", 150},
     {"jpeg", "rgb", 150}},
};

class SmallPdf : public ::testing::TestWithParam<SizeCase> {};

TEST_P(SmallPdf, EachPageGoesInAsItsKindFillingItsOwnPage) {
    TestHome home;
    const QStringList pages = writeScannedPages();
    const QString original = home.file("original.pdf");
    const QString small = home.file("small.pdf");
    writePdf(original, pages, PaperSize::Actual, {});
    // Only the trailing size differs from the call above. The braces and the null stop flag leave
    // every other option empty, so any difference comes from the size alone.
    writePdf(small, pages, PaperSize::Actual, {}, {}, {}, {}, nullptr, GetParam().size);

    EXPECT_TRUE(test::passesQpdfCheck(small));
    EXPECT_EQ(test::pageSizes(small), test::pageSizes(original));
    // The test requires strictly smaller, so a small PDF the same size as the original fails.
    EXPECT_LT(QFileInfo(small).size(), QFileInfo(original).size());
    const QList<test::ListedImage> listed = test::listedImages(small);
    // ASSERT rather than EXPECT, so the loop below never indexes past the listed images.
    ASSERT_EQ(listed.size(), 3);
    const Listed expected[] = {GetParam().text, GetParam().grey, GetParam().colour};
    for (int i = 0; i < 3; ++i) {
        const test::ListedImage& image = listed[i];
        SCOPED_TRACE(i + 1);
        EXPECT_EQ(image.page, i + 1);
        EXPECT_EQ(image.encoding, expected[i].encoding);
        EXPECT_EQ(image.color, expected[i].color);
        EXPECT_EQ(image.xPpi, image.yPpi);
        // With mostPpi 0, the image must keep the page's pixels and resolution exactly. For
        // example, the grey page in Compact must list 600x450 at 300 ppi. Otherwise only an upper
        // bound is checked: the same page in Smallest must list at most 150 ppi.
        if (expected[i].mostPpi == 0) {
            EXPECT_EQ(image.xPpi, kPages[i].dpi);
            EXPECT_EQ(QSize(image.width, image.height), kPages[i].size);
        } else {
            EXPECT_LE(image.xPpi, expected[i].mostPpi);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, SmallPdf, ::testing::ValuesIn(kSizeCases),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST(SmallPdf, AGroup4PageShowsTheBinarisedPicturePixelForPixel) {
    TestHome home;
    const QStringList pages = writeScannedPages();
    const QString pdf = home.file("compact.pdf");
    writePdf(pdf, pages.mid(0, 1), PaperSize::Actual, {}, {}, {}, {}, nullptr, PdfSize::Compact);

    // Compressing the same page bytes directly gives the image the PDF should hold, and decoding
    // it gives the reference picture.
    const PdfPageImage made = compressPage(test::readBytes(pages[0]), PdfSize::Compact, pages[0]);
    ASSERT_EQ(made.encoding, PdfPageImage::Encoding::CcittG4);
    const QImage expected = decodeCcittG4(made.data, made.width, made.height);
    ASSERT_EQ(expected.size(), kPages[0].size);
    const QImage shown =
        test::renderPageExactly(pdf, 1, kPages[0].dpi).convertToFormat(QImage::Format_Grayscale8);
    ASSERT_EQ(shown.size(), expected.size());
    int differing = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            differing += (qGray(shown.pixel(x, y)) < 128) != (qGray(expected.pixel(x, y)) < 128);
    EXPECT_EQ(differing, 0);
}

// The document's bytes, written with a fixed date.
QByteArray documentBytes(const QStringList& pages, std::optional<PdfSize> size) {
    // The fixed creation date makes two calls with the same pages and size give comparable bytes.
    TPDF pdf;
    pdf.CreationDate = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5));
    // An empty size takes the call without a size argument, which gives the bytes written before
    // sizes existed.
    if (size)
        renderPages(pdf, pages, PaperSize::Letter, {}, {}, {}, nullptr, *size);
    else
        renderPages(pdf, pages, PaperSize::Letter);
    pdf.EndDoc();
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    pdf.SaveToStream(buffer);
    return buffer.data();
}

TEST(SmallPdf, OriginalAfterACompactPdfIsTheSameBytesAsEver) {
    TestHome home;
    const QStringList pages = writeScannedPages();
    const QByteArray before = documentBytes(pages, std::nullopt);
    const QByteArray compact = documentBytes(pages, PdfSize::Compact);
    // This guards against a Compact request that is silently ignored, which would make the
    // equality below prove nothing.
    EXPECT_NE(compact, before);
    // Compact is rendered between the two Original documents, so this also checks that it leaves
    // nothing behind that changes the next Original document.
    EXPECT_EQ(documentBytes(pages, PdfSize::Original), before);
}

TEST(SmallPdf, AStoppedPdfLeavesNoFile) {
    TestHome home;
    const QStringList pages = writeScannedPages();
    const QString out = home.file("stopped.pdf");
    StopFlag stop;
    QList<int> written;
    // The callback sits in the write-progress place and asks for a stop while page 2 is reported.
    // The write must then throw Stopped and go no further than page 2.
    EXPECT_THROW(writePdf(
                     out, pages, PaperSize::Letter, {}, {},
                     [&](int page, int) {
                         written << page;
                         if (page == 2)
                             stop.request();
                     },
                     {}, &stop, PdfSize::Compact),
                 Stopped);
    EXPECT_EQ(written, (QList<int>{1, 2}));
    // Stopping must remove whatever of the new PDF had been written, including any file with a
    // suffix after ".pdf".
    EXPECT_EQ(pdfFilesIn(home.path()), QStringList());
}

class SmallPdfWithDamagedPage : public ::testing::TestWithParam<test::DamagedJpeg> {};

TEST_P(SmallPdfWithDamagedPage, RefusesNamingThePageAndWritesNoPdf) {
    TestHome home;
    const QStringList pages = writeScannedPages();
    // Only page 2, the grey page, is damaged, so the error must name that page's path and no
    // other.
    test::writeBytes(pages[1], GetParam().data);
    const QString out = home.file("scans.pdf");
    try {
        writePdf(out, pages, PaperSize::Letter, {}, {}, {}, {}, nullptr, PdfSize::Compact);
        // Reached only if writePdf returned instead of throwing.
        FAIL() << "made a PDF of " << GetParam().name;
    } catch (const Error& e) {
        EXPECT_TRUE(e.text().contains(pages[1])) << qPrintable(e.text());
    }
    EXPECT_EQ(pdfFilesIn(home.path()), QStringList());
}

INSTANTIATE_TEST_SUITE_P(Pages, SmallPdfWithDamagedPage, ::testing::ValuesIn(test::damagedJpegs()),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST(PdfEstimate, OriginalIsTheWrittenSizeAtOnce) {
    TestHome home;
    const QStringList pages = writeScannedPages();
    QList<int> reports;
    const qint64 estimate =
        estimatePdfSize(pages, PdfSize::Original, [&](qint64, int done) { reports << done; });
    EXPECT_EQ(reports, QList<int>{3});
    EXPECT_EQ(pdfFilesIn(home.path()), QStringList());
    const QString out = home.file("original.pdf");
    writePdf(out, pages, PaperSize::Letter, {});
    EXPECT_EQ(estimate, QFileInfo(out).size());
}

TEST(PdfEstimate, SmallerSizesAreRefinedPageByPageToNearTheWrittenSize) {
    TestHome home;
    // The pages-done list running from 1 to 6 below shows that three more pages join the three
    // scanned ones.
    const QStringList pages = writeScannedPages() + home.addPages(3, 4, {300, 400});
    for (const PdfSize size : {PdfSize::Compact, PdfSize::Smallest}) {
        QList<int> done;
        qint64 last = 0;
        const qint64 estimate = estimatePdfSize(pages, size, [&](qint64 bytes, int pagesDone) {
            done << pagesDone;
            last = bytes;
        });
        EXPECT_EQ(done, (QList<int>{1, 2, 3, 4, 5, 6}));
        // The returned estimate must be the last running figure reported, not a separate
        // calculation.
        EXPECT_EQ(estimate, last);
        EXPECT_EQ(pdfFilesIn(home.path()), QStringList());
        const QString out = home.file("small.pdf");
        writePdf(out, pages, PaperSize::Letter, {}, {}, {}, {}, nullptr, size);
        // The estimate must fall within 3% of the written size: for a 100000-byte file, between
        // 97000 and 103000.
        EXPECT_NEAR(double(estimate), double(QFileInfo(out).size()), 0.03 * QFileInfo(out).size())
            << qPrintable(pdfSizeName(size));
        // Removing the file keeps the next size's no-PDF check from seeing this one.
        QFile::remove(out);
    }
}

TEST(PdfEstimate, StopsWhenAsked) {
    TestHome home;
    const QStringList pages = writeScannedPages();
    StopFlag stop;
    // The stop is requested at the first progress report, so the estimate ends with Stopped
    // instead of a size.
    EXPECT_THROW(estimatePdfSize(
                     pages, PdfSize::Compact, [&](qint64, int) { stop.request(); }, &stop),
                 Stopped);
}

TEST(PdfEstimate, TextIsInDecimalKilobytesOrMegabytesWithOneDecimal) {
    // Units are powers of 1000, and kilobytes are rounded to whole numbers. 999499 bytes is
    // 999.499 KB, shown as 999 KB. 999500 bytes would round to 1000 KB, so it is shown as 1.0 MB
    // instead, and 12345678 bytes rounds to 12.3 MB.
    const std::pair<qint64, const char*> cases[] = {
        {0, "About 0 KB"},         {850'000, "About 850 KB"},   {999'499, "About 999 KB"},
        {999'500, "About 1.0 MB"}, {1'900'000, "About 1.9 MB"}, {12'345'678, "About 12.3 MB"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(estimateText(bytes), text) << bytes;
}

} // namespace
} // namespace corvidane
