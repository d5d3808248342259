/*
 * Renders the letter-size sheets used to judge blank-page detection. blankSamples holds a fixed
 * list of sheets with a person's verdict, and renderBlankSample turns one of them into JPEG bytes.
 * Rendering fills the page with the paper colour, draws the sample's mark, then draws the dark
 * edges when asked, so the edges cover anything beneath them. Only after the painter is gone does
 * addNoise change each pixel, seeded from the sample's name. The page is then encoded at quality
 * 86.
 */
#include "BlankPageSamples.h"

#include "platform/JpegCodec.h"

#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace corvidane::test {
namespace {

// Every position and size below is in pixels at this resolution, so an inch is 300 pixels.
constexpr int kDpi = 300;
constexpr int kWidth = 2550, kHeight = 3300; // 8.5 x 11 inches

// Points are 1/72 inch. So 8 pt gives 8 × 300 / 72 = 33.3, rounded to 33, and 15 pt gives exactly
// 62.5, which lround takes away from zero to 63.
int pixelsOfPoints(double points) {
    return static_cast<int>(std::lround(points * kDpi / 72.0));
}

// The size is set in pixels, not points, so the text height on the page does not depend on the
// resolution the image reports.
QFont font(const char* family, double points) {
    QFont f(family);
    f.setPixelSize(pixelsOfPoints(points));
    return f;
}

// Sensor noise: every channel of every pixel moves by a normally distributed
// amount (sigma 4 levels), from a fixed seed.
void addNoise(QImage& page, std::uint64_t seed) {
    // Built once: 4096 evenly spaced quantiles of a normal distribution with sigma 4. A uniform
    // 12-bit index into the table therefore draws normal noise. Entry 2047 sits at the median and
    // rounds to 0, and the outermost entries land at about ±15 levels.
    static const std::array<int, 4096> table = [] {
        std::array<int, 4096> t{};
        for (size_t i = 0; i < t.size(); ++i) {
            // The normal distribution's quantiles, by the inverse error
            // function's series good enough for noise.
            const double p = (static_cast<double>(i) + 0.5) / t.size();
            const double x = 2 * p - 1;
            // This closed form, with its constant a, approximates the inverse error function.
            // Scaled by 4·√2 below, it turns p into the quantile for sigma 4.
            const double a = 0.147, ln = std::log(1 - x * x);
            const double first = 2 / (M_PI * a) + ln / 2;
            const double erfinv =
                std::copysign(std::sqrt(std::sqrt(first * first - ln / a) - first), x);
            t[i] = static_cast<int>(std::lround(4.0 * std::sqrt(2.0) * erfinv));
        }
        return t;
    }();
    // The seed is scrambled before use. The three shift-and-xor steps inside the loop then advance
    // the state once per pixel.
    std::uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
    for (int y = 0; y < page.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(page.scanLine(y));
        for (int x = 0; x < page.width(); ++x) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            // One 64-bit state gives three 12-bit indices, from bits 0–11, 12–23 and 24–35. Red,
            // green and blue therefore get different offsets at the same pixel.
            const auto noise = [&](int shift) { return table[(state >> shift) & 4095]; };
            const auto clamp = [](int v) { return std::clamp(v, 0, 255); };
            const QRgb p = row[x];
            // Each channel is clamped to 0–255. On white paper at 246, a draw of +15 is cut to
            // 255.
            row[x] = qRgb(clamp(qRed(p) + noise(0)), clamp(qGreen(p) + noise(12)),
                          clamp(qBlue(p) + noise(24)));
        }
    }
}

// Each channel drops by the same amount, floored at 0. White paper (246, 246, 244) darkened by 60
// gives (186, 186, 184).
QColor darker(const QColor& paper, int by) {
    return QColor(std::max(0, paper.red() - by), std::max(0, paper.green() - by),
                  std::max(0, paper.blue() - by));
}

void drawMark(QPainter& p, const BlankSample& s) {
    switch (s.mark) {
    case BlankSample::Nothing:
        break;
    case BlankSample::TextLine8pt:
        p.setPen(QColor(25, 25, 25));
        p.setFont(font("Nimbus Roman", 8));
        p.drawText(QPoint(420, 720), "Please return the signed copy by Friday.");
        break;
    case BlankSample::TextLine10pt:
        p.setPen(QColor(20, 20, 20));
        p.setFont(font("DejaVu Sans", 10));
        p.drawText(QPoint(1300, 1900), "See overleaf.");
        break;
    case BlankSample::PageNumber:
        // Three quarters of an inch above the foot, centred.
        p.setPen(QColor(20, 20, 20));
        p.setFont(font("Nimbus Roman", 10));
        // The 60-pixel box ends 225 pixels (0.75 × 300) above the foot, at y 3075. Bottom-aligned
        // text sits on that edge, centred across the full width.
        p.drawText(QRect(0, kHeight - 225 - 60, kWidth, 60), Qt::AlignHCenter | Qt::AlignBottom,
                   s.pageNumber);
        break;
    case BlankSample::PencilMark: {
        // A light stroke of a hard pencil, about an inch and a half long.
        QPainterPath stroke(QPointF(900, 1500));
        stroke.cubicTo(1050, 1440, 1200, 1560, 1350, 1490);
        // The stroke is 60 levels below the paper itself, so its contrast is the same on every
        // paper colour. It is 3 pixels wide with round ends.
        p.setPen(QPen(darker(s.paper, 60), 3, Qt::SolidLine, Qt::RoundCap));
        p.drawPath(stroke);
        break;
    }
    case BlankSample::ShowThrough: {
        // The back's text, mirrored and faint, over the whole written area.
        p.save();
        // Maps x to 2550 − x, mirroring the page left to right. The save and restore around it
        // keep this transform and pen away from the dark edges drawn afterwards.
        p.setTransform(QTransform(-1, 0, 0, 1, kWidth, 0));
        p.setPen(darker(s.paper, 30));
        p.setFont(font("DejaVu Serif", 11));
        // Lines are 63 pixels (15 pt) apart, from y 450 up to below 2900, which gives 39 lines. At
        // 30 levels below the paper, they are fainter than the pencil stroke.
        for (int y = 450; y < kHeight - 400; y += pixelsOfPoints(15))
            p.drawText(QPoint(300, y), "The quarterly figures below are preliminary and will "
                                       "change once the audit of the accounts is complete.");
        p.restore();
        break;
    }
    case BlankSample::Specks:
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(40, 40, 40));
        // Each speck has radius 2, so it is about 4 pixels across. NoPen leaves only the filled
        // brush.
        for (const QPoint& at : {QPoint(700, 900), QPoint(1800, 2200), QPoint(1200, 2900)})
            p.drawEllipse(at, 2, 2);
        break;
    case BlankSample::ColourNote:
        p.setPen(QColor(30, 60, 160));
        p.setFont(font("Z003", 9));
        p.drawText(QPoint(1500, 2600), "ok - J.");
        break;
    }
}

// Dark borders outside the paper and the lid's shadow, all inside the outer
// 5 % of the page (127 pixels at the sides, 165 at top and foot).
void drawDarkEdges(QPainter& p) {
    // Every band stays narrower than the outer 5 %. At the sides, 60 and 40 pixels fit within 127;
    // at top and foot, 110 and 50 fit within 165.
    p.fillRect(QRect(0, 0, 60, kHeight), QColor(15, 15, 15));
    p.fillRect(QRect(kWidth - 40, 0, 40, kHeight), QColor(30, 30, 30));
    // The lid shadow fades from dark grey at the top edge to fully transparent at 110 pixels.
    QLinearGradient shadow(0, 0, 0, 110);
    shadow.setColorAt(0, QColor(40, 40, 40));
    shadow.setColorAt(1, QColor(0, 0, 0, 0));
    p.fillRect(QRect(0, 0, kWidth, 110), shadow);
    p.fillRect(QRect(0, kHeight - 50, kWidth, 50), QColor(25, 25, 25));
}

} // namespace

const std::vector<BlankSample>& blankSamples() {
    const QColor white(246, 246, 244), cream(242, 234, 205), recycled(214, 210, 198),
        blue(214, 228, 244);
    // Built on the first call and kept. The colours above are only read at that point. Fields
    // follow BlankSample's order: name, paper, mark, dark edges, verdict, and an optional page
    // number that otherwise stays "7".
    static const std::vector<BlankSample> samples{
        {"white", white, BlankSample::Nothing, false, true},
        {"cream", cream, BlankSample::Nothing, false, true},
        {"recycled", recycled, BlankSample::Nothing, false, true},
        {"white, dark edges", white, BlankSample::Nothing, true, true},
        {"recycled, dark edges", recycled, BlankSample::Nothing, true, true},
        {"white, pencil mark", white, BlankSample::PencilMark, false, true},
        {"cream, pencil mark", cream, BlankSample::PencilMark, false, true},
        {"white, show-through", white, BlankSample::ShowThrough, false, true},
        {"recycled, show-through, dark edges", recycled, BlankSample::ShowThrough, true, true},
        {"white, specks of dust", white, BlankSample::Specks, false, true},
        {"white, 8 pt line", white, BlankSample::TextLine8pt, false, false},
        {"cream, 8 pt line", cream, BlankSample::TextLine8pt, false, false},
        {"recycled, 8 pt line, dark edges", recycled, BlankSample::TextLine8pt, true, false},
        {"blue, 8 pt line", blue, BlankSample::TextLine8pt, false, false},
        {"white, 10 pt line", white, BlankSample::TextLine10pt, false, false},
        // A 1 is the page number with the least ink.
        {"white, page number 1", white, BlankSample::PageNumber, false, false, "1"},
        {"white, page number 12", white, BlankSample::PageNumber, false, false, "12"},
        {"cream, page number, dark edges", cream, BlankSample::PageNumber, true, false},
        {"recycled, page number 1", recycled, BlankSample::PageNumber, false, false, "1"},
        {"white, blue handwritten note", white, BlankSample::ColourNote, false, false},
    };
    return samples;
}

QByteArray renderBlankSample(const BlankSample& sample) {
    QImage page(kWidth, kHeight, QImage::Format_RGB32);
    page.fill(sample.paper);
    {
        // The painter lives in its own block so it is destroyed, and painting finished, before
        // addNoise writes pixels through scanLine.
        QPainter p(&page);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        drawMark(p, sample);
        if (sample.darkEdges)
            drawDarkEdges(p);
    }
    // The noise seed comes from the name, so samples with different names get different noise.
    addNoise(page, qHash(sample.name));
    // The detector therefore sees JPEG block artefacts around marks and noise too.
    return encodeJpeg(page, 86);
}

} // namespace corvidane::test
