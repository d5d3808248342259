#pragma once

#include "pdf/PageCompression.h"

#include <QStringList>

#include <functional>

namespace corvidane {

class StopFlag;

// Told, after each page made, the estimated size in bytes of the whole PDF
// and how many of its pages have been made so far. Called on the thread
// that called estimatePdfSize.
using EstimateReport = std::function<void(qint64 bytes, int pagesDone)>;

// Estimates the size of the PDF Create would write of `pageFiles` at `size`:
// the pages are made as for the PDF (on the pool), the first ones first,
// and the estimate of the whole document, the pages made so far and the
// rest extrapolated from them, is refined after each. Original needs no
// decoding: its estimate is exact at once. Writes nothing. Returns the last
// estimate; throws Stopped when `stop` is requested, corvidane::Error for a
// page that cannot be read.
qint64 estimatePdfSize(const QStringList& pageFiles, PdfSize size,
                       const EstimateReport& report = {}, const StopFlag* stop = nullptr);

// "About 1.9 MB": an estimate as the Save PDF dialog shows it (KB below one
// megabyte, one decimal).
QString estimateText(qint64 bytes);

} // namespace corvidane
