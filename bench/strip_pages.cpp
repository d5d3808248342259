// Writes the page files the strip benchmark reads: Page1.jpg ... PageN.jpg,
// 2550 x 3300 pixels (Letter at 300 dpi), JPEG quality 86, each looking like
// a scanned page: grainy off-white paper, slightly skewed and softened text, a
// ruled table and a soft grey picture, so the files have a scan's size and
// detail rather than a flat colour's.
//
//   strip_pages [FOLDER] [COUNT]     (defaults: /tmp/corvidane-bench/pages 300)
//
// A folder already holding a complete set of the same kind is left as it is.

#include "platform/JpegCodec.h"

#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <vector>

namespace {

// Draws synthetic scanned pages and writes them as JPEG files Page1.jpg to PageN.jpg, skipping all
// work when a marker file shows a complete set of the same kind. main checks alreadyMade, creates
// the folder, removes the marker, then renders, encodes and saves the pages in parallel. Each page
// comes from drawPage, which seeds its random choices from the page number, lays out a heading and
// blocks under a slight tilt, then softens the image and adds grain. The marker is written only
// after every page has been saved, so an interrupted run leaves no marker and is redone next time.
constexpr int kWidth = 2550;
constexpr int kHeight = 3300;
constexpr int kQuality = 86;
constexpr int kMargin = 230;
const char* const kMarkerName = "pages.complete";

// The text holds the size, quality and count, so a folder made with another count or other
// settings fails the byte comparison in alreadyMade; a count of 300 ends the line with n300.
QString markerText(int count) {
    return QString("corvidane strip pages v1 %1x%2 q%3 n%4\n")
        .arg(kWidth)
        .arg(kHeight)
        .arg(kQuality)
        .arg(count);
}

// True only when the marker's bytes match exactly and Page1 to Page<count> all exist; file
// contents and any pages beyond count are not looked at.
bool alreadyMade(const QDir& dir, int count) {
    QFile marker(dir.filePath(kMarkerName));
    if (!marker.open(QIODevice::ReadOnly) || marker.readAll() != markerText(count).toUtf8())
        return false;
    for (int n = 1; n <= count; ++n)
        if (!QFile::exists(dir.filePath(QString("Page%1.jpg").arg(n))))
            return false;
    return true;
}

QString randomWord(QRandomGenerator& rng) {
    static const char* const syllables[] = {"con", "tra", "ment", "ion", "the", "re", "in",
                                            "ver", "al",  "pro",  "de",  "ble", "an", "ing",
                                            "ter", "ly",  "com",  "ex",  "for", "ous"};
    constexpr int kSyllables = sizeof(syllables) / sizeof(syllables[0]);
    QString word;
    // bounded(3) gives 0 to 2, so a word has one to three syllables, each picked from the table.
    const int parts = 1 + static_cast<int>(rng.bounded(3));
    for (int i = 0; i < parts; ++i)
        word += syllables[rng.bounded(kSyllables)];
    return word;
}

// A paragraph's lines, each filled with words up to `width` pixels.
int drawParagraph(QPainter& p, QRandomGenerator& rng, int top, int lines, int width) {
    const QFontMetrics metrics = p.fontMetrics();
    // The line pitch is 1.3 times the font's spacing, in integer steps: a spacing of 47 gives 61.
    const int lineHeight = metrics.lineSpacing() * 13 / 10;
    for (int line = 0; line < lines; ++line) {
        QString text = line == 0 ? QString("    ") : QString();
        // The last line stops at 40 to 89 percent of the width, so a paragraph ends short: a width
        // of 2090 and a draw of 10 give 1045.
        const int limit =
            line == lines - 1 ? width * (40 + static_cast<int>(rng.bounded(50))) / 100 : width;
        for (;;) {
            QString word = randomWord(rng);
            if (rng.bounded(9) == 0)
                word += rng.bounded(2) ? "," : ".";
            // The word that would overflow is dropped and ends the line, so a line never exceeds
            // its limit; trimmed() removes the trailing space.
            if (metrics.horizontalAdvance(text + word) > limit)
                break;
            text += word + ' ';
        }
        p.drawText(kMargin, top + line * lineHeight + metrics.ascent(), text.trimmed());
    }
    // The y just below the last line, which drawPage uses as the top of the next block.
    return top + lines * lineHeight;
}

void drawTable(QPainter& p, QRandomGenerator& rng, int top, int rows) {
    const int columns = 4;
    // (2550 - 460) / 4 gives 522 pixels per cell.
    const int cellW = (kWidth - 2 * kMargin) / columns;
    const int cellH = 70;
    p.setPen(QPen(QColor(40, 40, 45), 3));
    // rows + 1 horizontal lines and columns + 1 vertical lines close the grid on every side.
    for (int r = 0; r <= rows; ++r)
        p.drawLine(kMargin, top + r * cellH, kMargin + columns * cellW, top + r * cellH);
    for (int c = 0; c <= columns; ++c)
        p.drawLine(kMargin + c * cellW, top, kMargin + c * cellW, top + rows * cellH);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            const QString text =
                c == 0 ? randomWord(rng) : QString::number(rng.bounded(100000) / 100.0, 'f', 2);
            p.drawText(QRect(kMargin + c * cellW + 16, top + r * cellH, cellW - 32, cellH),
                       Qt::AlignVCenter | (c == 0 ? Qt::AlignLeft : Qt::AlignRight), text);
        }
}

// A soft photograph-like picture: overlapping blurred blobs of tone.
void drawPicture(QPainter& p, QRandomGenerator& rng, const QRect& area) {
    p.fillRect(area, QColor(150, 150, 150));
    p.save();
    // The clip keeps the blobs inside the area; the frame is drawn after restore so the outer half
    // of its 4-pixel pen is not clipped.
    p.setClipRect(area);
    for (int i = 0; i < 40; ++i) {
        const QPointF centre(area.left() + rng.bounded(area.width()),
                             area.top() + rng.bounded(area.height()));
        const double radius = 60 + rng.bounded(300);
        QRadialGradient gradient(centre, radius);
        const int tone = static_cast<int>(rng.bounded(256));
        // Each blob fades from alpha 200 at its centre to transparent at its radius, and its
        // centre has an eighth less blue.
        gradient.setColorAt(0, QColor(tone, tone, tone - tone / 8, 200));
        gradient.setColorAt(1, QColor(tone, tone, tone, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(gradient);
        p.drawEllipse(centre, radius, radius);
    }
    p.restore();
    p.setPen(QPen(QColor(30, 30, 30), 4));
    p.setBrush(Qt::NoBrush);
    p.drawRect(area);
}

// A scanner's optics never give perfectly sharp edges: a [1 2 1] blur across
// and down.
void soften(QImage& image) {
    const int w = image.width();
    std::vector<QRgb> row(static_cast<size_t>(w));
    // The +2 rounds to nearest: 0, 255, 0 gives (0 + 510 + 0 + 2) / 4 = 128.
    const auto mix = [](QRgb a, QRgb b, QRgb c) {
        return qRgb((qRed(a) + 2 * qRed(b) + qRed(c) + 2) / 4,
                    (qGreen(a) + 2 * qGreen(b) + qGreen(c) + 2) / 4,
                    (qBlue(a) + 2 * qBlue(b) + qBlue(c) + 2) / 4);
    };
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        // The row is copied first so each mix reads unblurred neighbours; the first and last
        // columns keep their values.
        std::copy(line, line + w, row.begin());
        for (int x = 1; x + 1 < w; ++x)
            line[x] = mix(row[x - 1], row[x], row[x + 1]);
    }
    // above holds the row above as it was before this pass, and below has not been changed yet
    // because rows go top down; the swap makes the current row's original the next above. The
    // first and last rows stay as they are.
    std::vector<QRgb> above(static_cast<size_t>(w));
    std::copy_n(reinterpret_cast<const QRgb*>(image.constScanLine(0)), w, above.begin());
    for (int y = 1; y + 1 < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        const auto* below = reinterpret_cast<const QRgb*>(image.constScanLine(y + 1));
        std::copy(line, line + w, row.begin());
        for (int x = 0; x < w; ++x)
            line[x] = mix(above[x], row[x], below[x]);
        above.swap(row);
    }
}

// Scanner grain and the uneven light of a scanner lamp over the whole page.
void addGrain(QImage& image, quint32 seed) {
    QRandomGenerator rng(seed);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        // Darkening grows from 0 at the top to -5 on the last row: -6 * 3299 / 3300 truncates to
        // -5.
        const int light = -6 * y / image.height();
        for (int x = 0; x < image.width(); x += 4) {
            quint32 bits = rng.generate();
            for (int k = 0; k < 4 && x + k < image.width(); ++k, bits >>= 8) {
                // One generate() serves four pixels, eight bits each; the low two bits give a
                // grain of -1 to +2 added to every channel.
                const int delta = light + static_cast<int>(bits & 3) - 1;
                const QRgb c = line[x + k];
                line[x + k] =
                    qRgb(std::clamp(qRed(c) + delta, 0, 255), std::clamp(qGreen(c) + delta, 0, 255),
                         std::clamp(qBlue(c) + delta, 0, 255));
            }
        }
    }
}

QImage drawPage(int number) {
    // Seeding from the page number gives each page the same random choices on every run.
    QRandomGenerator rng(static_cast<quint32>(number) * 2654435761u);
    QImage page(kWidth, kHeight, QImage::Format_RGB32);
    page.fill(QColor(244, 242, 234));
    QPainter p(&page);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // A page is never laid quite straight on the glass.
    p.translate(kWidth / 2.0, kHeight / 2.0);
    // A tilt of -0.5 to +0.49 degrees about the page centre.
    p.rotate((static_cast<double>(rng.bounded(100)) - 50) / 100.0);
    p.translate(-kWidth / 2.0, -kHeight / 2.0);

    const int textWidth = kWidth - 2 * kMargin;
    QFont heading("DejaVu Serif");
    heading.setPixelSize(72);
    heading.setBold(true);
    QFont body("DejaVu Serif");
    body.setPixelSize(40);

    p.setPen(QColor(25, 25, 30));
    p.setFont(heading);
    int y = 260;
    p.drawText(kMargin, y + p.fontMetrics().ascent(),
               QString("%1 %2 %3").arg(randomWord(rng), randomWord(rng)).arg(number));
    y += 160;
    p.setFont(body);
    // Layout 0 has only paragraphs, 1 may add pictures and 2 tables: page 4 gets layout 1.
    const int layout = number % 3;
    // Pages end at different heights, as the pages of a letter do.
    const int end = kHeight - 400 - static_cast<int>(rng.bounded(kHeight / 3));
    while (y < end) {
        const int block = static_cast<int>(rng.bounded(8));
        // One step in eight, and only while y is below 2000, so the 800-pixel picture and its
        // 60-pixel gap stay above the footer area.
        if (layout == 1 && block == 0 && y < kHeight - 1300) {
            drawPicture(p, rng, QRect(kMargin, y, textWidth * 2 / 3, 800));
            y += 860;
        } else if (layout == 2 && block == 0 && y < kHeight - 1000) {
            drawTable(p, rng, y, 8);
            // drawTable left a 3-pixel line pen; the text pen is set again for the blocks after
            // it.
            p.setPen(QColor(25, 25, 30));
            y += 8 * 70 + 60;
        } else {
            y = drawParagraph(p, rng, y, 4 + static_cast<int>(rng.bounded(8)), textWidth) + 60;
        }
    }
    // The page number is drawn without the tilt.
    p.resetTransform();
    p.setPen(QColor(60, 60, 60));
    p.drawText(QRect(0, kHeight - 200, kWidth, 60), Qt::AlignCenter, QString::number(number));
    // The painter is ended before soften and addGrain write the pixels directly.
    p.end();
    soften(page);
    addGrain(page, static_cast<quint32>(number));
    return page;
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QString folder =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/corvidane-bench/pages");
    // A count that is zero, negative or not a number becomes 1.
    const int count = argc > 2 ? std::max(1, atoi(argv[2])) : 300;
    QDir dir(folder);
    if (alreadyMade(dir, count)) {
        std::printf("strip_pages: %d pages already in %s\n", count, qPrintable(folder));
        return 0;
    }
    if (!dir.mkpath(".")) {
        std::fprintf(stderr, "strip_pages: cannot create %s\n", qPrintable(folder));
        return 1;
    }
    // Removing the marker first means a run stopped midway leaves no marker claiming a complete
    // set.
    QFile::remove(dir.filePath(kMarkerName));
    std::printf("strip_pages: writing %d pages of %dx%d (quality %d) to %s\n", count, kWidth,
                kHeight, kQuality, qPrintable(folder));
    std::fflush(stdout);

    std::vector<int> numbers(static_cast<size_t>(count));
    std::iota(numbers.begin(), numbers.end(), 1);
    const QList<qint64> sizes =
        QtConcurrent::blockingMapped<QList<qint64>>(numbers, [&dir](int n) -> qint64 {
            const QByteArray jpeg = corvidane::encodeJpeg(drawPage(n), kQuality);
            QSaveFile file(dir.filePath(QString("Page%1.jpg").arg(n)));
            if (!file.open(QIODevice::WriteOnly) || file.write(jpeg) != jpeg.size() ||
                !file.commit())
                return -1;
            return jpeg.size();
        });
    qint64 total = 0;
    for (qint64 size : sizes) {
        // Any failed page ends the run with status 1 before the marker is written.
        if (size < 0) {
            std::fprintf(stderr, "strip_pages: cannot write a page into %s\n", qPrintable(folder));
            return 1;
        }
        total += size;
    }
    // The marker is written last, after every page is on disk.
    QFile marker(dir.filePath(kMarkerName));
    if (!marker.open(QIODevice::WriteOnly) || marker.write(markerText(count).toUtf8()) < 0)
        return 1;
    std::printf("strip_pages: done, %.0f KB per page on average\n",
                static_cast<double>(total) / count / 1024.0);
    return 0;
}
