/*
 * Shows a choice of PDF sizes beside a label that background runs fill with the PDF's estimated
 * size. restart() starts a run on runs_ with a fresh StopFlag and the current run number. Runs
 * report through queued calls to shown(), which keeps only the current run's text, and stop() ends
 * a run without waiting.
 */
#include "create/PdfSizeField.h"

#include "create/PdfEstimate.h"
#include "platform/Error.h"
#include "platform/StopFlag.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>

#include <algorithm>
#include <iterator>

namespace corvidane {

namespace {
// The order of the combo box's items: an index into this array is the item's index.
constexpr PdfSize kSizes[] = {PdfSize::Original, PdfSize::Compact, PdfSize::Smallest};
} // namespace

PdfSizeField::PdfSizeField(QWidget* parent) : QWidget(parent) {
    SizeBox = new QComboBox(this);
    SizeBox->setObjectName("PdfSizeBox");
    for (PdfSize size : kSizes)
        SizeBox->addItem(pdfSizeName(size));
    SizeBox->setToolTip("Compact: text pages in black and white, grey pages in grey. "
                        "Smallest: also photos at 150 dots per inch.");
    SizeEstimate = new QLabel(this);
    SizeEstimate->setObjectName("PdfSizeEstimate");
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(SizeBox);
    layout->addWidget(SizeEstimate, 1);
    // stop_ is held only between a restart with pages and the next stop(), so a change of choice
    // re-estimates only then.
    connect(SizeBox, &QComboBox::currentIndexChanged, this, [this] {
        emit sizeChosen(size());
        if (stop_)
            restart();
    });
}

PdfSizeField::~PdfSizeField() {
    stop();
    // The runs report to this object: they end before it does.
    runs_.waitForDone();
}

void PdfSizeField::setSize(PdfSize size) {
    SizeBox->setCurrentIndex(static_cast<int>(
        std::find(std::begin(kSizes), std::end(kSizes), size) - std::begin(kSizes)));
}

PdfSize PdfSizeField::size() const {
    // An index of -1, with no item current, is clamped to 0 and gives Original.
    return kSizes[std::clamp(SizeBox->currentIndex(), 0, static_cast<int>(std::size(kSizes)) - 1)];
}

void PdfSizeField::estimate(const QStringList& pageFiles) {
    pages_ = pageFiles;
    restart();
}

void PdfSizeField::stop() {
    // Raising the number first makes shown() drop every later report of the run being stopped.
    ++run_;
    if (stop_)
        stop_->request();
    stop_.reset();
}

void PdfSizeField::restart() {
    stop();
    if (pages_.isEmpty()) {
        SizeEstimate->clear();
        return;
    }
    stop_ = std::make_shared<StopFlag>();
    const quint64 run = run_;
    SizeEstimate->setText("Estimating the size...");
    auto report = [this, run](const QString& text) {
        QMetaObject::invokeMethod(
            this, [this, run, text] { shown(run, text); }, Qt::QueuedConnection);
    };
    // Copies of the pages and of the size as now chosen, and the run's own share of the flag,
    // which outlives stop_.reset().
    runs_.start([pages = pages_, size = size(), flag = stop_, report] {
        try {
            estimatePdfSize(
                pages, size, [&](qint64 bytes, int) { report(estimateText(bytes)); }, flag.get());
        } catch (const Stopped&) {
        } catch (const Error& e) {
            report("Size not known: " + e.text());
        } catch (const std::exception&) {
            report("Size not known");
        }
    });
}

void PdfSizeField::shown(quint64 run, const QString& text) {
    if (run == run_)
        SizeEstimate->setText(text);
}

} // namespace corvidane
