#include "project/PageFit.h"

#include <algorithm>
#include <cmath>

namespace corvidane {

namespace {
// How far the ratios may differ before the picture keeps its own.
constexpr double kRatioTolerance = 0.01;
} // namespace

bool fillsPaper(QSize picture, QSizeF paper) {
    if (picture.isEmpty() || paper.isEmpty())
        return false;
    // (pw / ph) / (sw / sh), without dividing twice.
    const double ratio =
        (double(picture.width()) * paper.height()) / (double(picture.height()) * paper.width());
    return std::abs(ratio - 1) <= kRatioTolerance;
}

QRectF pictureOnPaper(QSize picture, QSizeF paper) {
    if (picture.isEmpty() || paper.isEmpty())
        return {};
    if (fillsPaper(picture, paper))
        return QRectF(QPointF(0, 0), paper);
    const double scale =
        std::min(paper.width() / picture.width(), paper.height() / picture.height());
    const QSizeF size(picture.width() * scale, picture.height() * scale);
    return QRectF(QPointF((paper.width() - size.width()) / 2, (paper.height() - size.height()) / 2),
                  size);
}

} // namespace corvidane
