// The blank-page measure on 2550 x 3300 scanned pages (300 dpi, JPEG quality
// 86, rendered as the test set renders them), beside the decodes it could
// stand on: the grey decode at full size, at 1/4 and at 1/8.
//
//   blank_page_bench [RUNS]
//
// Prints the median and the slowest of RUNS runs (default 30) per page, and
// the median processor time of the measuring thread.

#include "BlankPageSamples.h"
#include "platform/JpegCodec.h"
#include "scan/BlankPage.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <turbojpeg.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

namespace {

using namespace corvidane;

// Wall-clock time and the thread's processor time: on a machine shared with
// other work the second is the one that tells what a page costs.
struct Timing {
    double median, slowest, cpuMedian;
};

double cpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double medianOf(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

Timing time(int runs, const std::function<void()>& work) {
    std::vector<double> ms, cpu;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer clock;
        const double cpuStart = cpuMs();
        clock.start();
        work();
        ms.push_back(clock.nsecsElapsed() / 1e6);
        cpu.push_back(cpuMs() - cpuStart);
    }
    return {medianOf(ms), *std::max_element(ms.begin(), ms.end()), medianOf(cpu)};
}

// The grey decode at 1/denominator, as the measure's own decode does it.
void greyDecode(const QByteArray& jpeg, int denominator) {
    const TjHandle tj = makeJpegDecompressor();
    const auto* bytes = reinterpret_cast<const unsigned char*>(jpeg.constData());
    int w = 0, h = 0, sub = 0, cs = 0;
    tjDecompressHeader3(tj.get(), bytes, static_cast<unsigned long>(jpeg.size()), &w, &h, &sub,
                        &cs);
    const tjscalingfactor f{1, denominator};
    const int sw = TJSCALED(w, f), sh = TJSCALED(h, f);
    std::vector<unsigned char> grey(static_cast<size_t>(sw) * static_cast<size_t>(sh));
    if (tjDecompress2(tj.get(), bytes, static_cast<unsigned long>(jpeg.size()), grey.data(), sw, sw,
                      sh, TJPF_GRAY, 0) != 0)
        std::fprintf(stderr, "decode failed: %s\n", tjGetErrorStr2(tj.get()));
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv); // the samples draw text
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    for (const char* name : {"white", "recycled, show-through, dark edges", "white, 8 pt line"}) {
        const auto& samples = corvidane::test::blankSamples();
        const auto sample = std::find_if(samples.begin(), samples.end(),
                                         [&](const auto& s) { return s.name == name; });
        const QByteArray jpeg = corvidane::test::renderBlankSample(*sample);
        std::printf("%s (%lld KB):\n", name, static_cast<long long>(jpeg.size() / 1024));
        const auto print = [](const char* what, Timing t) {
            std::printf("  %-24s median %6.2f ms, slowest %6.2f ms, processor time %6.2f ms\n",
                        what, t.median, t.slowest, t.cpuMedian);
        };
        print("grey decode 1/1", time(runs, [&] { greyDecode(jpeg, 1); }));
        print("grey decode 1/4", time(runs, [&] { greyDecode(jpeg, 4); }));
        print("grey decode 1/8", time(runs, [&] { greyDecode(jpeg, 8); }));
        bool blank = false;
        print("measureBlankPage (1/8)", time(runs, [&] { blank = isBlankPage(jpeg); }));
        std::printf("  verdict: %s\n", blank ? "blank" : "kept");
    }
    return 0;
}
