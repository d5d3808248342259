/*
 * Judges whether a picture's pixel size fits the side and pixel limits, returning an empty string
 * or a message giving both sizes and limits.
 */
#include "platform/PictureLimits.h"

namespace corvidane {

QString pictureSizeProblem(qint64 width, qint64 height, qint64 pixelLimit) {
    // The limit is inclusive: 8000 x 8000 makes exactly 64,000,000 pixels and passes the default
    // limit.
    if (width <= kMaxPictureSide && height <= kMaxPictureSide && width * height <= pixelLimit)
        return {};
    return QString("it is %1 x %2 pixels, more than a picture may have (%3 million pixels, %4 on "
                   "a side)")
        .arg(width)
        .arg(height)
        .arg(static_cast<double>(pixelLimit) / 1e6)
        .arg(kMaxPictureSide);
}

} // namespace corvidane
