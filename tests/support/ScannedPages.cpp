/*
 * Draws a synthetic page of one of three kinds with QPainter on white RGB32. It then encodes the
 * picture as JPEG and records a density in dots per inch, so the bytes look like a scanner's
 * output.
 */
#include "support/ScannedPages.h"

#include "platform/JpegCodec.h"
#include "platform/JpegImage.h"

#include <QPainter>

#include <algorithm>

namespace corvidane::test {
namespace {

QImage pagePicture(Scanned kind, QSize size) {
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    // The line height is a 24th of the page height but at least 4 pixels, so tiny pages still get
    // visible bars; a 480-pixel-high page gets 20-pixel lines.
    const int line = std::max(4, size.height() / 24);
    switch (kind) {
    case Scanned::Text:
        // Words as black bars of ragged lengths, a line gap between lines.
        for (int y = line; y + line < size.height(); y += 2 * line)
            for (int x = line, word = y; x + line < size.width(); x += (word % 5 + 2) * line / 2) {
                // Word widths cycle through 1 to 4 half-lines, and each bar is clipped so none
                // runs into the right margin of one line's width.
                const int width = (word++ % 4 + 1) * line / 2;
                painter.fillRect(x, y, std::min(width, size.width() - line - x), line * 2 / 3,
                                 Qt::black);
            }
        break;
    case Scanned::Grey:
        for (int x = 0; x < size.width(); ++x) {
            // Grey runs from 30 at the left column to 230 at the right; max(1, ...) keeps a
            // one-pixel-wide page from dividing by zero.
            const int level = 30 + 200 * x / std::max(1, size.width() - 1);
            painter.setPen(QColor(level, level, level));
            painter.drawLine(x, 0, x, size.height() - 1);
        }
        break;
    case Scanned::Colour: {
        const QColor colours[] = {Qt::red, Qt::blue, Qt::darkGreen, Qt::yellow};
        const int halfWidth = size.width() / 2;
        const int halfHeight = size.height() / 2;
        // Quadrants go by i % 2 for the column and i / 2 for the row, so red is top left and
        // yellow bottom right; with an odd side the last column or row stays white.
        for (int i = 0; i < 4; ++i)
            painter.fillRect((i % 2) * halfWidth, (i / 2) * halfHeight, halfWidth, halfHeight,
                             colours[i]);
        break;
    }
    }
    return picture;
}

} // namespace

QByteArray scannedPage(Scanned kind, QSize size, int dpi) {
    return withJpegDensity(encodeJpeg(pagePicture(kind, size)), densityInInches(dpi, dpi));
}

} // namespace corvidane::test
