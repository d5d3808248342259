#pragma once

#include <QByteArray>
#include <QString>

namespace corvidane::test {

// Runs the project-file reader over `bytes` the ways the program does: the
// count and single-record reads in memory and on a file, and a full restore
// into a work folder under `scratch` (an existing empty folder, used as the
// ProgramFolder for the call). Damage is expected to end in corvidane::Error;
// anything else that goes wrong is returned as a description (empty when all
// held). Shared by the fuzz target and the replay test.
QString exerciseProjectReader(const QByteArray& bytes, const QString& scratch);

} // namespace corvidane::test
