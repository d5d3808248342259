// The invisible text layer's cost: PAGES Letter pages of text drawn at 300
// dpi (about 900 words each, JPEG quality 86), written as a PDF without and
// with their words as a text layer. Prints both sizes, their ratio and the
// median time of each write.
//
//   text_layer_bench [PAGES] [FOLDER]   (defaults: 20, /tmp/corvidane-bench/text-pages)
//
// Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise.

#include "create/PdfRendering.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

using namespace corvidane;

namespace {

constexpr int kRuns = 5;

// One page of text: lines of words from a fixed list between one-inch
// margins; its words with their ink boxes and baselines.
RecognizedPage drawPage(const QString& path, int seed) {
    static const QStringList vocabulary =
        QString("scanned pages become searchable documents when every word keeps its place "
                "over the picture Grüße naïve λόγος and numbers 1234 follow the baseline")
            .split(' ');
    QImage picture(2550, 3300, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QFont font("DejaVu Sans");
    font.setPixelSize(42);
    const QFontMetrics metrics(font);
    QPainter painter(&picture);
    painter.setFont(font);
    RecognizedPage page{picture.width(), picture.height(), {}};
    int line = 0;
    for (int baseline = 300 + metrics.ascent(); baseline < 3000;
         baseline += metrics.lineSpacing()) {
        for (int x = 300, n = 0;; ++n) {
            const QString& word = vocabulary[(seed * 7 + line * 5 + n) % vocabulary.size()];
            const int advance = metrics.horizontalAdvance(word);
            if (x + advance > 2250)
                break;
            painter.drawText(x, baseline, word);
            page.words.push_back({word, metrics.tightBoundingRect(word).translated(x, baseline),
                                  baseline, 90, line});
            x += advance + metrics.horizontalAdvance(' ');
        }
        ++line;
    }
    painter.end();
    picture.save(path, "JPEG", 86);
    return page;
}

double medianMs(const std::function<void()>& run) {
    std::vector<double> times;
    for (int i = 0; i < kRuns; ++i) {
        QElapsedTimer timer;
        timer.start();
        run();
        times.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int pages = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const QString folder = argc > 2 ? argv[2] : "/tmp/corvidane-bench/text-pages";
    QDir().mkpath(folder);
    QStringList files;
    PageTexts texts;
    size_t words = 0;
    for (int n = 1; n <= pages; ++n) {
        files << QDir(folder).filePath(QString("Page%1.jpg").arg(n));
        texts.push_back(drawPage(files.last(), n));
        words += texts.back()->words.size();
    }
    const QString plain = QDir(folder).filePath("plain.pdf");
    const QString searchable = QDir(folder).filePath("searchable.pdf");
    const double plainMs =
        medianMs([&] { writePdf(plain, files, PaperSize::Letter, {}, {}, {}, {}); });
    const double searchableMs =
        medianMs([&] { writePdf(searchable, files, PaperSize::Letter, {}, {}, {}, texts); });
    const qint64 plainBytes = QFileInfo(plain).size();
    const qint64 searchableBytes = QFileInfo(searchable).size();
    std::printf("%d pages, %zu words\n", pages, words);
    std::printf("image-only PDF  %10lld bytes  %8.1f ms (median of %d)\n",
                static_cast<long long>(plainBytes), plainMs, kRuns);
    std::printf("with text layer %10lld bytes  %8.1f ms (median of %d)\n",
                static_cast<long long>(searchableBytes), searchableMs, kRuns);
    std::printf("size ratio %.4f, time ratio %.3f\n",
                static_cast<double>(searchableBytes) / static_cast<double>(plainBytes),
                searchableMs / plainMs);
    return 0;
}
