/*
 * Renders text onto a white 300 dpi page and encodes it as JPEG with a patched JFIF density, then
 * gives recognition tests a word splitter and an in-order match score to compare what was printed
 * with what was read back. The recognised-page form of wordsOf joins the word texts and reuses the
 * string form, so both sides are split and stripped alike.
 */
#include "TextPage.h"

#include "platform/JpegCodec.h"

#include <QFont>
#include <QPainter>
#include <QRegularExpression>

#include <vector>

namespace corvidane::test {

QImage renderTextPage(const QString& text, int width, int height) {
    QImage page(width, height, QImage::Format_RGB32);
    page.fill(Qt::white);
    page.setDotsPerMeterX(11811); // 300 dpi
    page.setDotsPerMeterY(11811);
    QPainter painter(&page);
    QFont font("DejaVu Serif");
    font.setPixelSize(50); // 12 pt at 300 dpi
    painter.setFont(font);
    painter.setPen(Qt::black);
    // The text box leaves margins of 150 pixels left and right and 60 top and bottom. At the
    // default width of 2550 that gives a column 2250 pixels wide.
    painter.drawText(QRect(150, 60, width - 300, height - 120), Qt::TextWordWrap | Qt::AlignLeft,
                     text);
    return page;
}

QByteArray textPageJpeg(const QString& text, int width, int height) {
    QByteArray jpeg = encodeJpeg(renderTextPage(text, width, height), 90);
    // JFIF density: 300 dots per inch (units 1, then X and Y density).
    if (jpeg.size() > 18 && jpeg.mid(6, 5) == QByteArray("JFIF\0", 5)) {
        jpeg[13] = 1;
        jpeg[14] = 0x01;
        jpeg[15] = 0x2C;
        jpeg[16] = 0x01;
        jpeg[17] = 0x2C;
    }
    return jpeg;
}

QStringList wordsOf(const QString& text) {
    QStringList words;
    for (const QString& raw : text.split(QRegularExpression("\\s+"), Qt::SkipEmptyParts)) {
        QString word = raw;
        // Only the ends are stripped, so "quay," becomes "quay" while inner punctuation stays. A
        // token made only of punctuation becomes empty and is dropped below.
        word.remove(QRegularExpression("^[^\\w]+|[^\\w]+$"));
        if (!word.isEmpty())
            words << word;
    }
    return words;
}

QStringList wordsOf(const RecognizedPage& page) {
    QStringList texts;
    for (const RecognizedWord& w : page.words)
        texts << w.text;
    return wordsOf(texts.join(' '));
}

double shareInOrder(const QStringList& expected, const QStringList& read) {
    if (expected.isEmpty())
        return 1.0;
    const size_t n = static_cast<size_t>(expected.size()), m = static_cast<size_t>(read.size());
    // common[i][j] is the longest common subsequence of the first i expected words and the first j
    // read words, so the table takes (n+1)·(m+1) ints.
    std::vector<std::vector<int>> common(n + 1, std::vector<int>(m + 1, 0));
    for (size_t i = 1; i <= n; ++i)
        for (size_t j = 1; j <= m; ++j)
            common[i][j] = expected[qsizetype(i - 1)] == read[qsizetype(j - 1)]
                               ? common[i - 1][j - 1] + 1
                               : std::max(common[i - 1][j], common[i][j - 1]);
    // For example, expected {a,b,c,d} against read {a,x,c,d} gives 3/4 = 0.75. Extra words in read
    // never lower the share. An empty expected list returns 1.0 above, so there is no division by
    // zero.
    return double(common[n][m]) / double(n);
}

} // namespace corvidane::test
