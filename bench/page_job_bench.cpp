// The main window while page commands rewrite scanned pages: how long the
// window is kept from answering while a 2550 x 3300 page is turned (CW, CCW,
// 180), while 50 chosen pages are mirrored, while a watermark is stamped on
// 50 pages one after the other through the watermark dialog, and while 10
// pages are printed to a PDF file. For each it reports the duration and the
// longest gap between two turns of the window's event loop (a 5 ms timer, as
// the other window benchmarks measure freezes), with the most UI-thread CPU
// time between two turns beside it. The goal is no frame longer than 50 ms.
// The watermark row also gives the longest frame of the writing alone (from
// the button to the page written), apart from loading and placing.
//
//   page_job_bench [PAGES]
//
// 50 page files are made in the work folder of a bench home
// ($CORVIDANE_BENCH_PAGE_JOB_HOME, default /tmp/corvidane-bench/page-job-home)
// as hard links to the page files in PAGES (default
// /tmp/corvidane-bench/pdf-pages, made by strip_pages); a rewritten page
// replaces its link, never the file in PAGES. Everything is removed at the
// end. The last line, "summary ...", sums it up.
//
// Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise.

#include "UiMeter.h"
#include "WindowProject.h"

#include "annotate/StampWidgets.h"
#include "annotate/TFWaterMark.h"
#include "output/PrintCommands.h"
#include "platform/Prompter.h"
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
#include <QItemSelectionModel>
#include <QPageSize>
#include <QPrinter>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

using bench::StallMeter;
using bench::waitFor;
using namespace corvidane;

namespace {

constexpr int kPages = 50;
constexpr int kPrintedPages = 10;

// The print dialog answered with a 600-dpi PDF printer writing `file`.
class PdfPrinter final : public PrintDialogSeam {
public:
    explicit PdfPrinter(QString file) : file_(std::move(file)) {}
    bool choosePrinter(QPrinter& printer, QWidget*) override {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setResolution(600);
        printer.setPageSize(QPageSize(QPageSize::Letter));
        printer.setOutputFileName(file_);
        return true;
    }
    void showPreview(QPrinter&, QWidget*, const std::function<void(QPrinter&)>&) override {}

private:
    QString file_;
};

double ms(const QElapsedTimer& clock) {
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

// Runs the event loop until the meter has ticked once more: a command that
// held the loop until it ended shows as the gap before that tick.
void oneMoreTick(const StallMeter& meter) {
    const int ticks = meter.ticks();
    waitFor([&] { return meter.ticks() > ticks; });
}

struct Phase {
    double durationMs = 0;
    double longestMs = 0;
    double busiestMs = 0;
};

void print(const char* name, const Phase& p) {
    std::printf("%-22s %8.0f ms  longest frame %8.2f ms (UI thread busy at most %8.2f ms)\n", name,
                p.durationMs, p.longestMs, p.busiestMs);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const QString pages = QCoreApplication::arguments().value(1, "/tmp/corvidane-bench/pdf-pages");
    const QString home =
        qEnvironmentVariable("CORVIDANE_BENCH_PAGE_JOB_HOME", "/tmp/corvidane-bench/page-job-home");
    const QStringList sources = listProjectFiles(pages);
    if (sources.isEmpty()) {
        std::fprintf(stderr, "page_job_bench: no page files in %s (make them with strip_pages)\n",
                     qPrintable(pages));
        return 1;
    }
    setProgramFolderOverride(home);
    QFile::remove(home + "/Corvidane.dat");
    bench::linkPages(workFolder(), sources, kPages, "page_job_bench");
    const QString out = home + "-out";
    QDir(out).removeRecursively();
    QDir().mkpath(out);
    std::printf("page_job_bench: %d pages of %s; %d cores, load %s\n", kPages, qPrintable(pages),
                QThread::idealThreadCount(), bench::loadAverage().constData());

    bench::AnsweringPrompter prompter("page_job_bench");
    setPrompter(&prompter);
    const std::shared_ptr<void> printer =
        installPrintDialogs(std::make_unique<PdfPrinter>(out + "/printed.pdf"));
    AppForms forms;
    TFCorvidane& w = *forms.FCorvidane;
    ThumbStrip& strip = *w.findChild<ThumbStrip*>("JvThumbView1");
    w.show();
    waitFor([&] { return strip.thumbnailsReady(); });

    QElapsedTimer clock;
    StallMeter stalls(clock);
    const auto idle = [&] { return !w.isProjectBusy(); };
    // From `begin` until `done`, with the frames of the whole of it.
    const auto measure = [&](const std::function<void()>& begin,
                             const std::function<bool()>& done) {
        clock.restart();
        stalls.start();
        begin();
        waitFor(done);
        Phase phase{ms(clock), 0, 0};
        oneMoreTick(stalls);
        stalls.stop();
        phase.longestMs = stalls.longestMs();
        phase.busiestMs = stalls.busiestMs();
        return phase;
    };
    const auto worst = [](Phase a, const Phase& b) {
        a.durationMs = std::max(a.durationMs, b.durationMs);
        a.longestMs = std::max(a.longestMs, b.longestMs);
        a.busiestMs = std::max(a.busiestMs, b.busiestMs);
        return a;
    };

    // One page turned each way; the worst of the three.
    Phase turn;
    for (const char* item : {"RotateCW901", "RotateCCW1", "Rotate1801"}) {
        strip.selectRow(0);
        const Phase one = measure([&] { w.action(item)->trigger(); }, idle);
        print(item, one);
        turn = worst(turn, one);
    }

    // Every page chosen, mirrored as one command.
    strip.selectAll();
    const Phase mirror = measure([&] { w.action("Mirror1")->trigger(); }, idle);
    print("Mirror 50 pages", mirror);
    if (w.pageCount() != kPages) {
        std::fprintf(stderr, "page_job_bench: %d pages after the mirror\n", w.pageCount());
        return 1;
    }

    // A watermark on each page: the dialog shown for the page, one click on
    // its preview, then its button.
    TFWaterMark& watermark = *forms.FWaterMark;
    w.settings().wmLastUsed = "Confidential";
    // The writes alone, on a meter of their own beside the phase's.
    QElapsedTimer writeClock;
    writeClock.start();
    StallMeter writeStalls(writeClock);
    Phase writing;
    const Phase stamping = measure(
        [&] {
            for (int n = 1; n <= kPages; ++n) {
                const QString name = QString("Page%1").arg(n);
                strip.selectRow(n - 1);
                w.action("AddWaterMark1")->trigger();
                waitFor([&] { return watermark.loadedPageName() == name; });
                emit watermark.Image1->pressed(QPoint(20, 100));
                emit watermark.Image1->released();
                const qint64 started = writeClock.nsecsElapsed();
                writeStalls.start();
                watermark.dxButton1->click();
                waitFor([&] { return idle() && !watermark.isVisible(); });
                const qint64 written = writeClock.nsecsElapsed();
                oneMoreTick(writeStalls);
                writeStalls.stop();
                writing = worst(writing, Phase{double(written - started) / 1e6,
                                               writeStalls.longestMs(), writeStalls.busiestMs()});
            }
        },
        [] { return true; });
    print("Watermark 50 pages", stamping);
    std::printf("%-22s %8.0f ms  longest frame %8.2f ms (UI thread busy at most %8.2f ms), "
                "slowest write\n",
                "  writing only", writing.durationMs, writing.longestMs, writing.busiestMs);

    // Ten pages printed to a PDF file.
    for (int n = kPages; n > kPrintedPages; --n)
        QFile::remove(pageFile(n));
    w.RefreshStrip();
    const Phase printing = measure([&] { w.action("Print1")->trigger(); }, idle);
    print("Print 10 pages", printing);
    if (!QFileInfo(out + "/printed.pdf").isFile()) {
        std::fprintf(stderr, "page_job_bench: no printed PDF\n");
        return 1;
    }

    std::printf("summary turn_frame_ms=%.2f turn_busy_ms=%.2f mirror_frame_ms=%.2f "
                "mirror_busy_ms=%.2f watermark_frame_ms=%.2f watermark_busy_ms=%.2f "
                "watermark_write_frame_ms=%.2f print_frame_ms=%.2f print_busy_ms=%.2f\n",
                turn.longestMs, turn.busiestMs, mirror.longestMs, mirror.busiestMs,
                stamping.longestMs, stamping.busiestMs, writing.longestMs, printing.longestMs,
                printing.busiestMs);

    strip.clearStrip();
    QDir(out).removeRecursively();
    QDir(workFolder()).removeRecursively();
    setPrompter(nullptr);
    return 0;
}
