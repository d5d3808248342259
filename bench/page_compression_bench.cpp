// Page compression for small PDFs: a scanned letter page (300 dpi, colour,
// tinted paper with grain and a slight blur, about 1.1 MB at quality 86) and
// a form with a red stamp, each classified and made Compact and Smallest.
// Reports the median CPU time of each step per page and the sizes made.
//
//   build/bench/page_compression_bench [runs]

#include "ScannedPages.h"

#include "pdf/PageCompression.h"
#include "platform/JpegCodec.h"
#include "platform/JpegImage.h"

#include <QGuiApplication>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

using namespace corvidane;

namespace {

// Processor time of the calling thread in milliseconds, so a step's cost is not swollen by time
// the thread spends waiting for a core on a busy machine.
double cpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Median CPU time of `runs` calls; with an even count it takes the upper middle value, e.g. sorted
// {2, 3, 5, 9} gives times[2] = 5. Main keeps runs at least 1, so times is never empty.
double medianMs(int runs, const std::function<void()>& step) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const double start = cpuMs();
        step();
        times.push_back(cpuMs() - start);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

const char* kindName(PageKind kind) {
    // Any kind other than Text or Grey is printed as colour.
    return kind == PageKind::Text ? "text" : kind == PageKind::Grey ? "grey" : "colour";
}

QByteArray scannedPage(const std::function<void(QPainter&)>& draw, QRgb paper) {
    QImage sheet = test::blankSheet();
    {
        QPainter painter(&sheet);
        draw(painter);
    }
    // The page is marked as 300 dpi after encoding.
    return withJpegDensity(encodeJpeg(test::scanned(sheet, paper, 1), 86), {1, 300, 300});
}

void measure(const char* name, const QByteArray& jpeg, int runs) {
    std::printf("%s: %lld bytes\n", name, static_cast<long long>(jpeg.size()));
    PageKind kind = PageKind::Text;
    // The kind from the last run is the one printed.
    const double classify =
        medianMs(runs, [&] { kind = classifyPage(decodeJpegScaled(jpeg, 400)); });
    std::printf("  classify (1/8 decode included) %8.1f ms CPU   %s\n", classify, kindName(kind));
    for (const PdfSize size : {PdfSize::Compact, PdfSize::Smallest}) {
        PdfPageImage page;
        // `page` keeps the last run's result; its size is shown as a share of the input JPEG's
        // bytes.
        const double ms = medianMs(runs, [&] { page = compressPage(jpeg, size, name); });
        std::printf("  %-8s %8.1f ms CPU   %7lld bytes (%4.1f%% of the page)  %s %dx%d %s\n",
                    qPrintable(pdfSizeName(size)), ms, static_cast<long long>(page.data.size()),
                    100.0 * page.data.size() / jpeg.size(),
                    page.encoding == PdfPageImage::Encoding::CcittG4 ? "G4" : "JPEG", page.width,
                    page.height, page.passthrough ? "(page's own bytes)" : "");
    }
}

} // namespace

int main(int argc, char** argv) {
    // Offscreen unless the environment picks a platform, since the pages are drawn with QPainter
    // and no window is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // A missing or non-numeric count still gives at least one run: atoi returns 0, raised to 1.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const QRect body(300, 300, 1950, 2700);
    measure("letter",
            scannedPage([&](QPainter& p) { test::drawText(p, body, Qt::black, 42); },
                        qRgb(246, 238, 212)),
            runs);
    measure("form_with_stamp",
            scannedPage(
                [&](QPainter& p) {
                    test::drawText(p, body, Qt::black);
                    p.setRenderHint(QPainter::Antialiasing);
                    p.setPen(QPen(QColor(200, 30, 40), 10));
                    // The stamp sits inside the text body, whose right edge is 2250 and bottom
                    // 3000.
                    p.drawEllipse(QPoint(1900, 2700), 75, 75);
                },
                qRgb(243, 242, 236)),
            runs);
    return 0;
}
