#pragma once

#include "annotate/StampPage.h"
#include "annotate/StampStyle.h"

#include <QImage>
#include <QPoint>
#include <QStringList>

namespace corvidane {

// A note holds at most this many lines; only these are drawn.
inline constexpr int kNoteMaxLines = 10;
inline constexpr const char* kTooManyLinesText = "TooMany Lines! Sorry, You Can Only Have Ten.";

// The note's size at a level: 210 x 165 pixels times the level.
QSize noteSize(int level);

// The text colour of a note: white on Black, Maroon, Green and Navy, black on
// every other colour (the other dark ones included).
QRgb noteTextColour(WindowsColour noteColour);

// A white note is left out around its letters; any other colour is an opaque
// rectangle.
bool noteIsTransparent(WindowsColour noteColour);

// The note bitmap (Format_RGB32): filled with the note colour, no frame, the
// first ten `lines` in the system's sans-serif face at 10 points times the
// level, line i with its top-left corner at (10·L, (5 + 15·i)·L). Text beyond
// the note's edges is cut off.
QImage noteBitmap(const QStringList& lines, WindowsColour colour, int level);

// `page` with the note drawn in (converted to Format_RGB32), its top-left corner at the preview
// point `preview` in page pixels. Parts beyond the page are cut off.
QImage composeNote(QImage page, QPoint preview, PreviewScale scale, const QStringList& lines,
                   WindowsColour colour, int level);
// The same with the note's bitmap `note` (noteBitmap's for `colour`) drawn
// already: the dialog draws the text on the window's thread, where every
// placement draws it alike, and the rest on a worker.
QImage composeNote(QImage page, const QImage& note, QPoint preview, PreviewScale scale,
                   WindowsColour colour);

} // namespace corvidane
