#pragma once

#include <QByteArray>
#include <QString>

namespace corvidane::test {

// Runs the JPEG reader over `bytes` with both checks (header and whole walk)
// and checks what any correct reader must hold: only corvidane::Error for
// damage, naming the data; the whole walk never accepts what the header check
// refuses, and both agree on the header facts; accepted data has a size, 1, 3
// or 4 components, starts with the start marker and holds the end marker.
// Returns the first broken expectation, empty when all held. Shared by the
// fuzz target and the replay test.
QString exerciseJpegReader(const QByteArray& bytes);

} // namespace corvidane::test
