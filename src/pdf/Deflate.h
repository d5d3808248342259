#pragma once

#include <QByteArray>

namespace corvidane {

// Compresses data as one zlib stream (header, deflate data, Adler-32 trailer)
// at level 9, window bits 15, memory level 7, default strategy: the form of
// every Flate-compressed PDF stream we write. Throws corvidane::Error when the
// compression library fails.
QByteArray DeflateText(const QByteArray& data);

} // namespace corvidane
