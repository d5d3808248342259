#pragma once

#include <QByteArray>

namespace corvidane {

// How hard DeflateText packs. Smallest (level 9, memory level 7) is the form
// of every Flate-compressed PDF stream we write; Quick (level 3, memory level
// 8) is for the large content streams of recognised text, where level 9 costs
// ten times the time for a sixth fewer bytes.
enum class Packing { Smallest, Quick };

// Compresses data as one zlib stream (header, deflate data, Adler-32 trailer)
// with window bits 15 and the default strategy. Throws corvidane::Error when
// the compression library fails.
QByteArray DeflateText(const QByteArray& data, Packing packing = Packing::Smallest);

} // namespace corvidane
