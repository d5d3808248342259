// The main window with a big project: how soon the strip is usable, how long
// the longest frame is while it is scrolled from one end to the other, and
// how long the window is kept from answering while Create writes the whole
// project as one PDF, Save Project writes it as a project file and Open
// Project brings that file back. For each it reports the duration, the
// longest gap between two turns of the window's event loop (a 5 ms timer, as
// strip_bench measures freezes), how many progress updates the window
// painted, and the process's memory. The last line, "summary ...", sums it
// up.
//
//   window_bench [COUNT] [PAGES]
//
// COUNT (default 2000) page files are made in the work folder of a bench home
// ($CORVIDANE_BENCH_WINDOW_HOME, default /tmp/corvidane-bench/window-home) as
// hard links to the page files in PAGES (default
// /tmp/corvidane-bench/pdf-pages, made by strip_pages), page 201 being page 1
// again when PAGES holds 200. The PDF and the project file go to a folder
// beside the home and are removed at the end, as are the pages Open Project
// wrote.
//
// Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise.

#include "UiMeter.h"
#include "WindowProject.h"

#include "create/CreateCommand.h"
#include "platform/Prompter.h"
#include "project/PageJob.h"
#include "project/Workspace.h"
#include "shell/AppForms.h"
#include "shell/TFCorvidane.h"
#include "shell/ThumbStrip.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QProgressBar>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

using bench::StallMeter;
using bench::statusMiB;
using bench::waitFor;
using namespace corvidane;

namespace {

double ms(const QElapsedTimer& clock) {
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

struct Phase {
    double durationMs = 0;
    double longestMs = 0;
    double busiestMs = 0;
    int updates = 0;
    double rss = 0;
};

void print(const char* name, const Phase& p, int pages) {
    std::printf("%-14s %9.0f ms (%.2f ms a page)  longest frame %7.2f ms (UI thread busy at most "
                "%.2f ms)  %5d progress updates  resident after %6.1f MiB\n",
                name, p.durationMs, p.durationMs / pages, p.longestMs, p.busiestMs, p.updates,
                p.rss);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // each line as it is made
    const QStringList args = QCoreApplication::arguments().mid(1);
    const int count = args.value(0, "2000").toInt();
    const QString pages = args.value(1, "/tmp/corvidane-bench/pdf-pages");
    const QString home =
        qEnvironmentVariable("CORVIDANE_BENCH_WINDOW_HOME", "/tmp/corvidane-bench/window-home");
    const QStringList sources = listProjectFiles(pages);
    if (count < 1 || sources.isEmpty()) {
        std::fprintf(stderr, "window_bench: no page files in %s (make them with strip_pages)\n",
                     qPrintable(pages));
        return 1;
    }
    setProgramFolderOverride(home);
    QFile::remove(home + "/Corvidane.dat");
    bench::linkPages(workFolder(), sources, count, "window_bench");
    const QString out = home + "-out";
    QDir(out).removeRecursively();
    QDir().mkpath(out);
    qint64 bytes = 0;
    for (const QString& page : listProjectFiles(workFolder()))
        bytes += QFileInfo(page).size();
    std::printf("window_bench: %d pages, %.1f MiB, linked from %lld files in %s; %d cores, "
                "load %s\n",
                count, static_cast<double>(bytes) / 1048576.0,
                static_cast<long long>(sources.size()), qPrintable(pages),
                QThread::idealThreadCount(), bench::loadAverage().constData());

    bench::AnsweringPrompter prompter("window_bench");
    setPrompter(&prompter);
    QElapsedTimer clock;
    StallMeter stalls(clock);

    // The window comes up over the pages: count and selection at once, the
    // first thumbnail soon after.
    const double rssBefore = statusMiB("VmRSS");
    clock.start();
    stalls.start();
    AppForms forms;
    TFCorvidane& w = *forms.FCorvidane;
    const double knownMs = ms(clock);
    ThumbStrip& strip = *w.findChild<ThumbStrip*>("JvThumbView1");
    double firstMs = -1;
    stalls.onTick = [&] {
        if (firstMs < 0 && strip.count() > 0 && !strip.thumbnail(0).isNull())
            firstMs = ms(clock);
    };
    w.show();
    waitFor([&] { return strip.thumbnailsReady(); });
    const double readyMs = ms(clock);
    stalls.stop();
    const double startStallMs = stalls.longestMs();
    const double startBusyMs = stalls.busiestMs();
    std::printf("\nwindow shown (%dx%d, strip of %d)\n", w.width(), w.height(), strip.count());
    std::printf("  count and selection    %8.2f ms (selected %s)\n", knownMs,
                qPrintable(QFileInfo(w.selectedFile()).fileName()));
    std::printf("  first thumbnail in     %8.2f ms\n", firstMs);
    std::printf("  wanted thumbnails in   %8.2f ms, longest frame %.2f ms (UI thread busy at most "
                "%.2f ms)\n",
                readyMs, startStallMs, startBusyMs);
    std::printf("  resident               %8.1f MiB (%.1f MiB before the window)\n",
                statusMiB("VmRSS"), rssBefore);

    // End to end, one cell a frame.
    stalls.onTick = nullptr;
    clock.restart();
    stalls.start();
    const int frames = bench::scrollEndToEnd(strip);
    waitFor([&] { return strip.thumbnailsReady(); });
    stalls.stop();
    const double scrollFrameMs = stalls.longestMs();
    const double scrollBusyMs = stalls.busiestMs();
    const double rssScrolled = statusMiB("VmRSS");
    std::printf("  scrolled end to end    %8.0f ms, %d frames, longest frame %.2f ms (UI thread "
                "busy at most %.2f ms)\n",
                ms(clock), frames, scrollFrameMs, scrollBusyMs);
    std::printf("  resident after         %8.1f MiB (peak %.1f MiB)\n\n", rssScrolled,
                statusMiB("VmHWM"));

    // Progress the window paints: values of the bar and status lines.
    int updates = 0;
    QObject::connect(w.findChild<QProgressBar*>("ProgressBar1"), &QProgressBar::valueChanged,
                     [&] { ++updates; });
    QObject::connect(&w, &TFCorvidane::statusChanged, [&] { ++updates; });
    const auto measure = [&](const std::function<void()>& begin,
                             const std::function<bool()>& done) {
        Phase phase;
        updates = 0;
        clock.restart();
        stalls.start();
        begin();
        waitFor(done);
        phase.durationMs = ms(clock);
        stalls.stop();
        phase.longestMs = stalls.longestMs();
        phase.busiestMs = stalls.busiestMs();
        phase.updates = updates;
        phase.rss = statusMiB("VmRSS");
        return phase;
    };

    auto* create = w.findChild<CreateCommand*>("CreateCommand");
    create->successPauseMs = 0;
    Settings& settings = w.settings();
    settings.userSelectsName = false;
    settings.autoName = true;
    settings.pdfAutoDir = out;
    settings.viewPdf = false;
    settings.editPdf = false;
    const Phase createPhase =
        measure([&] { w.action("SaveasPDF1")->trigger(); }, [&] { return !create->running(); });
    print("Create", createPhase, count);
    const QStringList pdfs = QDir(out).entryList({"*.pdf"}, QDir::Files);
    if (pdfs.size() != 1) {
        std::fprintf(stderr, "window_bench: Create made %lld PDFs\n",
                     static_cast<long long>(pdfs.size()));
        return 1;
    }
    QFile::remove(out + "/" + pdfs.first());

    PageJob& job = PageJob::of(w);
    prompter.saveAs = out + "/bench.jct";
    const Phase savePhase =
        measure([&] { w.action("SaveProject1")->trigger(); }, [&] { return !job.running(); });
    print("Save Project", savePhase, count);

    prompter.openFrom = prompter.saveAs;
    const Phase openPhase = measure([&] { w.action("OpenProject1")->trigger(); },
                                    [&] { return !job.running() && strip.thumbnailsReady(); });
    print("Open Project", openPhase, count);
    if (w.pageCount() != count) {
        std::fprintf(stderr, "window_bench: %d pages after Open Project\n", w.pageCount());
        return 1;
    }
    std::printf("peak resident %.1f MiB\n", statusMiB("VmHWM"));
    std::printf("summary pages=%d known_ms=%.2f first_ms=%.2f scroll_frame_ms=%.2f "
                "scroll_busy_ms=%.2f rss_after_scroll_mib=%.1f create_ms=%.0f "
                "create_frame_ms=%.2f create_busy_ms=%.2f create_updates=%d save_ms=%.0f "
                "save_frame_ms=%.2f save_busy_ms=%.2f save_updates=%d open_ms=%.0f "
                "open_frame_ms=%.2f open_busy_ms=%.2f open_updates=%d peak_mib=%.1f\n",
                count, knownMs, firstMs, scrollFrameMs, scrollBusyMs, rssScrolled,
                createPhase.durationMs, createPhase.longestMs, createPhase.busiestMs,
                createPhase.updates, savePhase.durationMs, savePhase.longestMs, savePhase.busiestMs,
                savePhase.updates, openPhase.durationMs, openPhase.longestMs, openPhase.busiestMs,
                openPhase.updates, statusMiB("VmHWM"));

    strip.clearStrip();
    QDir(out).removeRecursively();
    QDir(workFolder()).removeRecursively();
    setPrompter(nullptr);
    return 0;
}
