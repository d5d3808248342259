#pragma once

#include <QByteArray>
#include <QImage>

namespace corvidane {

// True when `bytes` start like a Photoshop file (PSD, PDD or the large-document
// PSB variant).
bool isPsdData(const QByteArray& bytes);

// Decodes the merged picture a Photoshop file keeps after its layers (the one
// every Photoshop-compatible writer stores) into a Format_RGB32 image. Colour
// modes bitmap, grey, duotone, indexed, RGB, CMYK, multichannel and Lab, 1, 8,
// 16 and 32 bits per sample, raw or run-length coded. Extra channels (alpha,
// spot colours) are left out. Throws corvidane::Error with the reason (without
// a file name) for damaged data, unknown modes, or a picture over the reader's
// size limits (PictureReader.h).
QImage decodePsd(const QByteArray& bytes);

} // namespace corvidane
