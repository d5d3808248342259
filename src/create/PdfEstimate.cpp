#include "create/PdfEstimate.h"

#include "create/PageImageQueue.h"
#include "create/PdfRendering.h"
#include "pdf/TPDF.h"
#include "platform/StopFlag.h"

#include <cmath>
#include <vector>

namespace corvidane {
namespace {

constexpr double kKilo = 1000; // decimal units, as file managers show sizes
constexpr double kMega = 1000 * kKilo;

// The PDF of the pages as they are, by the writer's own arithmetic: its
// size and, in page order, the sizes of the pages' image objects (the only
// objects whose data is read when written).
struct OriginalPdf {
    qint64 size = 0;
    std::vector<qint64> images;
};

OriginalPdf originalPdf(const QStringList& pageFiles) {
    TPDF pdf;
    pdf.Creator = kPdfCreator;
    pdf.Producer = kPdfProducer;
    renderPages(pdf, pageFiles, PaperSize::Letter);
    pdf.EndDoc();
    OriginalPdf original{pdf.FileSize(), {}};
    for (int i = 0; i < pdf.ObjectCount(); ++i)
        if (pdf.Object(i).deferred)
            original.images.push_back(pdf.Object(i).size());
    return original;
}

} // namespace

qint64 estimatePdfSize(const QStringList& pageFiles, PdfSize size, const EstimateReport& report,
                       const StopFlag* stop) {
    if (stop)
        stop->throwIfRequested();
    const OriginalPdf original = originalPdf(pageFiles);
    if (size == PdfSize::Original || pageFiles.isEmpty()) {
        if (report)
            report(original.size, static_cast<int>(pageFiles.size()));
        return original.size;
    }
    // The made pages' image objects replace the files' ones; the pages not
    // made yet shrink as the made ones did, byte for byte.
    PageImageQueue queue(size, stop);
    qint64 left = 0;
    for (int i = 0; i < pageFiles.size(); ++i) {
        queue.add(JpegFileImage::inspect(pageFiles.at(i)));
        left += original.images.at(static_cast<size_t>(i));
    }
    const qint64 overhead = original.size - left;
    qint64 replaced = 0;
    qint64 made = 0;
    qint64 estimate = original.size;
    for (int i = 0; i < queue.count(); ++i) {
        made += TPDF::LateStreamSize(pageImageStream(queue.take(i)));
        const qint64 image = original.images.at(static_cast<size_t>(i));
        replaced += image;
        left -= image;
        estimate = overhead + made + std::llround(double(left) * double(made) / double(replaced));
        if (report)
            report(estimate, i + 1);
    }
    return estimate;
}

QString estimateText(qint64 bytes) {
    const qint64 kilobytes = std::llround(double(bytes) / kKilo);
    if (kilobytes < 1000)
        return QString("About %1 KB").arg(kilobytes);
    return QString("About %1 MB").arg(double(bytes) / kMega, 0, 'f', 1);
}

} // namespace corvidane
