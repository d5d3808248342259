#pragma once

#include <QString>
#include <QtGlobal>

namespace corvidane {

// The largest picture Corvidane decodes, an imported picture or a page: 64
// million pixels (8000 x 8000, a legal page at 600 dpi, a 60-megapixel photo)
// and at most 32767 pixels on a side. Larger pictures are refused from their
// header, before any pixel memory is taken.
inline constexpr qint64 kMaxPicturePixels = 64'000'000;
inline constexpr int kMaxPictureSide = 32767;

// Why a picture of `width` x `height` pixels may not be decoded under
// `pixelLimit`, as "it is W x H pixels, more than a picture may have (...)";
// empty when it may.
QString pictureSizeProblem(qint64 width, qint64 height, qint64 pixelLimit = kMaxPicturePixels);

} // namespace corvidane
