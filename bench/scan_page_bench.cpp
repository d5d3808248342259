// Page processing of a scan job: one 2550 x 3300 colour DIB (a letter page at
// 300 dpi) rendered, encoded at quality 86 and written as a page file, beside
// libjpeg-turbo's cjpeg encoding the same pixels from a PPM file.
//
//   build/scan_page_bench [runs]        (cjpeg from libjpeg-turbo-progs)

#include "platform/SafeFile.h"
#include "scan/Dib.h"
#include "scan/ScanJob.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace corvidane;

namespace {

constexpr int kWidth = 2550;
constexpr int kHeight = 3300;
constexpr int kQuality = 86;

// A page with text-like strokes over a soft colour wash, so the encoder
// meets both edges and gradients.
unsigned char sample(int x, int y, int channel) {
    const int wash = (x * (channel + 1) / 13 + y / (channel + 7)) % 256;
    const bool stroke = (y / 9) % 4 == 0 && ((x / 5 + y / 3) % 7) < 3 && (x / 40) % 5 != 4;
    const int noise = ((x * 131 + y * 71 + channel * 29) % 17) - 8;
    return static_cast<unsigned char>(
        std::clamp(stroke ? 30 + noise : 160 + wash / 3 + noise, 0, 255));
}

std::vector<unsigned char> rgbPixels() {
    std::vector<unsigned char> rgb(static_cast<size_t>(kWidth) * kHeight * 3);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            for (int c = 0; c < 3; ++c)
                rgb[(static_cast<size_t>(y) * kWidth + x) * 3 + c] = sample(x, y, c);
    return rgb;
}

// The pixels as the Source Manager delivers them: a bottom-up BGR DIB.
TW_HANDLE makeDib(const std::vector<unsigned char>& rgb) {
    const auto stride = static_cast<size_t>(dib::rowStride(kWidth, 24));
    TW_HANDLE handle = twain::memory::allocBlock(40 + stride * kHeight);
    unsigned char* block = twain::memory::lockBlock(handle);
    dib::InfoHeader h{40, kWidth, kHeight, 1, 24, dib::BI_RGB, 0, 11811, 11811, 0, 0};
    std::memcpy(block, &h, sizeof h);
    for (int y = 0; y < kHeight; ++y) {
        unsigned char* out = block + 40 + stride * static_cast<size_t>(kHeight - 1 - y);
        const unsigned char* in = rgb.data() + static_cast<size_t>(y) * kWidth * 3;
        for (int x = 0; x < kWidth; ++x) {
            out[x * 3] = in[x * 3 + 2];
            out[x * 3 + 1] = in[x * 3 + 1];
            out[x * 3 + 2] = in[x * 3];
        }
    }
    return handle;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    QTemporaryDir dir;
    const std::vector<unsigned char> rgb = rgbPixels();

    std::vector<double> ours;
    qint64 ourBytes = 0;
    for (int i = 0; i < runs; ++i) {
        TW_HANDLE dib = makeDib(rgb); // made by the scanner, not timed
        QElapsedTimer t;
        t.start();
        double dpi = 0;
        const QByteArray jpeg = encodeScannedPage(dib, false, kQuality, dpi);
        writeFileAtomically(dir.filePath("Page1.jpg"), jpeg);
        ours.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
        ourBytes = jpeg.size();
    }

    const QString ppm = dir.filePath("page.ppm");
    {
        QFile f(ppm);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        f.write(QByteArray("P6\n") + QByteArray::number(kWidth) + ' ' +
                QByteArray::number(kHeight) + "\n255\n");
        f.write(reinterpret_cast<const char*>(rgb.data()), static_cast<qint64>(rgb.size()));
    }
    std::vector<double> theirs;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        const int rc = QProcess::execute("cjpeg", {"-quality", QString::number(kQuality),
                                                   "-outfile", dir.filePath("cjpeg.jpg"), ppm});
        theirs.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
        if (rc != 0) {
            std::fprintf(stderr, "cjpeg failed (install libjpeg-turbo-progs)\n");
            return 1;
        }
    }
    const double a = median(ours), b = median(theirs);
    std::printf("page processing, %d x %d colour, quality %d, median of %d runs\n", kWidth, kHeight,
                kQuality, runs);
    std::printf("  corvidane DIB -> page file : %8.1f ms  (%lld bytes)\n", a,
                static_cast<long long>(ourBytes));
    std::printf("  cjpeg PPM file -> JPEG     : %8.1f ms  (%lld bytes)\n", b,
                static_cast<long long>(QFile(dir.filePath("cjpeg.jpg")).size()));
    std::printf("  ratio                      : %8.2f (goal: at most 1.20)\n", a / b);
    return 0;
}
