// Invisible text on the canvas: the content it writes, the one font object a
// document shares, its code maps and the glyph-less font file.

#include "PdfTestHelpers.h"
#include "pdf/GlyphlessFont.h"
#include "pdf/PdfStrings.h"
#include "pdf/TPDF.h"
#include "pdf/TPDFCanvas.h"
#include "pdf/TPDFResources.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace corvidane {
namespace {

using test::saved;

// The stream data of the object at `position`, inflated when compressed.
QByteArray streamData(const TPDF& pdf, int position) {
    const QByteArray body = pdf.ObjectBody(position);
    const qsizetype start = body.indexOf("stream\r\n") + 8;
    const QByteArray data = body.mid(start, body.lastIndexOf("endstream") - start);
    return body.contains("/FlateDecode") ? test::inflated(data, 1 << 20) : data;
}

TEST(PdfNumber, ShortestFormWithAPoint) {
    const std::tuple<double, int, const char*> rows[] = {
        {0, 2, "0"},          {12.5, 2, "12.5"},      {12.499, 2, "12.5"}, {-3, 4, "-3"},
        {-0.001, 2, "0"},     {1.23456, 4, "1.2346"}, {612, 2, "612"},     {0.05, 2, "0.05"},
        {100.10, 2, "100.1"}, {-7.25, 2, "-7.25"},
    };
    for (const auto& [value, decimals, text] : rows)
        EXPECT_EQ(pdfNumber(value, decimals), QByteArray(text)) << value;
}

TEST(InvisibleText, ContentSetsEachWordInModeThreeOverItsBox) {
    TPDF pdf;
    pdf.BeginDoc();
    pdf.Canvas().DrawInvisibleText(72, 100, 50, 12, "Hi", true);
    pdf.Canvas().DrawInvisibleText(130.5, 100, 25, 12, "yo", false);
    EXPECT_EQ(pdf.Canvas().ContentText(), "BT\r\n3 Tr\r\n/F1 1 Tf\r\n"
                                          "50 0 0 12 72 692 Tm\r\n<000200030001>Tj\r\n"
                                          "25 0 0 12 130.5 692 Tm\r\n<00040005>Tj\r\n");
    pdf.EndDoc();
    // The text object is closed before the page's content is stored.
    EXPECT_TRUE(streamData(pdf, 3).endsWith("Tj\r\nET\r\n"));
}

TEST(InvisibleText, APictureAfterTextClosesTheTextObjectFirst) {
    TPDF pdf;
    pdf.BeginDoc();
    pdf.Canvas().DrawInvisibleText(0, 10, 10, 10, "a", false);
    pdf.Canvas().DrawGraphic(0, 0, QImage(2, 2, QImage::Format_RGB32), 10, 10);
    EXPECT_TRUE(pdf.Canvas().ContentText().contains("Tj\r\nET\r\nq\r\n10 0 0 10 0 782 cm"));
    pdf.Canvas().DrawInvisibleText(0, 10, 10, 10, "b", false);
    EXPECT_EQ(pdf.Canvas().ContentText().count("BT\r\n"), 2);
}

TEST(InvisibleText, NothingToShowWritesNothing) {
    TPDF pdf;
    pdf.BeginDoc();
    const std::tuple<double, double, QString> rows[] = {
        {10, 10, ""}, {10, 10, " "},       {10, 10, "\t\n"}, {0, 10, "a"},
        {10, 0, "a"}, {INFINITY, 10, "a"}, {-5, 10, "a"},    {std::nan(""), 10, "a"},
    };
    for (const auto& [width, size, word] : rows)
        pdf.Canvas().DrawInvisibleText(1, 1, width, size, word, true);
    EXPECT_TRUE(pdf.Canvas().ContentText().isEmpty());
    pdf.EndDoc();
    // No font either: the empty page is as it always was.
    EXPECT_EQ(pdf.ObjectCount(), 6);
    EXPECT_EQ(pdf.ObjectBody(3), "<</ProcSet [/PDF]\r\n>>\r\n");
}

// The stretch makes the advances of the characters that have one (all but
// spaces) add up to the width: 500 units per character at size 1.
TEST(InvisibleText, StretchFitsTheCharactersIntoTheWidth) {
    TPDF pdf;
    pdf.BeginDoc();
    pdf.Canvas().DrawInvisibleText(0, 0, 30, 9, "abc", true);
    pdf.Canvas().DrawInvisibleText(0, 0, 30, 9, "a b", false);
    pdf.Canvas().DrawInvisibleText(0, 0, 7, 9, "x", false);
    const QByteArray content = pdf.Canvas().ContentText();
    EXPECT_TRUE(content.contains("20 0 0 9 0 792 Tm\r\n<0002000300040001>Tj"));
    EXPECT_TRUE(content.contains("30 0 0 9 0 792 Tm\r\n<000200010003>Tj"));
    EXPECT_TRUE(content.contains("14 0 0 9 0 792 Tm\r\n<0005>Tj"));
}

// Two pages of text and one without: one Type0 font object (placed before
// the first text page's content), listed by the text pages only; the other
// font objects come after the last page, the information dictionary last.
TEST(InvisibleText, PagesShareOneFontWrittenAtTheEnd) {
    TPDF pdf;
    pdf.CreationDate = test::fixedDate();
    pdf.BeginDoc();
    pdf.Canvas().DrawGraphic(0, 0, QImage(2, 2, QImage::Format_RGB32), 612, 792);
    pdf.Canvas().DrawInvisibleText(10, 20, 30, 10, "Grüße", true);
    pdf.Canvas().DrawInvisibleText(50, 20, 30, 10, "aus", false);
    pdf.NewPage();
    pdf.Canvas().DrawGraphic(0, 0, QImage(2, 2, QImage::Format_RGB32), 612, 792);
    pdf.NewPage();
    pdf.Canvas().DrawInvisibleText(10, 20, 30, 10, "𝄞λ", false);
    pdf.EndDoc();

    // 1 catalog, 2 pages, 3 image, 4 font, 5 content, 6 resources, 7 page,
    // 8 image, 9-11 page 2, 12-14 page 3, 15-19 the font's other objects, 20 info.
    ASSERT_EQ(pdf.ObjectCount(), 20);
    EXPECT_EQ(pdf.ObjectBody(5), "<</ProcSet [/PDF /Text /ImageC]\r\n/Font <<\r\n/F1 4 0 R\r\n>>"
                                 "\r\n/XObject <<\r\n/Im1 3 0 R\r\n>>\r\n>>\r\n");
    EXPECT_EQ(pdf.ObjectBody(9), "<</ProcSet [/PDF /ImageC]\r\n/XObject <<\r\n/Im2 8 0 R\r\n>>"
                                 "\r\n>>\r\n");
    EXPECT_EQ(pdf.ObjectBody(12), "<</ProcSet [/PDF /Text]\r\n/Font <<\r\n/F1 4 0 R\r\n>>\r\n>>"
                                  "\r\n");
    EXPECT_TRUE(pdf.ObjectBody(19).contains("/CreationDate (D:20050105143012)"));

    const QByteArray type0 = pdf.ObjectBody(3);
    const QRegularExpression refs(
        "/Subtype /Type0\r\n/BaseFont /(\\w+)\r\n/Encoding /Identity-H\r\n"
        "/DescendantFonts \\[(\\d+) 0 R\\]\r\n/ToUnicode (\\d+) 0 R\r\n");
    const auto m = refs.match(QString::fromLatin1(type0));
    ASSERT_TRUE(m.hasMatch()) << type0.constData();
    EXPECT_EQ(m.captured(1), kGlyphlessFontName);
    const int descendant = m.captured(2).toInt();
    const int toUnicode = m.captured(3).toInt();
    EXPECT_GE(descendant, 15);
    EXPECT_LE(toUnicode, 19);
    const QByteArray cidFont = pdf.ObjectBody(descendant - 1);
    EXPECT_TRUE(cidFont.contains("/Subtype /CIDFontType2\r\n"));
    EXPECT_TRUE(cidFont.contains("/DW 500\r\n/W [1 [0]]\r\n"));

    // Codes in order of first use; the character beyond the BMP as a
    // surrogate pair.
    const QByteArray map = streamData(pdf, toUnicode - 1);
    EXPECT_TRUE(map.contains("1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n"
                             "11 beginbfchar\n<0001> <0020>\n<0002> <0047>\n<0003> <0072>\n"
                             "<0004> <00FC>\n<0005> <00DF>\n<0006> <0065>\n<0007> <0061>\n"
                             "<0008> <0075>\n<0009> <0073>\n<000A> <D834DD1E>\n<000B> <03BB>\n"
                             "endbfchar\n"))
        << map.constData();
    EXPECT_TRUE(streamData(pdf, 11).contains("<000A000B>Tj"));

    // Every code but 0 draws glyph 1.
    const int glyphMap = QRegularExpression("/CIDToGIDMap (\\d+) 0 R")
                             .match(QString::fromLatin1(cidFont))
                             .captured(1)
                             .toInt();
    EXPECT_EQ(streamData(pdf, glyphMap - 1),
              QByteArray::fromHex("0000" + QByteArray("0001").repeated(11)));
    test::CheckedFolder folder;
    folder.save(pdf, "shared.pdf");
}

// BeginDoc starts over: the font and its codes are forgotten.
TEST(InvisibleText, ANewDocumentStartsWithNewCodes) {
    TPDF pdf;
    pdf.BeginDoc();
    pdf.Canvas().DrawInvisibleText(0, 10, 10, 10, "xyz", false);
    pdf.EndDoc();
    pdf.BeginDoc();
    pdf.Canvas().DrawInvisibleText(0, 10, 10, 10, "z", false);
    EXPECT_TRUE(pdf.Canvas().ContentText().contains("<0002>Tj"));
    pdf.EndDoc();
    EXPECT_EQ(pdf.ObjectCount(), 12); // catalog, pages, font, content, resources, page, 5, info
}

// More different characters than two-byte codes can tell apart: the ones
// beyond are left out, the document stays sound.
TEST(InvisibleText, CharactersBeyondTheCodesAreLeftOut) {
    TPDF pdf;
    pdf.BeginDoc();
    QString many;
    for (char32_t c = 0x20000; c < 0x20000 + 65600; ++c)
        many += QString::fromUcs4(&c, 1);
    pdf.Canvas().DrawInvisibleText(0, 10, 500, 10, many, false);
    pdf.Canvas().DrawInvisibleText(0, 30, 500, 10, "a" + many.right(1), false);
    const QByteArray content = pdf.Canvas().ContentText();
    EXPECT_TRUE(content.contains("FFFF>Tj\r\n")); // the last code given out
    EXPECT_EQ(pdf.Resources().TextFont().Characters().size(), 65536u);
    // "a" and the last character are beyond the codes too: nothing to show.
    EXPECT_EQ(content.count("Tj"), 1);
    pdf.EndDoc();
    test::CheckedFolder folder;
    folder.save(pdf, "many.pdf");
}

std::uint32_t be32(const QByteArray& data, qsizetype at) {
    std::uint32_t v = 0;
    for (int k = 0; k < 4; ++k)
        v = (v << 8) | static_cast<std::uint8_t>(data[at + k]);
    return v;
}

std::uint32_t sumOf(const QByteArray& data) {
    QByteArray padded = data;
    padded += QByteArray((4 - data.size() % 4) % 4, '\0');
    std::uint32_t sum = 0;
    for (qsizetype i = 0; i < padded.size(); i += 4)
        sum += be32(padded, i);
    return sum;
}

// The font file's table directory: sorted tags, aligned tables inside the
// file, each table's checksum, and the whole file summing to the magic value.
TEST(GlyphlessFont, TablesAndChecksumsAreSound) {
    const QByteArray font = glyphlessTrueTypeFont();
    EXPECT_EQ(font, glyphlessTrueTypeFont());
    ASSERT_GE(font.size(), 12);
    EXPECT_EQ(be32(font, 0), 0x00010000u);
    const int count =
        (static_cast<std::uint8_t>(font[4]) << 8) | static_cast<std::uint8_t>(font[5]);
    QStringList tags;
    for (int i = 0; i < count; ++i) {
        const qsizetype record = 12 + 16 * i;
        const QByteArray tag = font.mid(record, 4);
        const std::uint32_t offset = be32(font, record + 8);
        const std::uint32_t length = be32(font, record + 12);
        tags << QString::fromLatin1(tag);
        EXPECT_EQ(offset % 4, 0u) << tag.constData();
        ASSERT_LE(offset + length, static_cast<std::uint32_t>(font.size())) << tag.constData();
        QByteArray table = font.mid(offset, length);
        if (tag == "head") {
            EXPECT_EQ(be32(table, 12), 0x5F0F3CF5u);
            table.replace(8, 4, QByteArray(4, '\0'));
        }
        EXPECT_EQ(be32(font, record + 4), sumOf(table)) << tag.constData();
    }
    QStringList sorted = tags;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(tags, sorted);
    for (const char* required :
         {"cmap", "glyf", "head", "hhea", "hmtx", "loca", "maxp", "name", "post", "OS/2"})
        EXPECT_TRUE(tags.contains(required)) << required;
    EXPECT_EQ(sumOf(font), 0xB1B0AFBAu);
}

} // namespace
} // namespace corvidane
