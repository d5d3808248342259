// The PDF of a project is written page by page from the page files: the same
// bytes as a document that held every page in memory, no page's bytes kept
// in the document before it is written, and a page that vanishes or changes
// meanwhile ends the write with the earlier PDF left as it was.

#include "create/PdfRendering.h"
#include "pdf/TPDF.h"
#include "pdf/TPDFCanvas.h"
#include "platform/Error.h"
#include "platform/JpegImage.h"
#include "platform/StopFlag.h"
#include "project/PageFit.h"
#include "project/Workspace.h"
#include "support/JpegFixtures.h"
#include "support/PdfCheck.h"
#include "support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>

namespace corvidane {
namespace {

using test::TestHome;

// `jpeg` with two 65000-byte APP2 segments after its start marker, so that
// its header segments are longer than the first bytes read to lay it out.
QByteArray withLongHeader(const QByteArray& jpeg) {
    QByteArray segments;
    for (int i = 0; i < 2; ++i)
        segments += QByteArray::fromHex("FFE2FDE8") + QByteArray(64998, char('a' + i));
    return jpeg.left(2) + segments + jpeg.mid(2);
}

// Fifty pages of every kind a PDF takes: sizes both ways, grey, CMYK with
// and without Adobe's marker, progressive, long headers.
QStringList writeFiftyPages() {
    const QList<test::GoodJpeg> good = test::goodJpegs();
    for (int n = 1; n <= 50; ++n) {
        QByteArray data;
        switch (n % 5) {
        case 0:
            data = good[(n / 5) % good.size()].data;
            break;
        case 1:
            data = test::testJpeg({40 + n, 90 - n}, n);
            break;
        case 2:
            data = test::patternJpeg({120, 90 + n}, {1, false, n % 4 == 0, 0});
            break;
        case 3:
            data = test::flatJpeg({50, 50 + n % 3}, 4, n % 2 == 1, {10, 20, 30, 40});
            break;
        default:
            data = withLongHeader(test::testJpeg({64, 48}, n));
        }
        test::writeBytes(pageFile(n), data);
    }
    return projectPageFiles(50);
}

// The document as it was made before pages were streamed: every page file
// read whole and held in the document until it is saved.
void renderInMemory(TPDF& pdf, const QStringList& files, PaperSize paper) {
    pdf.BeginDoc();
    for (qsizetype i = 0; i < files.size(); ++i) {
        const JpegImage picture = JpegImage::load(files[i], JpegCheck::Whole);
        const PageSize size = pageSizeFor(picture.width(), picture.height(), paper);
        pdf.PageWidth = size.width;
        pdf.PageHeight = size.height;
        // Placed by the paper's rule: stretched over a page of its own
        // proportions, else fitted and centred (it used to be always stretched).
        const QRectF placed = pictureOnPaper(QSize(picture.width(), picture.height()),
                                             QSizeF(size.width, size.height));
        pdf.Canvas().DrawGraphic(placed.x(), placed.y(), picture, placed.width(), placed.height());
        if (i + 1 < files.size())
            pdf.NewPage();
    }
}

void setTexts(TPDF& pdf) {
    pdf.Title = "scans.pdf";
    pdf.Author = "Ann";
    pdf.Subject = "Invoices\r\n2026";
    pdf.Creator = kPdfCreator;
    pdf.Producer = kPdfProducer;
    pdf.CreationDate = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7));
}

TEST(StreamedPdf, IsByteForByteTheDocumentThatHeldEveryPage) {
    TestHome home;
    const QStringList files = writeFiftyPages();
    for (PaperSize paper : {PaperSize::Letter, PaperSize::Legal}) {
        TPDF held;
        setTexts(held);
        renderInMemory(held, files, paper);
        held.EndDoc();
        const QString heldPath = home.file("held.pdf");
        held.SaveToFile(heldPath);

        TPDF streamed;
        setTexts(streamed);
        renderPages(streamed, files, paper);
        streamed.EndDoc();
        const QString streamedPath = home.file("streamed.pdf");
        streamed.SaveToFile(streamedPath);

        const QByteArray bytes = test::readBytes(streamedPath);
        EXPECT_EQ(bytes, test::readBytes(heldPath));
        EXPECT_TRUE(test::passesQpdfCheck(streamedPath));
        QList<QByteArray> pages;
        for (const QString& f : files)
            pages << test::readBytes(f);
        EXPECT_EQ(test::extractedImages(streamedPath), pages);
    }
}

TEST(StreamedPdf, WritePdfMatchesTheHeldDocumentButForItsCreationDate) {
    TestHome home;
    const QStringList files = writeFiftyPages();
    const QString out = home.file("scans.pdf");
    writePdf(out, files, PaperSize::Letter, {"scans.pdf", "Ann", "Invoices\n2026", {}});

    TPDF held;
    setTexts(held);
    renderInMemory(held, files, PaperSize::Letter);
    held.EndDoc();
    const QString heldPath = home.file("held.pdf");
    held.SaveToFile(heldPath);

    // Both dates have the same length, so every offset stays comparable.
    const QRegularExpression date(R"(/CreationDate \(D:[^)]*\))");
    QString written = QString::fromLatin1(test::readBytes(out));
    QString expected = QString::fromLatin1(test::readBytes(heldPath));
    ASSERT_TRUE(written.contains(date));
    written.replace(date, "/CreationDate (-)");
    expected.replace(date, "/CreationDate (-)");
    EXPECT_EQ(written.size(), expected.size());
    EXPECT_TRUE(written == expected);
}

TEST(StreamedPdf, TheDocumentHoldsNoPageBytesBeforeItIsWritten) {
    TestHome home;
    qint64 pageBytes = 0;
    for (int n = 1; n <= 20; ++n) {
        const QByteArray data = test::patternJpeg({300, 400}, {});
        test::writeBytes(pageFile(n), data);
        pageBytes += data.size();
    }
    TPDF pdf;
    renderPages(pdf, projectPageFiles(20), PaperSize::Letter);
    pdf.EndDoc();
    qint64 held = 0;
    qint64 declared = 0;
    for (int i = 0; i < pdf.ObjectCount(); ++i) {
        for (const QByteArray& piece : pdf.Object(i).pieces)
            held += piece.size();
        declared += pdf.Object(i).size();
    }
    // Dictionaries, content streams and page objects only: a few hundred
    // bytes a page, whatever the pictures weigh.
    EXPECT_LT(held, 20 * 600);
    EXPECT_GT(pageBytes, 20 * 10'000);
    EXPECT_EQ(declared, held + pageBytes);
    // The body of an image object still reads its file.
    EXPECT_TRUE(pdf.ObjectBody(2).contains(test::readBytes(pageFile(1))));
}

TEST(StreamedPdf, WritingProgressComesOncePerPageInOrderAfterTheRendering) {
    TestHome home;
    home.addPages(4);
    QStringList told;
    writePdf(
        home.file("p.pdf"), projectPageFiles(4), PaperSize::Letter, {},
        [&](int page, int count) { told << QString("render %1/%2").arg(page).arg(count); },
        [&](int page, int count) { told << QString("write %1/%2").arg(page).arg(count); });
    EXPECT_EQ(told, (QStringList{"render 1/4", "render 2/4", "render 3/4", "render 4/4",
                                 "write 1/4", "write 2/4", "write 3/4", "write 4/4"}));
}

// What happens to page 3 while page 2 is being written.
struct ChangeCase {
    const char* name;
    std::function<void(const QString& page)> change;
    const char* message; // after the page file's path
};

void PrintTo(const ChangeCase& c, std::ostream* os) {
    *os << c.name;
}

const char* const kChanged = " changed while the PDF was written: the page is not put into it.";

// The same picture with its width and height swapped in the frame header:
// as many bytes and blocks, but another page.
void turnAround(const QString& page) {
    QByteArray data = test::readBytes(page);
    const qsizetype sof = test::segmentOffset(data, 0xC0);
    ASSERT_GT(sof, 0);
    const QByteArray height = data.mid(sof + 5, 2);
    data.replace(sof + 5, 2, data.mid(sof + 7, 2));
    data.replace(sof + 7, 2, height);
    test::writeBytes(page, data);
}

class PageChangedWhileWriting : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(PageChangedWhileWriting, EndsTheWriteAndLeavesTheEarlierPdf) {
    TestHome home;
    home.addPages(4);
    const QString third = pageFile(3);
    const QString out = home.file("old.pdf");
    test::writeBytes(out, "the earlier PDF");
    try {
        writePdf(out, projectPageFiles(4), PaperSize::Letter, {}, {}, [&](int page, int) {
            if (page == 2)
                GetParam().change(third);
        });
        FAIL() << "wrote a PDF whose page " << GetParam().name;
    } catch (const Error& e) {
        EXPECT_TRUE(e.text().contains(third + GetParam().message)) << qPrintable(e.text());
    }
    EXPECT_EQ(test::readBytes(out), "the earlier PDF");
    EXPECT_EQ(QDir(home.path()).entryList({"*.pdf*"}, QDir::Files), QStringList{"old.pdf"});
}

INSTANTIATE_TEST_SUITE_P(
    Pages, PageChangedWhileWriting,
    ::testing::Values(
        ChangeCase{"vanished", [](const QString& p) { QFile::remove(p); }, ". No such file"},
        ChangeCase{"grew",
                   [](const QString& p) {
                       test::writeBytes(p, test::readBytes(p) + QByteArray(10, '\0'));
                   },
                   kChanged},
        ChangeCase{"was_cut",
                   [](const QString& p) { test::writeBytes(p, test::readBytes(p).left(300)); },
                   kChanged},
        ChangeCase{"became_another_picture",
                   [](const QString& p) {
                       test::writeBytes(p, test::testJpeg({200, 100}, 7));
                   },
                   kChanged},
        ChangeCase{"turned_around", turnAround, kChanged},
        ChangeCase{"became_a_fifo",
                   [](const QString& p) {
                       QFile::remove(p);
                       ASSERT_EQ(::mkfifo(QFile::encodeName(p).constData(), 0600), 0);
                   },
                   ": it is a FIFO, not a regular file."}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// A stop asked for while page 2 is laid out or written ends the write before
// page 3: nothing of the new PDF is left, the earlier one stays as it was.
TEST(StoppedPdf, LeavesNoFileAndTheEarlierPdf) {
    for (const bool whileWriting : {false, true}) {
        SCOPED_TRACE(whileWriting ? "while writing" : "while laying out");
        TestHome home;
        home.addPages(4);
        const QString out = home.file("old.pdf");
        test::writeBytes(out, "the earlier PDF");
        StopFlag stop;
        QStringList told;
        const auto tell = [&](const char* pass, bool stopHere) {
            return [&, pass, stopHere](int page, int) {
                told << QString("%1 %2").arg(pass).arg(page);
                if (stopHere && page == 2)
                    stop.request();
            };
        };
        EXPECT_THROW(writePdf(out, projectPageFiles(4), PaperSize::Letter, {},
                              tell("render", !whileWriting), tell("write", whileWriting), {},
                              &stop),
                     Stopped);
        EXPECT_EQ(told.last(), whileWriting ? "write 2" : "render 2");
        EXPECT_EQ(test::readBytes(out), "the earlier PDF");
        EXPECT_EQ(QDir(home.path()).entryList({"*.pdf*"}, QDir::Files), QStringList{"old.pdf"});
    }
}

} // namespace
} // namespace corvidane
