#pragma once

#include "support/TestHome.h"

#include <QStringList>

namespace corvidane::test {

// Runs corvidane-cli on the ProgramFolder `home`; its exit status, stderr in
// `err` when given.
inline int cli(const QString& home, const QStringList& args, QString* err = nullptr) {
    QString out;
    return runProgram(CORVIDANE_CLI_PATH, QStringList{"--home", home} + args, &out, err);
}

} // namespace corvidane::test
