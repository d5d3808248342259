#pragma once

#include <QByteArray>
#include <QImage>

namespace corvidane {

// Black-and-white pages as a PDF carries them: CCITT Group 4 data of one
// strip, MSB first, which CCITTFaxDecode with /K -1 /Columns and /Rows of
// the picture and BlackIs1 false (a 0 bit is black when decoded) reads back.

// The Group 4 data of a Format_Mono picture whose bit 1 is ink (black).
// Throws corvidane::Error when it cannot be encoded.
QByteArray encodeCcittG4(const QImage& ink);

// The picture of Group 4 data of `width` x `height` pixels, as
// encodeCcittG4 takes it: Format_Mono, bit 1 ink, colour 1 black. Throws
// corvidane::Error for data that does not decode to that size.
QImage decodeCcittG4(const QByteArray& data, int width, int height);

} // namespace corvidane
