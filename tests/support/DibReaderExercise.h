#pragma once

#include <QByteArray>
#include <QString>

namespace corvidane::test {

// Puts `bytes` into a memory block as a source's native transfer delivers it
// and renders it with TWAIN_DibToPicture. A block that holds no complete
// uncompressed DIB of 1, 4, 8, 24 or 32 bits must end in corvidane::Error; a
// complete one must give an RGB32 picture of the header's size whose pixels
// match the block. The verdict is worked out independently of the reader.
// Returns the first broken expectation, empty when all held. Shared by the
// fuzz target and the replay test.
QString exerciseDibReader(const QByteArray& bytes);

} // namespace corvidane::test
