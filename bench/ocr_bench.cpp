// Text recognition benchmark, run by hand (bench/ocr_compare.sh runs it):
//   ocr_bench pages DIR N         writes N text pages Page1.jpg.. (2550 x 3300,
//                                 300 dpi, DejaVu Serif 12 pt, quality 86)
//   ocr_bench page FILE [LANGS]   reads one page's text (the library's
//                                 loading included), prints the word count
//   ocr_bench window HOME         the window on HOME's pages with OCR on: the
//                                 longest UI stall while the pages are read
//                                 in the background, beside the longest one
//                                 of the same time with nothing read; then
//                                 Create (autosave) with every text read and
//                                 with OCR off, in turns, medians of 15

#include "create/CreateCommand.h"
#include "ocr/BackgroundReading.h"
#include "ocr/Recognizer.h"
#include "platform/JpegCodec.h"
#include "platform/SafeFile.h"
#include "project/Workspace.h"
#include "shell/AppForms.h"
#include "shell/TFCorvidane.h"

#include "UiMeter.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFont>
#include <QPainter>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

using namespace corvidane;

namespace {

const char* const kLines[] = {
    "Every morning the harbour master walked along the quay, counting the boats that",
    "had come in overnight and writing their names into a worn ledger. Fishermen",
    "greeted him with nods, traders argued about prices, and the gulls circled above",
    "the market stalls waiting for scraps. In winter the ledger grew thin; in summer",
    "he needed a second book, and the clerk at the town hall complained about paper.",
};

int writePages(const QString& dir, int count) {
    QDir().mkpath(dir);
    for (int n = 1; n <= count; ++n) {
        QImage page(2550, 3300, QImage::Format_RGB32);
        page.fill(Qt::white);
        QPainter painter(&page);
        QFont font("DejaVu Serif");
        font.setPixelSize(50);
        painter.setFont(font);
        painter.setPen(Qt::black);
        int y = 300;
        for (int row = 0; y < 3000; ++row, y += 75) {
            const QString line = QString("%1 %2").arg(n * 100 + row).arg(kLines[row % 5]);
            painter.drawText(300, y, line);
        }
        painter.end();
        QByteArray jpeg = encodeJpeg(page, 86);
        jpeg[13] = 1; // JFIF density 300 dpi
        jpeg[14] = 0x01;
        jpeg[15] = 0x2C;
        jpeg[16] = 0x01;
        jpeg[17] = 0x2C;
        writeFileAtomically(QDir(dir).filePath(QString("Page%1.jpg").arg(n)), jpeg);
    }
    return 0;
}

int readOnePage(const QString& file, const QString& languages) {
    const RecognizedPage page = recognizePage(readJpegFile(file), languages, nullptr, file);
    std::printf("%zu words\n", page.words.size());
    return 0;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The longest UI-thread gap, and the UI thread's own busiest share of one,
// while the event loop runs for `ms` with nothing of ours to do: this
// machine's own freezes, beside which the reading's are to be read.
std::pair<double, double> idleStalls(int ms) {
    QElapsedTimer clock;
    clock.start();
    bench::StallMeter stalls(clock);
    stalls.start();
    QEventLoop idle;
    QTimer::singleShot(ms, &idle, &QEventLoop::quit);
    idle.exec();
    return {stalls.longestMs(), stalls.busiestMs()};
}

double createMs(TFCorvidane& window) {
    auto* create = window.findChild<CreateCommand*>("CreateCommand");
    create->successPauseMs = 0;
    QElapsedTimer clock;
    clock.start();
    bool done = false;
    const auto connection =
        QObject::connect(create, &CreateCommand::finished, [&] { done = true; });
    window.action("SaveasPDF1")->trigger();
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    QObject::disconnect(connection);
    return double(clock.nsecsElapsed()) / 1e6;
}

int measureWindow(const QString& home) {
    setProgramFolderOverride(home);
    const QString out = QDir(home).filePath("out");
    QDir().mkpath(out);
    writeFileAtomically(QDir(home).filePath("Corvidane.dat"),
                        ("[Corvidane]\r\nUserSel=0\r\nAutoFN=1\r\nPDFAutoDir=" + out +
                         "\r\nOCR=1\r\nOCRLang=eng\r\n")
                            .toUtf8());
    AppForms forms;
    TFCorvidane& window = *forms.FCorvidane;
    window.show();
    BackgroundReading& reading = *BackgroundReading::of(window);
    reading.clear(); // texts of an earlier run
    TextReader& reader = reading.reader();
    const int pages = window.pageCount();
    QElapsedTimer clock;
    clock.start();
    bench::StallMeter stalls(clock);
    stalls.start();
    window.RefreshStrip(); // as after a scan: every page new
    while (reader.recognitions() < pages)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const double readingMs = double(clock.nsecsElapsed()) / 1e6;
    stalls.stop();
    std::printf("background reading of %d pages: %.0f ms, longest UI stall %.1f ms "
                "(UI thread's own work in it at most %.1f ms)\n",
                pages, readingMs, stalls.longestMs(), stalls.busiestMs());
    const auto [idleLongest, idleBusiest] = idleStalls(int(readingMs));
    std::printf("the same time with nothing read: longest UI stall %.1f ms (own work %.1f ms)\n",
                idleLongest, idleBusiest);
    // Create on every text read, then without OCR, in turns; the first turn
    // warms the file cache and is not counted. The autosave names have a
    // second's resolution: a pause keeps them apart.
    constexpr int kTurns = 15;
    std::vector<double> withOcr, without;
    for (int turn = 0; turn <= kTurns; ++turn) {
        QThread::sleep(1);
        const double with = createMs(window);
        window.action("OCR1")->trigger(); // off
        QThread::sleep(1);
        const double plain = createMs(window);
        window.action("OCR1")->trigger(); // on
        if (turn > 0) {
            withOcr.push_back(with);
            without.push_back(plain);
        }
    }
    std::printf("turns (with / without):");
    for (size_t i = 0; i < withOcr.size(); ++i)
        std::printf(" %.0f/%.0f", withOcr[i], without[i]);
    std::printf("\n");
    // The ratio of each turn's pair as well: a turn's two Creates share the
    // machine's state, so their ratio is the steadier figure.
    std::vector<double> ratios;
    for (size_t i = 0; i < withOcr.size(); ++i)
        ratios.push_back(withOcr[i] / without[i]);
    const double a = median(withOcr), b = median(without);
    std::printf("Create with OCR (texts read) %.0f ms, without OCR %.0f ms (medians of %d), "
                "ratio %.2f, median of the turns' ratios %.2f\n",
                a, b, kTurns, a / b, median(ratios));
    window.settings().ocr = false;
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    try {
        if (args.size() == 3 && args[0] == "pages")
            return writePages(args[1], args[2].toInt());
        if (args.size() >= 2 && args[0] == "page")
            return readOnePage(args[1], args.value(2, "eng"));
        if (args.size() == 2 && args[0] == "window")
            return measureWindow(args[1]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "usage: ocr_bench pages DIR N | page FILE [LANGS] | window HOME\n");
    return 2;
}
