/*
 * Synthetic scanner pages for the compression tests. blankSheet gives a white RGB32 canvas.
 * drawText, drawScribbles and drawPhoto each paint one kind of content into a rectangle through
 * the caller's QPainter, saving and restoring its state around their own settings, so calls can
 * follow one another on the same painter. scanned then turns the finished sheet into a tinted,
 * blurred and grainy copy. Randomness comes only from linear congruential generators with fixed or
 * caller-given seeds, so the same arguments and fonts give the same pixels on every run.
 */
#include "ScannedPages.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <vector>

namespace corvidane::test {

QImage blankSheet(int width, int height) {
    QImage sheet(width, height, QImage::Format_RGB32);
    sheet.fill(Qt::white);
    return sheet;
}

void drawText(QPainter& painter, const QRect& area, QColor ink, int pixels) {
    static const char* const words[] = {
        "invoice",   "the",     "of",       "payment", "received", "account",  "number",
        "and",       "dear",    "customer", "please",  "find",     "enclosed", "terms",
        "within",    "thirty",  "days",     "total",   "amount",   "due",      "1,284.50",
        "sincerely", "regards", "we",       "are",     "pleased",  "to",       "confirm"};
    QFont font("DejaVu Serif");
    font.setPixelSize(pixels);
    painter.save();
    painter.setFont(font);
    painter.setPen(ink);
    const int pitch = pixels * 4 / 3;
    // A fixed seed, so every call draws the same word sequence.
    unsigned next = 7;
    // The first baseline is one letter height below the top so that the first line's letters stay
    // inside the area. Lines stop once the baseline would pass the bottom. With 38-pixel letters,
    // baselines fall every 50 pixels.
    for (int y = area.top() + pixels; y <= area.bottom(); y += pitch) {
        QString line;
        // Words are added while the line is narrower than the area less four letter heights. The
        // word that crosses that mark is still appended, so a line can run up to one word past it.
        while (painter.fontMetrics().horizontalAdvance(line) < area.width() - 4 * pixels) {
            next = next * 1103515245u + 12345u;
            // Only bits 16 and up are used, because the low bits of a power-of-two-modulus
            // generator repeat with short periods.
            line += QString(words[(next >> 16) % std::size(words)]) + ' ';
        }
        painter.drawText(area.left(), y, line.trimmed());
    }
    painter.restore();
}

void drawScribbles(QPainter& painter, const QRect& area, QColor ink, qreal width) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(ink, width, Qt::SolidLine, Qt::RoundCap));
    // One wave per 150-pixel band, centred 75 pixels into the band. An area shorter than 150
    // pixels still gets one wave.
    const int rows = std::max(1, area.height() / 150);
    for (int row = 0; row < rows; ++row) {
        QPainterPath path;
        const qreal base = area.top() + 75 + row * 150;
        path.moveTo(area.left(), base);
        for (qreal x = area.left(); x < area.right(); x += 4) {
            // t advances by 1/23 per pixel. Adding the row number shifts the phase, so no two rows
            // trace the same curve.
            const qreal t = (x - area.left()) / 23.0 + row;
            // The horizontal swing of up to 14 pixels exceeds the 4-pixel step, so the path
            // doubles back and forms loops. The vertical swing reaches up to 30 pixels.
            path.lineTo(x + 14 * std::sin(t * 1.7), base - 30 * std::sin(t) * std::cos(t / 5));
        }
        painter.drawPath(path);
    }
    painter.restore();
}

void drawPhoto(QPainter& painter, const QRect& area, bool colour) {
    painter.save();
    QLinearGradient sky(area.topLeft(), area.bottomRight());
    sky.setColorAt(0, colour ? QColor(40, 90, 200) : QColor(60, 60, 60));
    sky.setColorAt(0.5, colour ? QColor(220, 180, 60) : QColor(170, 170, 170));
    sky.setColorAt(1, colour ? QColor(30, 140, 50) : QColor(90, 90, 90));
    painter.fillRect(area, sky);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 12; ++i) {
        // Blotch centres come from multiples of 37 and 61 taken mod 100 as fractions of the area.
        // For example, i = 1 lands at 37% across and 61% down.
        const QPointF centre(area.left() + area.width() * ((i * 37) % 100) / 100.0,
                             area.top() + area.height() * ((i * 61) % 100) / 100.0);
        QRadialGradient blot(centre, area.width() / 6.0);
        // v runs from 40 to 199. In colour it sets the brightness (plus 60, capped at 255) and the
        // hue comes from i * 47 mod 360.
        const int v = 40 + (i * 53) % 160;
        blot.setColorAt(0, colour ? QColor::fromHsv((i * 47) % 360, 160, std::min(255, v + 60))
                                  : QColor(v, v, v));
        blot.setColorAt(1, Qt::transparent);
        painter.setPen(Qt::NoPen);
        painter.setBrush(blot);
        painter.drawEllipse(centre, area.width() / 6.0, area.width() / 6.0);
    }
    painter.restore();
}

QImage scanned(const QImage& sheet, QRgb tint, int grain, quint32 seed) {
    // The conversion guarantees 32-bit pixels, which the QRgb casts of the scan lines rely on.
    const QImage in = sheet.convertToFormat(QImage::Format_RGB32);
    const int w = in.width();
    const int h = in.height();
    // Rows blurred one way into `across`, then down into the result.
    std::vector<quint16> across(size_t(w) * h * 3);
    for (int y = 0; y < h; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(in.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            const QRgb l = line[std::max(0, x - 1)], c = line[x], r = line[std::min(w - 1, x + 1)];
            quint16* out = &across[(size_t(y) * w + x) * 3];
            out[0] = qRed(l) + 2 * qRed(c) + qRed(r);
            out[1] = qGreen(l) + 2 * qGreen(c) + qGreen(r);
            out[2] = qBlue(l) + 2 * qBlue(c) + qBlue(r);
        }
    }
    QImage out(w, h, QImage::Format_RGB32);
    quint32 state = seed;
    const int tints[3] = {qRed(tint), qGreen(tint), qBlue(tint)};
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        // The vertical pass clamps at the top and bottom rows in the same way as the horizontal
        // pass.
        const quint16* up = &across[size_t(std::max(0, y - 1)) * w * 3];
        const quint16* mid = &across[size_t(y) * w * 3];
        const quint16* down = &across[size_t(std::min(h - 1, y + 1)) * w * 3];
        for (int x = 0; x < w; ++x) {
            int v[3];
            // One noise value per pixel, shared by all three channels, so the grain is grey rather
            // than coloured. The generator advances even when grain is 0.
            state = state * 1664525u + 1013904223u;
            const int noise = grain ? int((state >> 16) % (2 * grain + 1)) - grain : 0;
            for (int c = 0; c < 3; ++c) {
                const int i = x * 3 + c;
                // The weights total 16 (4 each way), and the +8 rounds. All-white input gives
                // (1020 + 2040 + 1020 + 8) / 16 = 255.
                const int blurred = (up[i] + 2 * mid[i] + down[i] + 8) / 16;
                // The tint multiplies each channel. A white pixel under a tint channel of 230
                // becomes 230 before noise, and the result is clamped to 0..255.
                v[c] = std::clamp(blurred * tints[c] / 255 + noise, 0, 255);
            }
            line[x] = qRgb(v[0], v[1], v[2]);
        }
    }
    return out;
}

} // namespace corvidane::test
