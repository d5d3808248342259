// Measures shared by the window benchmarks: how long the UI thread could not
// respond, and the process's memory.
#pragma once

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QListView>
#include <QObject>
#include <QScrollBar>
#include <QTimer>

#include <time.h>

#include <algorithm>
#include <functional>

namespace bench {

// A "Vm...:" line of /proc/self/status, in MiB (current and peak resident size).
inline double statusMiB(const char* key) {
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(key) + ':';
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

// CPU time of the calling thread, in nanoseconds.
inline qint64 threadCpuNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Watches the UI thread while the strip works: the longest gap between two
// ticks of a fast timer is the longest time the window could not respond.
// On a machine shared with other work a gap may be the thread waiting for a
// core rather than working, so the meter also keeps the most CPU time the UI
// thread spent between two ticks: the part of a freeze that is the
// program's own.
class StallMeter : public QObject {
public:
    explicit StallMeter(const QElapsedTimer& clock) : clock_(clock) {
        timer_.setInterval(5);
        timer_.setTimerType(Qt::PreciseTimer);
        connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
    }
    void start() {
        last_ = clock_.nsecsElapsed();
        lastCpu_ = threadCpuNs();
        longest_ = 0;
        busiest_ = 0;
        ticks_ = 0;
        timer_.start();
    }
    void stop() { timer_.stop(); }
    double longestMs() const { return static_cast<double>(longest_) / 1e6; }
    // The most UI-thread CPU time between two ticks.
    double busiestMs() const { return static_cast<double>(busiest_) / 1e6; }
    int ticks() const { return ticks_; }
    std::function<void()> onTick;

private:
    void tick() {
        const qint64 now = clock_.nsecsElapsed();
        const qint64 cpu = threadCpuNs();
        longest_ = std::max(longest_, now - last_);
        busiest_ = std::max(busiest_, cpu - lastCpu_);
        last_ = now;
        lastCpu_ = cpu;
        ++ticks_;
        if (onTick)
            onTick();
    }
    const QElapsedTimer& clock_;
    QTimer timer_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
    qint64 lastCpu_ = 0;
    qint64 busiest_ = 0;
    int ticks_ = 0;
};

// Scrolls a strip from where it stands to its far end, one cell per 16 ms
// frame, as a held scroll key or a fast wheel moves it; each frame is drawn
// at once, as a real one would be. `beforeFrame` runs at the start of every
// frame. Returns the number of frames.
inline int scrollEndToEnd(QListView& strip, const std::function<void()>& beforeFrame = {}) {
    QScrollBar* bar = strip.horizontalScrollBar();
    const int step = strip.gridSize().width();
    int frames = 0;
    QEventLoop scrolling;
    QTimer frame;
    frame.setInterval(16);
    frame.setTimerType(Qt::PreciseTimer);
    QObject::connect(&frame, &QTimer::timeout, [&] {
        if (beforeFrame)
            beforeFrame();
        if (bar->value() >= bar->maximum()) {
            scrolling.quit();
            return;
        }
        bar->setValue(bar->value() + step);
        strip.viewport()->repaint();
        ++frames;
    });
    frame.start();
    scrolling.exec();
    return frames;
}

} // namespace bench
