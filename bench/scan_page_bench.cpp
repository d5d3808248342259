// Page processing of a scan job: one 2550 x 3300 colour DIB (a letter page at
// 300 dpi) encoded at quality 86 and written as a page file, beside the same
// work done by libjpeg-turbo's own tjCompress2 on the same pixels in memory
// with the same settings (4:2:0, accurate DCT, rows bottom-up BGR), its bytes
// written the same way. Both sides start from the DIB in memory, so the ratio
// is our wrapping's cost over the library's. The two JPEGs must be the same
// bytes; the benchmark fails when they are not.
//
//   build-bench/bench/scan_page_bench [runs]

#include "platform/JpegImage.h"
#include "platform/SafeFile.h"
#include "scan/Dib.h"
#include "scan/ScanJob.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <turbojpeg.h>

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

// The library alone: tjCompress2 over the DIB's rows with the settings our
// encoder uses.
QByteArray referenceEncode(TW_HANDLE dib) {
    const unsigned char* block = twain::memory::lockBlock(dib);
    const int stride = dib::rowStride(kWidth, 24);
    tjhandle tj = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const int rc = tjCompress2(tj, block + 40, kWidth, stride, kHeight, TJPF_BGR, &out, &size,
                               TJSAMP_420, kQuality, TJFLAG_ACCURATEDCT | TJFLAG_BOTTOMUP);
    QByteArray jpeg;
    if (rc == 0)
        jpeg = QByteArray(reinterpret_cast<const char*>(out), static_cast<qsizetype>(size));
    tjFree(out);
    tjDestroy(tj);
    twain::memory::freeBlock(dib);
    return jpeg;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    QTemporaryDir dir;
    const std::vector<unsigned char> rgb = rgbPixels();

    // The two sides take turns, so a change in the machine's load meets both.
    std::vector<double> ours, theirs;
    QByteArray ourJpeg, theirJpeg;
    for (int i = 0; i < runs; ++i) {
        TW_HANDLE dib = makeDib(rgb); // made by the scanner, not timed
        QElapsedTimer t;
        t.start();
        double dpi = 0;
        ourJpeg = encodeScannedPage(dib, false, kQuality, dpi);
        writeFileAtomically(dir.filePath("Page1.jpg"), ourJpeg);
        ours.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);

        dib = makeDib(rgb);
        t.restart();
        theirJpeg = referenceEncode(dib);
        writeFileAtomically(dir.filePath("reference.jpg"), theirJpeg);
        theirs.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
        if (theirJpeg.isEmpty()) {
            std::fprintf(stderr, "scan_page_bench: tjCompress2 failed\n");
            return 1;
        }
        // A page records the scan's resolution in its JFIF segment: the
        // library's bytes are compared with the same header.
        if (ourJpeg != withJpegDensity(theirJpeg, readJpegHeader(ourJpeg).density)) {
            std::fprintf(stderr,
                         "scan_page_bench: the page file (%lld bytes) is not the bytes "
                         "tjCompress2 makes of the same pixels (%lld bytes)\n",
                         static_cast<long long>(ourJpeg.size()),
                         static_cast<long long>(theirJpeg.size()));
            return 1;
        }
    }
    const double a = median(ours), b = median(theirs);
    std::printf("page processing, %d x %d colour, quality %d, median of %d runs\n", kWidth, kHeight,
                kQuality, runs);
    std::printf("  corvidane DIB -> page file        : %8.1f ms\n", a);
    std::printf("  tjCompress2 DIB -> file, same way : %8.1f ms\n", b);
    std::printf("  both made the same %lld bytes\n", static_cast<long long>(ourJpeg.size()));
    std::printf("  ratio                             : %8.2f (goal: at most 1.20) %s\n", a / b,
                a / b <= 1.20 ? "met" : "MISSED");
    return 0;
}
