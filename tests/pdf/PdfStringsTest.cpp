/*
 * Tests the byte-level helpers that write PDF syntax: text strings, dates, formatted patterns,
 * numbers, and Deflate-packed data. Text strings stay as escaped ASCII where they can; otherwise
 * they become UTF-16 with a byte-order mark, escaped as well. Numbers are checked against Qt's
 * fixed-point formatting over many random values, ties included. Packed text must be a zlib stream
 * at the chosen level that inflates back to the input.
 */
#include "pdf/PdfStrings.h"
#include "pdf/Deflate.h"
#include "support/NamedCases.h"

#include <QRegularExpression>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <iomanip>
#include <random>
#include <tuple>
#include <utility>

namespace corvidane {
namespace {

using test::PrintTo;

struct TextCase {
    const char* name;
    QString text;
    // The exact bytes expected, escapes included.
    QByteArray bytes;
};

class TextString : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextString, EscapesWhatAReaderWouldMisread) {
    EXPECT_EQ(pdfTextString(GetParam().text), GetParam().bytes);
}

// ASCII text keeps its bytes, line ends included, with only parentheses and backslashes escaped.
// Any other character turns the whole string into UTF-16, where single bytes equal to CR, LF, a
// parenthesis or a backslash are escaped too.
INSTANTIATE_TEST_SUITE_P(
    Texts, TextString,
    ::testing::Values(
        TextCase{"empty", "", ""},
        TextCase{"plain_ascii", "Scan 2005-01-05.pdf", "Scan 2005-01-05.pdf"},
        TextCase{"ascii_line_ends_stay", "tax\r\ninvoice\nbank", "tax\r\ninvoice\nbank"},
        TextCase{"parentheses", "Q3 (draft).pdf", "Q3 \\(draft\\).pdf"},
        TextCase{"backslash", "C:\\scans\\", "C:\\\\scans\\\\"},
        TextCase{"latin", QString::fromUtf8("Übersicht"),
                 QByteArray::fromHex("FEFF00DC00620065007200730069006300680074")},
        // U+010D and U+010A end in the bytes of CR and LF, U+0128 and U+015C in
        // those of "(" and "\".
        TextCase{"utf16_bytes_that_look_like_syntax", QString::fromUtf8("čĊĨŜ"),
                 QByteArray::fromHex("FEFF01") + "\\r" + QByteArray::fromHex("01") + "\\n" +
                     QByteArray::fromHex("01") + "\\(" + QByteArray::fromHex("01") + "\\\\"},
        TextCase{"non_bmp", QString::fromUtf8("😀"), QByteArray::fromHex("FEFFD83DDE00")},
        TextCase{"non_ascii_line_end", QString::fromUtf8("é\n"),
                 QByteArray::fromHex("FEFF00E900") + "\\n"}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// Fourteen digits from year to second, with no zone or prefix.
TEST(PdfDateText, IsFourteenDigitsOfLocalTime) {
    EXPECT_EQ(pdfDateText(QDateTime(QDate(2005, 1, 5), QTime(14, 30, 12))), "20050105143012");
    EXPECT_EQ(pdfDateText(QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59))), "19991231235959");
    EXPECT_EQ(pdfDateText(QDateTime(QDate(2024, 2, 29), QTime(0, 0, 0))), "20240229000000");
}

TEST(FormatBytes, FillsPatterns) {
    EXPECT_EQ(formatBytes("/Im%d %d 0 R\r\n", 12, 345), "/Im12 345 0 R\r\n");
    EXPECT_EQ(formatBytes("%s", ""), "");
}

// The general formatter's digits, trailing zeros (and a bare point) dropped:
// what pdfNumber must give for every value.
QByteArray formattedNumber(double value, int decimals) {
    // Reference digits: the 'f' format rounds the double's exact binary value. So 2.675, stored
    // just below the tie, gives 2.67.
    QString text = QString::fromLatin1(QByteArray::number(value, 'f', decimals));
    // Strips trailing zeros, then a point left bare: 12.50 becomes 12.5, and -3.0000 becomes -3.
    static const QRegularExpression trailingZeros("\\.?0+$");
    // With no decimals there is no point, and the zeros of an integer such as 100 must stay.
    if (decimals > 0)
        text.remove(trailingZeros);
    // Negative values that round to zero print as -0 here, which pdfNumber must give as 0, as for
    // -0.004 at 2 decimals.
    return text == "-0" ? QByteArray("0") : text.toLatin1();
}

TEST(PdfNumber, GivesTheCorrectlyRoundedDigitsForEveryValue) {
    for (const auto& [value, decimals, text] : {std::tuple{12.5, 2, "12.5"},
                                                {-3.0, 4, "-3"},
                                                {-0.004, 2, "0"},
                                                {-0.006, 2, "-0.01"},
                                                {1.005, 2, "1"},
                                                {2.675, 2, "2.67"},
                                                {1e12, 2, "1000000000000"},
                                                {0.00005, 4, "0.0001"},
                                                {99.99999, 4, "100"},
                                                {7.0, 0, "7"}})
        EXPECT_EQ(pdfNumber(value, decimals), text) << value << " " << decimals;
    // Values of every size a page uses, ties and near-ties among them.
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> spread(-20000, 20000);
    // Spreads 200000 values over 0 to 4 decimals, with every third value moved to a halfway point.
    for (int i = 0; i < 200000; ++i) {
        const int decimals = i % 5;
        double value = spread(random);
        if (i % 3 == 0) // a tie at these decimals, or the double nearest it
            value = (std::round(value * std::pow(10, decimals)) + 0.5) / std::pow(10, decimals);
        // ASSERT stops at the first mismatch and prints the value with 17 significant digits,
        // enough to reproduce it.
        ASSERT_EQ(pdfNumber(value, decimals), formattedNumber(value, decimals))
            << std::setprecision(17) << value << " " << decimals;
    }
}

TEST(DeflateText, IsAZlibStreamAtTheChosenLevelThatInflatesBack) {
    QByteArray data;
    // A pattern that repeats every 251 bytes, so it compresses well across the 300000 bytes.
    for (int i = 0; i < 300000; ++i)
        data += char((i * 7919LL) % 251);
    // The level shows in the header's second byte: 0xDA maximum, 0x5E fast.
    for (const auto& [packing, levelByte] :
         {std::pair{Packing::Smallest, 0xDA}, std::pair{Packing::Quick, 0x5E}}) {
        const QByteArray packed = DeflateText(data, packing);
        ASSERT_GE(packed.size(), 6);
        EXPECT_EQ(static_cast<quint8>(packed[0]), 0x78); // deflate, 32 KiB window
        EXPECT_EQ(static_cast<quint8>(packed[1]), levelByte);
        QByteArray back(data.size(), '\0');
        uLongf size = static_cast<uLongf>(back.size());
        // The buffer has exactly the original's room. uncompress returns Z_OK only for a complete
        // stream whose checksum matches.
        ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(back.data()), &size,
                             reinterpret_cast<const Bytef*>(packed.constData()),
                             static_cast<uLong>(packed.size())),
                  Z_OK);
        EXPECT_EQ(back, data);
        // The packed array must hold no spare capacity beyond its bytes.
        EXPECT_EQ(packed.capacity(), packed.size());
    }

    // DeflateText with no packing argument, on empty input, must give exactly these bytes.
    const QByteArray empty = DeflateText({});
    EXPECT_EQ(empty, QByteArray::fromHex("78DA030000000001"));
}

} // namespace
} // namespace corvidane
