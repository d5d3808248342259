#pragma once

#include <QByteArray>
#include <QSize>

#include <array>

namespace corvidane::test {

// JPEG data of one flat colour written by libjpeg with 1 (grey), 3 (RGB) or 4
// (CMYK) components; `adobe` adds or leaves out Adobe's APP14 marker. The
// first `components` values of `sample` are stored for every pixel as given.
QByteArray flatJpeg(QSize size, int components, bool adobe, std::array<unsigned char, 4> sample);

} // namespace corvidane::test
