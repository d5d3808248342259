#pragma once

#include <QString>
#include <QStringList>

namespace corvidane::test {

// The files a fuzz target's replay test runs: its seeds and the crash
// reproducers kept after fixes, under tests/data/<target>/fuzz-seeds and
// tests/data/<target>/fuzz-crashes, sorted by path.
QStringList fuzzInputs(const QString& target);

} // namespace corvidane::test
