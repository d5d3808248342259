// Times the page viewer on Letter pages scanned at 300 dpi (2550 x 3300):
// the decode of one page fitted to a 1000 x 700 area beside the full decode
// (and beside the full decode scaled down, what a viewer without DCT scaling
// does); the time from a selection in the strip to the page on the screen;
// and stepping through 50 pages, once waiting for each page and once at key
// repeat speed, with the longest time the window's thread was held up.
//
//   viewer_bench [FOLDER]     (default: /tmp/corvidane-bench/viewer-pages)
//
// FOLDER must hold Page1.jpg ... Page50.jpg; make them with
//   strip_pages /tmp/corvidane-bench/viewer-pages 50
//
// Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise.

#include "platform/JpegCodec.h"
#include "platform/SafeFile.h"
#include "project/PageDecode.h"
#include "shell/PageViewer.h"
#include "shell/ThumbStrip.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QVBoxLayout>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace corvidane;

namespace {

constexpr int kPages = 50;
const QSize kArea(1000, 700);

double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

struct Figures {
    double median, min, max;
    double cpuMedian; // CPU time of this thread: what the machine's load does not change
};

Figures timeRuns(int runs, const std::function<void()>& run) {
    std::vector<double> ms, cpu;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        const double cpuBefore = threadCpuMs();
        timer.start();
        run();
        ms.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        cpu.push_back(threadCpuMs() - cpuBefore);
    }
    std::sort(ms.begin(), ms.end());
    std::sort(cpu.begin(), cpu.end());
    return {ms[ms.size() / 2], ms.front(), ms.back(), cpu[cpu.size() / 2]};
}

void print(const char* what, const Figures& f) {
    std::printf("%-52s median %6.1f ms  (min %.1f, max %.1f; CPU here %.1f ms)\n", what, f.median,
                f.min, f.max, f.cpuMedian);
}

// Runs the event loop until `done` holds; false after `timeoutMs`. Sleeps
// between events (processEvents with a time limit would spin and take the
// CPU the decoder needs).
bool waitFor(const std::function<bool()>& done, int timeoutMs = 30000) {
    QTimer wake; // looks at `done` and the clock now and then
    wake.start(5);
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Runs the event loop for `ms` milliseconds.
void runFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The longest gap between ticks of a 2 ms timer on the window's thread: how
// long the window could not react.
class Heartbeat {
public:
    Heartbeat() {
        timer_.setInterval(2);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            longest_ = std::max(longest_, now - last_);
            last_ = now;
        });
    }
    void start() {
        longest_ = 0;
        clock_.start();
        last_ = 0;
        timer_.start();
    }
    double stopMs() {
        timer_.stop();
        return static_cast<double>(longest_) / 1e6;
    }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0, longest_ = 0;
};

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString folder =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString("/tmp/corvidane-bench/viewer-pages");
    const QDir dir(folder);
    for (int n = 1; n <= kPages; ++n) {
        if (!QFile::exists(dir.filePath(QString("Page%1.jpg").arg(n)))) {
            std::fprintf(stderr, "viewer_bench: %s lacks Page%d.jpg; run strip_pages %s %d\n",
                         qPrintable(folder), n, qPrintable(folder), kPages);
            return 1;
        }
    }
    const QString first = dir.filePath("Page1.jpg");
    const QByteArray firstBytes = readJpegFile(first);
    std::printf("page: %s, %lld bytes\n", qPrintable(first),
                static_cast<long long>(firstBytes.size()));

    // --- the decode alone, on this thread
    PageView fitted;
    print("fitted to 1000x700 (read, 1/4 decode, scale)", timeRuns(15, [&] {
              fitted = decodePageView({first, kArea, std::nullopt, {}});
          }));
    std::printf("  decoded %dx%d at 1/%d, shown %dx%d\n", fitted.decoded.width(),
                fitted.decoded.height(), fitted.reduction, fitted.shown.width(),
                fitted.shown.height());
    print("full decode (read, decode 2550x3300)", timeRuns(9, [&] { loadJpegFile(first); }));
    print("full decode scaled to 541x700", timeRuns(9, [&] {
              const QImage shown = loadJpegFile(first).scaled(
                  fitted.shown.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
              Q_UNUSED(shown);
          }));
    print("at 100 % (read, full decode)", timeRuns(9, [&] {
              decodePageView({first, kArea, 1.0, {}});
          }));

    // --- the viewer in a window: selection to the page painted
    QWidget frame;
    auto* layout = new QVBoxLayout(&frame);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* strip = new ThumbStrip(&frame);
    auto* viewer = new PageViewer(*strip, &frame);
    strip->setFixedHeight(220);
    layout->addWidget(strip);
    layout->addWidget(viewer, 1);
    frame.resize(kArea.width(), kArea.height() + 220 + layout->spacing());
    frame.show();
    strip->setFolder(folder);
    const auto shows = [&](int row) {
        const QString path = strip->files().at(row);
        return [viewer, path] { return viewer->shownFile() == path && !viewer->isDecoding(); };
    };
    if (!waitFor(shows(0)) || !waitFor([&] { return strip->thumbnailsReady(); }, 120000)) {
        std::fprintf(stderr, "viewer_bench: the first page never showed\n");
        return 1;
    }
    if (viewer->viewport()->size() != kArea)
        std::printf("note: viewer area %dx%d\n", viewer->viewport()->width(),
                    viewer->viewport()->height());

    int row = 0;
    print("selection to page painted (viewer, 1000x700)", timeRuns(20, [&] {
              row = (row + 1) % 10;
              strip->selectRow(row);
              waitFor(shows(row));
              viewer->viewport()->repaint();
          }));

    // --- what one step costs the window's thread: painting the viewer and
    // the strip (whose selection moves), and the step itself
    print("viewer painted (541x700 page, 1:1)",
          timeRuns(20, [&] { viewer->viewport()->repaint(); }));
    print("strip painted", timeRuns(20, [&] { strip->viewport()->repaint(); }));
    print("step to the next page (selection, not the decode)", timeRuns(9, [&] {
              row = (row + 1) % 10;
              strip->selectRow(row);
              QCoreApplication::processEvents();
          }));

    // --- stepping through 50 pages, each shown before the next step
    strip->selectRow(0);
    waitFor(shows(0));
    Heartbeat heartbeat;
    heartbeat.start();
    double cpu = threadCpuMs();
    QElapsedTimer total;
    total.start();
    for (int i = 1; i < kPages; ++i) {
        viewer->nextPage();
        waitFor(shows(i));
        viewer->viewport()->repaint();
    }
    const double steppedMs = static_cast<double>(total.nsecsElapsed()) / 1e6;
    std::printf("%-58s %7.1f ms  (%.1f ms a page; window thread %.1f ms CPU, held up %.1f ms "
                "at most)\n",
                "50 pages, each shown before the next", steppedMs, steppedMs / (kPages - 1),
                (threadCpuMs() - cpu) / (kPages - 1), heartbeat.stopMs());

    // --- stepping at key repeat speed (30 steps a second), not waiting
    strip->selectRow(0);
    waitFor(shows(0));
    int shownCount = 0;
    const QMetaObject::Connection counting =
        QObject::connect(viewer, &PageViewer::pageShown, [&] { ++shownCount; });
    heartbeat.start();
    cpu = threadCpuMs();
    total.restart();
    for (int i = 1; i < kPages; ++i) {
        viewer->nextPage();
        runFor(33);
    }
    const double keysMs = static_cast<double>(total.nsecsElapsed()) / 1e6;
    waitFor(shows(kPages - 1));
    const double lastMs = static_cast<double>(total.nsecsElapsed()) / 1e6 - keysMs;
    QObject::disconnect(counting);
    std::printf("%-58s %7.1f ms  (%d pages painted on the way, last page %.1f ms after the "
                "last key; window thread %.1f ms CPU, held up %.1f ms at most)\n",
                "50 pages at key repeat (33 ms a step)", keysMs, shownCount, lastMs,
                threadCpuMs() - cpu, heartbeat.stopMs());
    return 0;
}
