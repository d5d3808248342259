// Refreshes a thumbnail strip over a folder of page files and reports how soon
// the strip is usable, how long until the thumbnails it wants are ready (those
// on screen and the nearest, up to the cache's size), the CPU time per page
// and the memory it took; then refreshes it again with everything cached;
// then scrolls from one end to the other, one cell per 16 ms frame, and
// reports the longest frame, how many frames showed a cell still blank and
// the memory after. The last line, "summary ...", is for strip_compare.sh.
// With --one-thread it times makeThumbnail alone on one thread instead; with
// --no-scroll it stops before scrolling (for timing the whole process beside
// tools that only make thumbnails).
//
//   strip_bench [--one-thread] [--no-scroll] [FOLDER]
//
// FOLDER defaults to /tmp/corvidane-bench/pages, made by strip_pages.
//
// Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise.

#include "project/Thumbnail.h"
#include "project/Workspace.h"
#include "shell/ThumbStrip.h"

#include "UiMeter.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTimer>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>

namespace {

using bench::StallMeter;
using bench::statusMiB;

double seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6;
}

// CPU time of the whole process (all threads), user + system, in seconds.
double processCpu() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double threadCpu() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// CPU time (user+sys, in ms) of each thread of this process, by thread id,
// with the thread's name.
std::map<QString, std::pair<QString, double>> threadCpuMs() {
    std::map<QString, std::pair<QString, double>> threads;
    const double msPerTick = 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
    const QDir tasks("/proc/self/task");
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks.filePath(tid + "/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const qsizetype open = text.indexOf('('), close = text.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        // The fields after the name start with the state; utime and stime are
        // the 12th and 13th of them.
        const QList<QByteArray> fields = text.mid(close + 2).split(' ');
        if (fields.size() < 13)
            continue;
        const double ticks = fields[11].toDouble() + fields[12].toDouble();
        threads[tid] = {QString::fromUtf8(text.mid(open + 1, close - open - 1)), ticks * msPerTick};
    }
    return threads;
}

struct Snapshot {
    double cpu = processCpu();
    double rss = statusMiB("VmRSS");
    double peak = statusMiB("VmHWM");
    std::map<QString, std::pair<QString, double>> threads = threadCpuMs();
};

// The threads that worked between two snapshots, with their CPU time.
QString busyThreads(const Snapshot& before, const Snapshot& after) {
    QStringList busy;
    for (const auto& [tid, thread] : after.threads) {
        const auto earlier = before.threads.find(tid);
        const double ms =
            thread.second - (earlier == before.threads.end() ? 0.0 : earlier->second.second);
        if (ms >= 20)
            busy << QString("%1 %2").arg(thread.first).arg(ms, 0, 'f', 0);
    }
    return busy.join(", ");
}

struct ThumbnailSum {
    double mib = 0;
    QSize largest;
    int kept = 0;
};

// The thumbnails the strip keeps now.
ThumbnailSum sumThumbnails(const corvidane::ThumbStrip& strip) {
    ThumbnailSum sum;
    qint64 bytes = 0;
    for (int row = 0; row < strip.count(); ++row) {
        const QImage image = strip.thumbnail(row);
        bytes += image.sizeInBytes();
        sum.largest = sum.largest.expandedTo(image.size());
        sum.kept += image.isNull() ? 0 : 1;
    }
    sum.mib = static_cast<double>(bytes) / (1024.0 * 1024.0);
    return sum;
}

// Rows whose cells are on screen now and have no thumbnail yet.
int blankCellsOnScreen(const corvidane::ThumbStrip& strip) {
    int blank = 0;
    const QRect view = strip.viewport()->rect();
    const QModelIndex at = strip.indexAt(QPoint(1, view.height() / 2));
    for (int row = std::max(0, at.row()); row < strip.count(); ++row) {
        if (!view.intersects(strip.visualRect(strip.model()->index(row, 0))))
            break;
        blank += strip.thumbnail(row).isNull() ? 1 : 0;
    }
    return blank;
}

void waitForThumbnails(corvidane::ThumbStrip& strip) {
    if (strip.thumbnailsReady())
        return;
    QEventLoop loop;
    QObject::connect(&strip, &corvidane::ThumbStrip::thumbnailsFinished, &loop, &QEventLoop::quit);
    loop.exec();
}

// makeThumbnail over every file on this thread alone: the cost of one page.
void timeSingleThread(const QStringList& files) {
    const double cpu0 = threadCpu();
    QElapsedTimer wall;
    wall.start();
    int failed = 0;
    for (const QString& path : files)
        failed += corvidane::makeThumbnail(path).isNull() ? 1 : 0;
    const double cpu = threadCpu() - cpu0;
    const double n = static_cast<double>(files.size());
    std::printf("makeThumbnail on one thread (%lld files%s)\n",
                static_cast<long long>(files.size()), failed ? ", some unreadable" : "");
    std::printf("  per page               %8.2f ms CPU, %.2f ms wall\n", cpu * 1000 / n,
                static_cast<double>(wall.nsecsElapsed()) / 1e6 / n);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    const bool oneThread = args.removeAll("--one-thread") > 0;
    const bool noScroll = args.removeAll("--no-scroll") > 0;
    const QString folder = args.value(0, QStringLiteral("/tmp/corvidane-bench/pages"));
    const QStringList files = corvidane::listProjectFiles(folder);
    if (files.isEmpty()) {
        std::fprintf(stderr, "strip_bench: no .jpg files in %s (make them with strip_pages)\n",
                     qPrintable(folder));
        return 1;
    }
    qint64 bytes = 0;
    for (const QString& path : files)
        bytes += QFileInfo(path).size();
    const double pages = static_cast<double>(files.size());
    std::printf("strip_bench: %lld files in %s, %.0f KB each on average, %d cores\n",
                static_cast<long long>(files.size()), qPrintable(folder),
                static_cast<double>(bytes) / pages / 1024.0, QThread::idealThreadCount());
    if (oneThread) {
        timeSingleThread(files);
        return 0;
    }

    corvidane::ThumbStrip strip;
    strip.resize(1200, 230);
    strip.show();
    QCoreApplication::processEvents();

    QElapsedTimer clock;
    StallMeter stalls(clock);
    double firstShownMs = -1;
    stalls.onTick = [&] {
        if (firstShownMs < 0 && strip.count() > 0 && !strip.thumbnail(0).isNull())
            firstShownMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    };

    // First refresh: nothing cached.
    const Snapshot before;
    clock.start();
    stalls.start();
    strip.setFolder(folder);
    const double knownMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    const int count = strip.count();
    const QString selected = strip.selectedFile();
    waitForThumbnails(strip);
    const double readyMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    stalls.stop();
    const double refreshStallMs = stalls.longestMs();
    const Snapshot after;
    const ThumbnailSum thumbs = sumThumbnails(strip);

    const double cpu = after.cpu - before.cpu;
    std::printf("\nfirst refresh (nothing cached)\n");
    std::printf("  count and selection    %8.2f ms  (%d thumbnails, selected %s)\n", knownMs, count,
                qPrintable(QFileInfo(selected).fileName()));
    if (firstShownMs >= 0)
        std::printf("  first thumbnail in     %8.2f ms\n", firstShownMs);
    else
        std::printf("  first thumbnail in     not before all were ready\n");
    std::printf("  all thumbnails ready   %8.2f ms\n", readyMs);
    std::printf("  longest UI stall       %8.2f ms\n", stalls.longestMs());
    std::printf("  CPU (user+sys)         %8.2f ms in all, %.2f ms per page, %.2f cores busy\n",
                cpu * 1000, cpu * 1000 / pages, cpu * 1000 / readyMs);
    std::printf("  CPU by thread (ms)     %s\n", qPrintable(busyThreads(before, after)));
    std::printf("  resident before        %8.1f MiB (peak %.1f MiB)\n", before.rss, before.peak);
    std::printf("  resident after         %8.1f MiB (peak %.1f MiB)\n", after.rss, after.peak);
    std::printf(
        "  peak growth            %8.1f MiB; %d thumbnails kept, %.1f MiB (largest %dx%d)\n",
        after.peak - before.peak, thumbs.kept, thumbs.mib, thumbs.largest.width(),
        thumbs.largest.height());
    // The cells on screen and one screenful beyond (nothing lies to the left).
    int shown = 0;
    for (int row = 0; row < count; ++row)
        if (strip.viewport()->rect().intersects(strip.visualRect(strip.model()->index(row, 0))))
            ++shown;
    const int wanted = std::min({count, 2 * shown, corvidane::kThumbnailCacheSize});
    if (thumbs.kept != wanted) {
        std::fprintf(stderr, "strip_bench: %d thumbnails kept, %d wanted\n", thumbs.kept, wanted);
        return 1;
    }

    // Second refresh: every file unchanged, so every thumbnail comes from the cache.
    QCoreApplication::processEvents();
    const Snapshot again;
    clock.restart();
    strip.refresh();
    const double knownAgainMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    waitForThumbnails(strip);
    const double readyAgainMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    const Snapshot afterAgain;
    std::printf("\nsecond refresh (all cached)\n");
    std::printf("  count and selection    %8.2f ms\n", knownAgainMs);
    std::printf("  all thumbnails ready   %8.2f ms\n", readyAgainMs);
    std::printf("  CPU (user+sys)         %8.2f ms in all\n", (afterAgain.cpu - again.cpu) * 1000);
    std::printf("  resident after         %8.1f MiB (peak %.1f MiB)\n", afterAgain.rss,
                afterAgain.peak);
    if (noScroll)
        return 0;

    // From one end to the other, one cell a frame.
    int blankFrames = 0;
    stalls.onTick = nullptr;
    clock.restart();
    stalls.start();
    const int frames =
        bench::scrollEndToEnd(strip, [&] { blankFrames += blankCellsOnScreen(strip) > 0 ? 1 : 0; });
    const double scrollMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    waitForThumbnails(strip);
    stalls.stop();
    QCoreApplication::processEvents();
    const Snapshot afterScroll;
    const ThumbnailSum keptAfter = sumThumbnails(strip);
    std::printf("\nscrolled end to end (%d frames of one cell, %.0f ms)\n", frames, scrollMs);
    std::printf("  longest frame          %8.2f ms\n", stalls.longestMs());
    std::printf("  frames with a blank cell %6d of %d\n", blankFrames, frames);
    std::printf("  thumbnails kept        %8d (%.1f MiB)\n", keptAfter.kept, keptAfter.mib);
    std::printf("  resident after         %8.1f MiB (peak %.1f MiB)\n", afterScroll.rss,
                afterScroll.peak);
    std::printf("summary pages=%d known_ms=%.2f first_ms=%.2f refresh_stall_ms=%.2f "
                "scroll_frame_ms=%.2f rss_after_scroll_mib=%.1f peak_mib=%.1f\n",
                count, knownMs, firstShownMs, refreshStallMs, stalls.longestMs(), afterScroll.rss,
                afterScroll.peak);
    return 0;
}
