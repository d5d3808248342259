#pragma once

#include <QByteArray>
#include <QString>

namespace corvidane::test {

// Runs IniFile over `bytes` as the settings file: read in memory and from a
// file under `scratch` (an existing folder), written back, and changed.
// Expected: the text written back reads back as the same text; loading the
// file gives what parsing the bytes gives; a value set is the value read,
// and every other value stays as it was; integers read without harm.
// Returns the first broken expectation, empty when all held. Shared by the
// fuzz target and the replay test.
QString exerciseIniFile(const QByteArray& bytes, const QString& scratch);

} // namespace corvidane::test
