#pragma once

#include <QByteArray>
#include <QString>

namespace corvidane::test {

// Plays `bytes` as what corvidane-sane-worker sends while a page is read,
// through the bridge's checks and its page assembly:
//   byte 0     the memfd's seals: bit 0 against shrinking, bit 1 against growing
//   bytes 1-2  the memfd's real size, bytes 3-4 the size the bridge asks for
//   then       messages as on the socket: the answer to Buffer (its memfd is
//              the one above), the answer to Parameters, then answers to
//              Read, each for at most the rest of the frame.
// The memfd holds the input's bytes over and over. A memfd smaller than
// asked or not sealed, and an answer that lies about a size or an offset,
// must be refused; a page must come out as a DIB of the frame's size that
// lies inside its block. Returns the first broken expectation, empty when
// all held. Shared by the fuzz target and the replay test.
QString exerciseWorkerAnswers(const QByteArray& bytes);

} // namespace corvidane::test
