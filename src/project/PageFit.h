#pragma once

#include <QRectF>
#include <QSize>
#include <QSizeF>

namespace corvidane {

// True when the picture's width/height ratio is within 1 % of the paper's:
// such a picture is stretched over the whole sheet, as it always was.
bool fillsPaper(QSize picture, QSizeF paper);

// The rectangle a picture of `picture` pixels takes on a sheet of `paper`
// (any unit, from the sheet's top-left corner): the whole sheet when
// fillsPaper, else the picture scaled to the sheet's width or height,
// whichever it reaches first, keeping its proportions, and centred. Nothing
// for an empty picture or sheet.
QRectF pictureOnPaper(QSize picture, QSizeF paper);

} // namespace corvidane
