#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

namespace corvidane::test {

// What a scanned page shows: black text lines on white paper, a grey photo
// (a smooth ramp), or blocks of strong colour.
enum class Scanned { Text, Grey, Colour };

// A page as a scanner writes it: an RGB JPEG of `size` pixels recording
// `dpi` dots per inch.
QByteArray scannedPage(Scanned kind, QSize size, int dpi);

} // namespace corvidane::test
