// The JPEG segment walk that Create runs on every page before it goes into
// the PDF: a scanned-looking letter page of about 1 MB (baseline, and the
// same pixels progressive), walked again and again; beside it the header
// check alone, libjpeg-turbo's header read, and a full decode for scale.
//
//   build/jpeg_walk_bench [runs]

#include "platform/JpegCodec.h"
#include "platform/JpegImage.h"

#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <turbojpeg.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

using namespace corvidane;

namespace {

// Text-like strokes over a soft wash: about 1 MB at quality 86, as a 300 dpi
// letter page of print comes out of the scan job.
QImage scannedLookingPage() {
    QImage page(2550, 3300, QImage::Format_RGB32);
    for (int y = 0; y < page.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(page.scanLine(y));
        for (int x = 0; x < page.width(); ++x)
            row[x] = qRgb(235 + (x / 97) % 16, 233 + (y / 131) % 18, 228 + ((x + y) / 203) % 20);
    }
    QPainter painter(&page);
    painter.setPen(QColor(30, 30, 40));
    std::srand(7);
    for (int line = 0; line < 110; ++line)
        for (int word = 0; word < 14; ++word) {
            const int x = 150 + word * 160 + std::rand() % 20, y = 150 + line * 27;
            for (int stroke = 0; stroke < 9; ++stroke)
                painter.drawLine(x + stroke * 14, y, x + stroke * 14 + std::rand() % 12,
                                 y + 14 + std::rand() % 6);
        }
    return page;
}

// Microseconds per call, from the best of `rounds` rounds of `runs` calls.
double microseconds(int runs, const std::function<void()>& call) {
    double best = 1e300;
    for (int round = 0; round < 5; ++round) {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < runs; ++i)
            call();
        best = std::min(best, double(timer.nsecsElapsed()) / 1000.0 / runs);
    }
    return best;
}

void measure(const char* name, const QByteArray& jpeg, int runs) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(jpeg.constData());
    const auto size = static_cast<unsigned long>(jpeg.size());
    TjHandle tj = makeJpegDecompressor();
    int width = 0, height = 0, subsamp = 0, colorspace = 0;
    const double walk = microseconds(runs, [&] { readJpegHeader(jpeg, "page", JpegCheck::Whole); });
    const double header =
        microseconds(runs, [&] { readJpegHeader(jpeg, "page", JpegCheck::Header); });
    const double turbo = microseconds(runs, [&] {
        tjDecompressHeader3(tj.get(), bytes, size, &width, &height, &subsamp, &colorspace);
    });
    const double decode = microseconds(2, [&] { decodeJpeg(jpeg); });
    std::printf("%-12s %5.2f MB (%lld 0xFF bytes)  walk %6.1f us = %5.1f us per MB  header "
                "%4.2f us  tjDecompressHeader3 %4.2f us  full decode %7.0f us\n",
                name, jpeg.size() / 1e6, static_cast<long long>(jpeg.count(char(0xFF))), walk,
                walk / (jpeg.size() / 1e6), header, turbo, decode);
}

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    const QImage page = scannedLookingPage();
    const QByteArray baseline = encodeJpeg(page, 86);
    // The same pixels, progressive, through libjpeg-turbo's own option.
    TjHandle tj = makeJpegCompressor();
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    if (tjCompress2(tj.get(), page.constBits(), page.width(), int(page.bytesPerLine()),
                    page.height(), TJPF_BGRX, &out, &outSize, TJSAMP_420, 86,
                    TJFLAG_ACCURATEDCT | TJFLAG_PROGRESSIVE) != 0) {
        std::fprintf(stderr, "progressive encode failed: %s\n", tjGetErrorStr2(tj.get()));
        return 1;
    }
    const QByteArray progressive(reinterpret_cast<const char*>(out), qsizetype(outSize));
    tjFree(out);
    std::printf("JPEG segment walk per page, best of 5 rounds of %d runs\n", runs);
    measure("baseline", baseline, runs);
    measure("progressive", progressive, runs);
    return 0;
}
