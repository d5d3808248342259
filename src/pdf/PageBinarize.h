#pragma once

#include <QImage>

namespace corvidane {

// A text page made black and white at its own resolution: the ink of a grey
// picture (any format; colours are turned grey) kept by an adaptive
// threshold, so thin strokes, light print and pencil survive on tinted or
// unevenly lit paper. `dotsPerInch` sizes the threshold's window. The result
// is Format_Mono, bit 1 ink, colour 1 black. Throws corvidane::Error when
// the picture cannot be made black and white.
QImage binarizePage(const QImage& grey, double dotsPerInch);

} // namespace corvidane
