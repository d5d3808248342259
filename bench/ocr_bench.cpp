// Text recognition benchmark, run by hand (bench/ocr_compare.sh runs it):
//   ocr_bench pages DIR N         writes N text pages Page1.jpg.. (2550 x 3300,
//                                 300 dpi, DejaVu Serif 12 pt, quality 86)
//   ocr_bench page FILE [LANGS]   reads one page's text (the library's
//                                 loading included), prints the word count
//   ocr_bench window HOME         the window on HOME's pages with OCR on: the
//                                 longest UI stall while the pages are read
//                                 in the background, then Create (autosave)
//                                 with every text read, and Create with OCR off

#include "create/CreateCommand.h"
#include "ocr/BackgroundReading.h"
#include "ocr/Recognizer.h"
#include "platform/JpegCodec.h"
#include "platform/SafeFile.h"
#include "project/Workspace.h"
#include "shell/AppForms.h"
#include "shell/TFCorvidane.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFont>
#include <QPainter>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <memory>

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

// The longest gap between two ticks of a fast timer on the window's thread.
class StallMeter : public QObject {
public:
    StallMeter() {
        timer_.setInterval(5);
        timer_.setTimerType(Qt::PreciseTimer);
        connect(&timer_, &QTimer::timeout, this, [this] {
            const qint64 now = clock_.nsecsElapsed();
            longest_ = std::max(longest_, now - last_);
            last_ = now;
        });
        clock_.start();
        last_ = clock_.nsecsElapsed();
        timer_.start();
    }
    double longestMs() const { return double(longest_) / 1e6; }

private:
    QElapsedTimer clock_;
    QTimer timer_;
    qint64 last_ = 0, longest_ = 0;
};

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
    StallMeter stalls;
    window.RefreshStrip(); // as after a scan: every page new
    while (reader.recognitions() < pages)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    std::printf("background reading of %d pages: %.0f ms, longest UI stall %.1f ms\n", pages,
                double(clock.nsecsElapsed()) / 1e6, stalls.longestMs());
    // Create on every text read, then without OCR; the second of each
    // counts (the first warms the file cache). The autosave names have a
    // second's resolution: a pause keeps them apart.
    double withOcr = 0, without = 0;
    for (int round = 0; round < 2; ++round) {
        QThread::sleep(1);
        withOcr = createMs(window);
        window.action("OCR1")->trigger(); // off
        QThread::sleep(1);
        without = createMs(window);
        window.action("OCR1")->trigger(); // on
    }
    std::printf("Create with OCR (texts read) %.0f ms, without OCR %.0f ms, ratio %.2f\n", withOcr,
                without, withOcr / without);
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
