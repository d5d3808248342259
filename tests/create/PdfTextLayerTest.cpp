// The invisible text layer over a page picture, checked with outside readers:
// a paragraph drawn at 300 dpi whose word boxes the test knows from the font's
// metrics, put into a PDF with those words, comes back from pdftotext in order
// and over the words' ink, while the page renders exactly as without text.

#include "create/PdfRendering.h"
#include "pdf/TPDF.h"
#include "platform/Error.h"
#include "support/PdfCheck.h"
#include "support/TestHome.h"

#include <QBuffer>
#include <QDir>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace corvidane {
namespace {

using test::TestHome;

constexpr int kDpi = 300;
constexpr QSize kLetterPixels{2550, 3300}; // 8.5 x 11 inches at 300 dpi
constexpr double kPointsPerPixel = 72.0 / kDpi;

// Words beyond ASCII: German, French, Greek, CJK, and one beyond the BMP.
const QStringList kSpecialWords = {"Grüße", "naïve", "λόγος", "漢字", "𝄞clef"};

const QStringList kSentence =
    QString("The quick brown fox jumps over the lazy dog while five boxing wizards jump "
            "quickly and a sphinx of black quartz judges my vow")
        .split(' ');

struct Paragraph {
    QImage picture;
    RecognizedPage text;
    QList<QStringList> lines; // the words of each line
};

// Draws `words` in DejaVu Sans at 10 points as a left-aligned paragraph with
// one-inch margins, wrapping at the right margin, and records every word's
// ink box and baseline as a recogniser would.
Paragraph drawParagraph(const QStringList& words, QSize size = kLetterPixels) {
    Paragraph p;
    p.picture = QImage(size, QImage::Format_RGB32);
    p.picture.fill(Qt::white);
    p.text.width = size.width();
    p.text.height = size.height();
    QFont font("DejaVu Sans");
    font.setPixelSize(42); // 10 points at 300 dpi
    const QFontMetrics metrics(font);
    QPainter painter(&p.picture);
    painter.setFont(font);
    painter.setPen(Qt::black);
    const int margin = kDpi;
    const int space = metrics.horizontalAdvance(' ');
    int x = margin;
    int baseline = margin + metrics.ascent();
    int line = 0;
    for (const QString& word : words) {
        const int advance = metrics.horizontalAdvance(word);
        if (x > margin && x + advance > size.width() - margin) {
            x = margin;
            baseline += metrics.lineSpacing();
            ++line;
        }
        if (baseline + metrics.descent() > size.height() - margin)
            break;
        painter.drawText(x, baseline, word);
        p.text.words.push_back(
            {word, metrics.tightBoundingRect(word).translated(x, baseline), baseline, 95, line});
        if (p.lines.size() <= line)
            p.lines.append(QStringList());
        p.lines[line] << word;
        x += advance + space;
    }
    return p;
}

QStringList fullPageOfWords() {
    QStringList words;
    for (int i = 0; i < 60; ++i)
        words += i % 4 == 0 ? kSpecialWords + kSentence : kSentence;
    return words;
}

QByteArray jpegOf(const QImage& picture) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(picture.save(&buffer, "JPEG", 86));
    return buffer.data();
}

// The document of the page files with `texts`, saved with a fixed date.
QByteArray documentBytes(const QStringList& files, const PageTexts& texts) {
    TPDF pdf;
    pdf.CreationDate = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7));
    renderPages(pdf, files, PaperSize::Letter, {}, {}, texts);
    pdf.EndDoc();
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    pdf.SaveToStream(buffer);
    return buffer.data();
}

QString pdftotext(const QStringList& args) {
    QString out, err;
    EXPECT_EQ(test::runProgram("pdftotext", args, &out, &err), 0) << qPrintable(err);
    EXPECT_TRUE(err.isEmpty()) << qPrintable(err);
    return out;
}

struct BoxedWord {
    QString text;
    QRectF box; // points, y downwards from the page's top
};

QList<BoxedWord> boxedWords(const QString& pdf) {
    const QString html = pdftotext({"-bbox", pdf, "-"});
    static const QRegularExpression word(
        R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
    QList<BoxedWord> words;
    for (auto it = word.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        const QPointF topLeft(m.captured(1).toDouble(), m.captured(2).toDouble());
        const QPointF bottomRight(m.captured(3).toDouble(), m.captured(4).toDouble());
        QString text = m.captured(5);
        text.replace("&amp;", "&").replace("&lt;", "<").replace("&gt;", ">");
        words.append({text, QRectF(topLeft, bottomRight)});
    }
    return words;
}

class PdfTextLayer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QFontDatabase::families().contains("DejaVu Sans"));
        paragraph_ = drawParagraph(fullPageOfWords());
        pageFile_ = home_.file("Temp/Page1.jpg");
        test::writeBytes(pageFile_, jpegOf(paragraph_.picture));
    }

    QString write(const QString& name, const PageTexts& texts) {
        const QString path = home_.file(name);
        writePdf(path, {pageFile_}, PaperSize::Letter, {"Title", "", "", ""}, {}, {}, texts);
        EXPECT_TRUE(test::passesQpdfCheck(path));
        return path;
    }

    TestHome home_;
    Paragraph paragraph_;
    QString pageFile_;
};

TEST_F(PdfTextLayer, PdftotextGivesEveryWordInOrderLineByLine) {
    const QString pdf = write("text.pdf", {paragraph_.text});
    QStringList expected;
    for (const QStringList& line : paragraph_.lines)
        expected << line.join(' ');
    const QString text = pdftotext({pdf, "-"});
    QStringList lines = text.split('\n', Qt::SkipEmptyParts);
    if (!lines.isEmpty() && lines.last() == "\f")
        lines.removeLast();
    EXPECT_EQ(lines, expected);
    // The same words when the reader keeps the content order (-raw).
    EXPECT_EQ(pdftotext({"-raw", pdf, "-"}).split(QRegularExpression("\\s+"), Qt::SkipEmptyParts),
              expected.join(' ').split(' '));
    for (const QString& special : kSpecialWords)
        EXPECT_TRUE(text.contains(special)) << qPrintable(special);
}

// Horizontally a word's box from pdftotext matches its ink box within half a
// point (the text is stretched to the box's width; numbers are rounded to a
// hundredth of a point). Vertically it spans the font's ascent and descent
// over the word's baseline: it holds the ink within a point and is at most
// 1.5 times the height of the line's ink.
TEST_F(PdfTextLayer, PdftotextBoxesLieOverTheWordsInk) {
    const QString pdf = write("boxes.pdf", {paragraph_.text});
    const QList<BoxedWord> found = boxedWords(pdf);
    const std::vector<RecognizedWord>& words = paragraph_.text.words;
    ASSERT_EQ(found.size(), static_cast<qsizetype>(words.size()));
    // Each line's ink height in points: its highest top to its lowest bottom.
    std::vector<QRect> lineInk(paragraph_.lines.size());
    for (const RecognizedWord& w : words)
        lineInk[static_cast<size_t>(w.line)] |= w.box;
    for (size_t i = 0; i < words.size(); ++i) {
        const RecognizedWord& w = words[i];
        const QRectF ink(w.box.left() * kPointsPerPixel, w.box.top() * kPointsPerPixel,
                         w.box.width() * kPointsPerPixel, w.box.height() * kPointsPerPixel);
        const QRectF& box = found[static_cast<qsizetype>(i)].box;
        SCOPED_TRACE(qPrintable(w.text));
        EXPECT_EQ(found[static_cast<qsizetype>(i)].text, w.text);
        EXPECT_NEAR(box.left(), ink.left(), 0.5);
        EXPECT_NEAR(box.right(), ink.right(), 0.5);
        EXPECT_LE(box.top(), ink.top() + 1);
        EXPECT_GE(box.bottom(), ink.bottom() - 1);
        EXPECT_LE(box.height(),
                  1.5 * lineInk[static_cast<size_t>(w.line)].height() * kPointsPerPixel);
    }
}

TEST_F(PdfTextLayer, PageRendersPixelForPixelAsWithoutText) {
    const QString plain = write("plain.pdf", {});
    const QString searchable = write("searchable.pdf", {paragraph_.text});
    for (const int dpi : {36, 150}) {
        const QImage a = test::renderPage(plain, 1, dpi);
        const QImage b = test::renderPage(searchable, 1, dpi);
        ASSERT_FALSE(a.isNull());
        EXPECT_EQ(a, b) << dpi << " dpi";
    }
}

// A full page of words (about 900) adds about a hundredth to the image-only
// PDF; the text is compressed and the font is a few hundred bytes.
TEST_F(PdfTextLayer, FullPageOfWordsAddsLittleToThePdf) {
    const qint64 plain = QFileInfo(write("plain.pdf", {})).size();
    const qint64 searchable = QFileInfo(write("searchable.pdf", {paragraph_.text})).size();
    const double ratio = double(searchable) / double(plain);
    RecordProperty("words", static_cast<int>(paragraph_.text.words.size()));
    RecordProperty("image_only_bytes", static_cast<int>(plain));
    RecordProperty("searchable_bytes", static_cast<int>(searchable));
    std::cout << "text layer of " << paragraph_.text.words.size() << " words: " << plain << " -> "
              << searchable << " bytes, ratio " << ratio << "\n";
    EXPECT_GT(paragraph_.text.words.size(), 700u);
    EXPECT_LE(ratio, 1.05);
}

// With a text layer the document still holds no page picture's bytes until
// it is written: only each page's compressed text (some 7 KB for about 900
// words) and the font's few objects besides the usual dictionaries.
TEST_F(PdfTextLayer, TheDocumentStillHoldsNoPageBytesBeforeItIsWritten) {
    TPDF pdf;
    renderPages(pdf, {pageFile_, pageFile_, pageFile_}, PaperSize::Letter, {}, {},
                {paragraph_.text, paragraph_.text, paragraph_.text});
    pdf.EndDoc();
    qint64 whole = 0;
    qint64 readWhenWritten = 0;
    for (int i = 0; i < pdf.ObjectCount(); ++i) {
        whole += pdf.Object(i).size();
        if (pdf.Object(i).deferred)
            readWhenWritten += pdf.Object(i).deferred->size;
    }
    EXPECT_EQ(readWhenWritten, 3 * QFileInfo(pageFile_).size());
    EXPECT_LT(whole - readWhenWritten, 3 * 10'000 + 4'000);
}

// The disk fills while the text layer is written (past the size of the PDF
// without it): the earlier file of that name stays as it was, and nothing
// else is left in the folder.
TEST_F(PdfTextLayer, AFullDiskLeavesTheEarlierPdf) {
    const QString path = write("kept.pdf", {});
    const QByteArray earlier = test::readBytes(path);
    {
        test::FileSizeLimit disk(earlier.size() + 1000);
        EXPECT_THROW(writePdf(path, {pageFile_}, PaperSize::Letter, {}, {}, {}, {paragraph_.text}),
                     Error);
    }
    EXPECT_EQ(test::readBytes(path), earlier);
    EXPECT_EQ(QDir(home_.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"kept.pdf"});
}

// A page picture stored and recognised at another size than the page's
// points: the words still land on their ink (a landscape picture, legal
// paper, words boxed in pixels of that picture).
TEST(PdfTextLayerPlacement, LandscapeLegalPageMapsPixelsAsThePicture) {
    TestHome home;
    const Paragraph p = drawParagraph(kSentence.mid(0, 6), {1200, 700});
    const QString page = home.file("Temp/Page1.jpg");
    test::writeBytes(page, jpegOf(p.picture));
    const QString pdf = home.file("legal.pdf");
    writePdf(pdf, {page}, PaperSize::Legal, {}, {}, {}, {p.text});
    EXPECT_TRUE(test::passesQpdfCheck(pdf));
    // The picture keeps its proportions on the sheet: the paper's width,
    // centred down the page (it used to be stretched to 612 points high).
    const double sx = 1008.0 / 1200, sy = sx, top = (612 - 700 * sy) / 2;
    const QList<BoxedWord> found = boxedWords(pdf);
    ASSERT_EQ(found.size(), 6);
    for (int i = 0; i < 6; ++i) {
        const QRect& ink = p.text.words[static_cast<size_t>(i)].box;
        EXPECT_EQ(found[i].text, kSentence[i]);
        EXPECT_NEAR(found[i].box.left(), ink.left() * sx, 0.5);
        EXPECT_NEAR(found[i].box.right(), (ink.left() + ink.width()) * sx, 0.5);
        EXPECT_LT(found[i].box.top(), top + ink.top() * sy + 1);
        EXPECT_GT(found[i].box.bottom(), top + (ink.top() + ink.height()) * sy - 1);
    }
}

// Without texts, or with entries that carry no value or no words, the
// document is byte for byte the one made without the text parameter; a page
// with words differs only on its page and after.
TEST(PdfTextLayerBytes, NoTextsGiveTodaysBytes) {
    TestHome home;
    const QStringList files = home.addPages(3);
    const QByteArray today = documentBytes(files, {});
    RecognizedPage empty{40, 52, {}};
    RecognizedPage blanks{40, 52, {{"", QRect(1, 1, 5, 5), 6, 90, 0}, {"x", QRect(), 0, 90, 0}}};
    const PageTexts rows[] = {
        {},
        {std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {empty, empty, empty},
        {blanks, std::nullopt, empty},
    };
    for (const PageTexts& texts : rows)
        EXPECT_EQ(documentBytes(files, texts), today) << texts.size() << " entries";
    RecognizedPage one{40, 52, {{"word", QRect(2, 10, 20, 8), 17, 90, 0}}};
    const QByteArray withText = documentBytes(files, {std::nullopt, std::nullopt, one});
    EXPECT_NE(withText, today);
    // Pages 1 and 2 (objects 3 to 10) stand where they stood; only the pages
    // tree before them names another page object for page 3.
    const auto pagesOneAndTwo = [](const QByteArray& file) {
        const qsizetype from = file.indexOf("3 0 obj");
        return file.mid(from, file.indexOf("11 0 obj") - from);
    };
    EXPECT_EQ(pagesOneAndTwo(withText), pagesOneAndTwo(today));
}

// Words the recogniser may give that have no place or nothing to show are
// left out; the others still come through, in order. A box reaching out of
// the picture is cut to it; a record without its picture's size takes the
// page file's.
TEST(PdfTextLayerWords, OddWordsAreLeftOutAndTheRestKept) {
    TestHome home;
    const Paragraph p = drawParagraph({"alpha", "beta", "gamma"}, {1200, 700});
    RecognizedPage text = p.text;
    const RecognizedWord beta = text.words[1];
    text.words.insert(text.words.begin() + 1,
                      {{"ghost", QRect(), 0, 10, 0},                 // no box
                       {"", beta.box, beta.baseline, 10, 0},         // no text
                       {"\x01\x02", beta.box, beta.baseline, 10, 0}, // only control characters
                       {"outside", QRect(5000, 300, 80, 30), 325, 10, 0}}); // not on the picture
    text.words[5].baseline = -50; // "beta": a baseline above the box, its bottom stands in
    text.words.push_back({"wide", QRect(QPoint(-1000000, 600), QPoint(1000000, 640)), 640, 50, 1});
    text.width = 0;
    text.height = -1;
    const QString page = home.file("Temp/Page1.jpg");
    test::writeBytes(page, jpegOf(p.picture));
    const QString pdf = home.file("odd.pdf");
    writePdf(pdf, {page}, PaperSize::Letter, {}, {}, {}, {text});
    EXPECT_TRUE(test::passesQpdfCheck(pdf));
    EXPECT_EQ(pdftotext({pdf, "-"}).simplified(), "alpha beta gamma wide");
    const QList<BoxedWord> boxes = boxedWords(pdf);
    ASSERT_EQ(boxes.size(), 4);
    EXPECT_NEAR(boxes[3].box.left(), 0, 0.01);
    EXPECT_NEAR(boxes[3].box.right(), 792, 0.01); // the landscape page's width
}

// Whatever a recogniser gives (boxes anywhere, baselines anywhere, any
// UTF-16 including lone surrogates, line numbers in any order), the PDF is
// sound and its text can be read.
TEST(PdfTextLayerWords, RandomWordsMakeASoundPdf) {
    TestHome home;
    const QStringList pages = home.addPages(2, 1, {300, 200});
    QRandomGenerator random(17);
    const auto anyInt = [&](int low, int high) { return random.bounded(low, high); };
    PageTexts texts;
    for (int page = 0; page < 2; ++page) {
        RecognizedPage text{page == 0 ? 300 : 0, page == 0 ? 200 : 0, {}};
        for (int w = 0; w < 300; ++w) {
            QString word;
            for (int c = anyInt(0, 6); c > 0; --c)
                word += QChar(static_cast<char16_t>(anyInt(0, 0x10000)));
            text.words.push_back(
                {word,
                 QRect(anyInt(-400, 400), anyInt(-300, 300), anyInt(-10, 200), anyInt(-10, 100)),
                 anyInt(-300, 500), anyInt(0, 101), anyInt(0, 5)});
        }
        texts.push_back(text);
    }
    const QString pdf = home.file("random.pdf");
    writePdf(pdf, pages, PaperSize::Letter, {}, {}, {}, texts);
    EXPECT_TRUE(test::passesQpdfCheck(pdf));
    QString out, err;
    EXPECT_EQ(test::runProgram("pdftotext", {pdf, "-"}, &out, &err), 0) << qPrintable(err);
    EXPECT_FALSE(out.simplified().isEmpty());
}

// Hebrew and Arabic lines, their words in reading order from the right:
// pdftotext gives each line's words in reading order, each word's letters in
// their logical order.
TEST(PdfTextLayerScripts, RightToLeftLinesComeBackAsWritten) {
    TestHome home;
    QImage blank(1200, 700, QImage::Format_RGB32);
    blank.fill(Qt::white);
    const QString page = home.file("Temp/Page1.jpg");
    test::writeBytes(page, jpegOf(blank));
    const QStringList lines[] = {{"שלום", "עולם"}, {"مَرْحَبًا", "بالعالم"}, {"שנת", "2024"}};
    RecognizedPage text{1200, 700, {}};
    // Words a fifth of their height apart: with the picture no longer
    // stretched taller over the page, a gap wider than the text is high (it
    // was 50 pixels) reads as two columns.
    for (int line = 0; line < 3; ++line) {
        const int top = 100 + 100 * line;
        for (int w = 0; w < 2; ++w)
            text.words.push_back(
                {lines[line][w], QRect(900 - 208 * w, top, 200, 40), top + 40, 90, line});
    }
    const QString pdf = home.file("rtl.pdf");
    writePdf(pdf, {page}, PaperSize::Letter, {}, {}, {}, {text});
    EXPECT_TRUE(test::passesQpdfCheck(pdf));
    QString out = pdftotext({pdf, "-"});
    // Leave out the direction marks pdftotext puts around right-to-left lines.
    out.removeIf([](QChar c) { return c.category() == QChar::Other_Format; });
    QStringList got = out.split('\n', Qt::SkipEmptyParts);
    got.removeAll("\f");
    ASSERT_EQ(got.size(), 3) << qPrintable(out);
    for (int line = 0; line < 3; ++line)
        EXPECT_EQ(got[line].split(' ', Qt::SkipEmptyParts), lines[line]) << qPrintable(got[line]);
}

// Three pages with text share one font; a page between them without text
// lists no font. Text comes back page by page.
TEST(PdfTextLayerPages, PagesShareOneFont) {
    TestHome home;
    QStringList files;
    PageTexts texts;
    const QStringList pageWords[] = {
        {"first", "page"}, {"unused"}, {"dritte", "Seite"}, {"τέταρτη", "σελίδα"}};
    for (int n = 0; n < 4; ++n) {
        const Paragraph p = drawParagraph(pageWords[n], {850, 1100});
        files << home.file(QString("Temp/Page%1.jpg").arg(n + 1));
        test::writeBytes(files.last(), jpegOf(p.picture));
        texts.push_back(n == 1 ? std::nullopt : std::optional(p.text));
    }
    const QString pdf = home.file("pages.pdf");
    writePdf(pdf, files, PaperSize::Letter, {}, {}, {}, texts);
    EXPECT_TRUE(test::passesQpdfCheck(pdf));
    const QStringList pages = pdftotext({pdf, "-"}).split('\f');
    ASSERT_EQ(pages.size(), 5); // the text after the last page break is empty
    EXPECT_EQ(pages[0].simplified(), "first page");
    EXPECT_EQ(pages[1].simplified(), "");
    EXPECT_EQ(pages[2].simplified(), "dritte Seite");
    EXPECT_EQ(pages[3].simplified(), "τέταρτη σελίδα");
    QString fonts, err;
    ASSERT_EQ(test::runProgram("pdffonts", {pdf}, &fonts, &err), 0) << qPrintable(err);
    const QStringList rows = fonts.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), 3) << qPrintable(fonts); // two heading lines, one font
    EXPECT_TRUE(rows[2].contains("CID TrueType")) << qPrintable(rows[2]);
    // Embedded, not a subset, with a ToUnicode map.
    EXPECT_TRUE(rows[2].contains(QRegularExpression("Identity-H\\s+yes\\s+no\\s+yes")))
        << qPrintable(rows[2]);
}

} // namespace
} // namespace corvidane
