#pragma once

// What the install tests share: running outside tools with an environment of
// their own, and installing this build into a scratch prefix.

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace corvidane::test {

struct Outcome {
    int status = -1; // -1: did not start, crashed or timed out
    QString out, err;
};

// Runs `program` and waits up to `timeoutMs`; the environment defaults to the
// test's own.
Outcome run(const QString& program, const QStringList& args,
            const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
            int timeoutMs = 120000);

// The full path of an outside tool, empty when it is not installed.
QString tool(const QString& name);

// corvidane-cli's --help of this build.
QString cliHelp();

// The entries (first lines) of a section of the help ("commands", "options",
// "exit status", "environment", "files"), in order.
QStringList helpEntries(const QString& help, const QString& section);

// This build installed with `cmake --install` into a fresh scratch prefix.
class ScratchInstall {
public:
    ScratchInstall();
    bool ok() const { return status_ == 0; }
    QString log() const { return log_; }
    QString prefix() const { return dir_.path() + "/prefix"; }
    QString path(const QString& relative) const { return prefix() + "/" + relative; }
    // A folder of the scratch area for the test's own use (made on demand).
    QString scratch(const QString& name) const;

private:
    QTemporaryDir dir_;
    int status_ = -1;
    QString log_;
};

// An environment for running an installed program as a user whose home is
// `home`: no CORVIDANE_HOME, no XDG_DATA_HOME unless given, SANE's test
// device configured.
QProcessEnvironment userEnvironment(const QString& home, const QString& xdgDataHome = {});

} // namespace corvidane::test
