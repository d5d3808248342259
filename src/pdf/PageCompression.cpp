#include "pdf/PageCompression.h"

#include "pdf/CcittG4.h"
#include "pdf/PageBinarize.h"
#include "platform/JpegCodec.h"
#include "platform/JpegImage.h"

#include <QImage>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace corvidane {
namespace {

// The classifier's scale: the long side of the picture it looks at, about 40
// dots per inch of a letter page (a 300 dpi page decoded at 1/8).
constexpr int kClassifyBox = 400;

// Tones of a pixel once the paper's colour is divided out (paper is 255).
constexpr int kChromaColour = 40; // max - min of the channels: a colour
constexpr int kPaperTone = 215;   // at least this: paper
constexpr int kInkTone = 60;      // below this: ink
// A mid-tone pixel with no paper within this many pixels is part of a grey
// area (a photo, shading); a text line always has paper within it.
constexpr int kGreyReach = 3;

// Qualities and resolutions of the sizes.
constexpr int kCompactQuality = 75;
constexpr int kSmallestQuality = 60;
constexpr double kSmallestDpi = 150;
// A page without a known resolution is taken to be drawn on the largest
// sheet, Legal's 14 inches on its long side: the lowest resolution it can
// have on paper, so Smallest never takes it below 150 dpi.
constexpr double kLargestSheetInches = 14;

int luminance(int r, int g, int b) {
    return (r * 77 + g * 150 + b * 29) >> 8;
}

// The paper's colour: the mean of the brightest tenth of the pixels (at
// least as bright as the 90th percentile). A page too dark for paper is
// judged against white.
QRgb paperColour(const QImage& rgb) {
    std::array<qint64, 256> histogram{};
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x)
            ++histogram[luminance(qRed(line[x]), qGreen(line[x]), qBlue(line[x]))];
    }
    const qint64 wanted = std::max<qint64>(1, qint64(rgb.width()) * rgb.height() / 10);
    int level = 255;
    for (qint64 seen = histogram[255]; level > 0 && seen < wanted; seen += histogram[--level]) {
    }
    qint64 sum[3] = {}, count = 0;
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) {
            const QRgb p = line[x];
            if (luminance(qRed(p), qGreen(p), qBlue(p)) >= level) {
                sum[0] += qRed(p);
                sum[1] += qGreen(p);
                sum[2] += qBlue(p);
                ++count;
            }
        }
    }
    const QRgb paper = qRgb(int(sum[0] / count), int(sum[1] / count), int(sum[2] / count));
    return qGray(paper) < 128 ? qRgb(255, 255, 255) : paper;
}

// Each channel's value with the paper's taken as white.
std::array<uchar, 256> whiteningTable(int paper) {
    std::array<uchar, 256> table{};
    for (int v = 0; v < 256; ++v)
        table[v] = uchar(std::min(255, v * 255 / std::max(paper, 1)));
    return table;
}

// Each value replaced by the largest within `reach` of it along its line:
// `lines` lines `lineStep` apart, each of `length` values `step` apart.
std::vector<uchar> lineMax(const std::vector<uchar>& in, int lines, size_t lineStep, int length,
                           size_t step, int reach) {
    std::vector<uchar> out(in.size());
    for (int line = 0; line < lines; ++line) {
        const uchar* from = in.data() + lineStep * line;
        uchar* to = out.data() + lineStep * line;
        for (int i = 0; i < length; ++i) {
            uchar most = 0;
            for (int j = std::max(0, i - reach); j <= std::min(length - 1, i + reach); ++j)
                most = std::max(most, from[step * j]);
            to[step * i] = most;
        }
    }
    return out;
}

// The largest of the values within `reach` of each, along rows then columns.
std::vector<uchar> neighbourhoodMax(const std::vector<uchar>& tones, int width, int height,
                                    int reach) {
    const std::vector<uchar> rows = lineMax(tones, height, size_t(width), width, 1, reach);
    return lineMax(rows, width, 1, height, size_t(width), reach);
}

// A page's resolution across and down: its JFIF density, or the lowest it
// can have when drawn on a sheet.
struct Dpi {
    double x, y;
};

Dpi dpiOf(const JpegHeader& header) {
    const JpegDensity& d = header.density;
    if (d.known()) {
        const double perInch = d.units == 2 ? 2.54 : 1.0;
        return {d.x * perInch, d.y * perInch};
    }
    const double dpi = std::max(header.width, header.height) / kLargestSheetInches;
    return {dpi, dpi};
}

// The picture size Smallest keeps: no more than kSmallestDpi either way.
QSize smallestSize(const JpegHeader& header) {
    const Dpi dpi = dpiOf(header);
    const auto side = [](int pixels, double pictureDpi) {
        return pictureDpi <= kSmallestDpi
                   ? pixels
                   : std::max(1, int(std::lround(pixels * kSmallestDpi / pictureDpi)));
    };
    return {side(header.width, dpi.x), side(header.height, dpi.y)};
}

// The largest DCT reduction whose picture still covers `size`.
int reductionFor(const JpegHeader& header, QSize size) {
    for (const int reduction : {8, 4, 2})
        if ((header.width + reduction - 1) / reduction >= size.width() &&
            (header.height + reduction - 1) / reduction >= size.height())
            return reduction;
    return 1;
}

QImage resized(const QImage& image, QSize size) {
    return image.size() == size
               ? image
               : image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

PdfPageImage passthrough(const QByteArray& jpeg, const JpegHeader& header, PageKind kind) {
    PdfPageImage page;
    page.encoding = PdfPageImage::Encoding::Jpeg;
    page.data = jpeg;
    page.width = header.width;
    page.height = header.height;
    page.components = header.components;
    page.kind = kind;
    page.passthrough = true;
    return page;
}

// `data` as the page's picture when it is smaller than the page file's own
// bytes; else the bytes themselves.
PdfPageImage smallerOf(QByteArray data, PdfPageImage::Encoding encoding, QSize size, int components,
                       const QByteArray& jpeg, const JpegHeader& header, PageKind kind) {
    if (data.size() >= jpeg.size())
        return passthrough(jpeg, header, kind);
    PdfPageImage page;
    page.encoding = encoding;
    page.data = std::move(data);
    page.width = size.width();
    page.height = size.height();
    page.components = components;
    page.kind = kind;
    return page;
}

} // namespace

QString pdfSizeName(PdfSize size) {
    switch (size) {
    case PdfSize::Compact:
        return "Compact";
    case PdfSize::Smallest:
        return "Smallest";
    case PdfSize::Original:
        break;
    }
    return "Original";
}

PdfSize pdfSizeFromName(const QString& name) {
    for (const PdfSize size : {PdfSize::Compact, PdfSize::Smallest})
        if (name == pdfSizeName(size))
            return size;
    return PdfSize::Original;
}

PageKind classifyPage(const QImage& reduced) {
    if (reduced.isNull())
        return PageKind::Text;
    // The thresholds hold for a picture of about kClassifyBox pixels.
    const QImage rgb = (std::max(reduced.width(), reduced.height()) > 2 * kClassifyBox
                            ? reduced.scaled(kClassifyBox, kClassifyBox, Qt::KeepAspectRatio,
                                             Qt::SmoothTransformation)
                            : reduced)
                           .convertToFormat(QImage::Format_RGB32);
    const int width = rgb.width();
    const int height = rgb.height();
    const qint64 area = qint64(width) * height;

    const QRgb paper = paperColour(rgb);
    const auto red = whiteningTable(qRed(paper));
    const auto green = whiteningTable(qGreen(paper));
    const auto blue = whiteningTable(qBlue(paper));
    std::vector<uchar> tones(static_cast<size_t>(area));
    qint64 colour = 0;
    for (int y = 0; y < height; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            const int r = red[qRed(line[x])];
            const int g = green[qGreen(line[x])];
            const int b = blue[qBlue(line[x])];
            if (std::max({r, g, b}) - std::min({r, g, b}) >= kChromaColour)
                ++colour;
            tones[size_t(y) * width + x] = uchar(luminance(r, g, b));
        }
    }
    // A stamp of about a tenth of an inch across is colour of note.
    if (colour >= std::max<qint64>(8, area / 8000))
        return PageKind::Colour;

    const std::vector<uchar> nearest = neighbourhoodMax(tones, width, height, kGreyReach);
    qint64 grey = 0;
    for (size_t i = 0; i < tones.size(); ++i)
        if (tones[i] >= kInkTone && tones[i] < kPaperTone && nearest[i] < kPaperTone)
            ++grey;
    // Grey areas of about a quarter of a square inch make a grey page.
    return grey >= std::max<qint64>(32, area / 400) ? PageKind::Grey : PageKind::Text;
}

PdfPageImage compressPage(const QByteArray& jpeg, PdfSize size, const QString& source) {
    // What goes into the PDF unchanged must be whole; the other sizes decode
    // the page strictly anyway.
    const JpegHeader header = readJpegHeader(jpeg, source, JpegCheck::Whole);
    const bool greyFile = header.components == 1;
    if (size == PdfSize::Original)
        return passthrough(jpeg, header, greyFile ? PageKind::Grey : PageKind::Colour);

    PageKind kind = classifyPage(decodeJpegScaled(jpeg, kClassifyBox, source));
    if (greyFile && kind == PageKind::Colour)
        kind = PageKind::Grey;

    using Encoding = PdfPageImage::Encoding;
    const QSize full(header.width, header.height);
    if (kind == PageKind::Text) {
        const Dpi dpi = dpiOf(header);
        const QImage ink = binarizePage(decodeJpegGrey(jpeg, source), std::max(dpi.x, dpi.y));
        return smallerOf(encodeCcittG4(ink), Encoding::CcittG4, full, 1, jpeg, header, kind);
    }

    const bool smallest = size == PdfSize::Smallest;
    const int quality = smallest ? kSmallestQuality : kCompactQuality;
    const QSize kept = smallest ? smallestSize(header) : full;
    const int reduction = reductionFor(header, kept);
    if (kind == PageKind::Grey) {
        const QImage grey = resized(decodeJpegGrey(jpeg, source, reduction), kept);
        return smallerOf(encodeJpegGrey(grey, quality), Encoding::Jpeg, kept, 1, jpeg, header,
                         kind);
    }
    const int box = (std::max(header.width, header.height) + reduction - 1) / reduction;
    const QImage colour = resized(decodeJpegScaled(jpeg, box, source), kept);
    return smallerOf(encodeJpeg(colour, quality), Encoding::Jpeg, kept, 3, jpeg, header, kind);
}

} // namespace corvidane
