/*
 * Runs programs for the install tests and reads what they print. The command-line help is split
 * into the entries of its sections. Making a ScratchInstall installs the build under a throw-away
 * prefix, and keeps the install's status and messages. Child processes get an environment with
 * their own home and settings folders.
 */
#include "InstallTestSupport.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>

namespace corvidane::test {

Outcome run(const QString& program, const QStringList& args, const QProcessEnvironment& env,
            int timeoutMs) {
    Outcome result;
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    // On a failed start or a timeout only err is filled in, and it holds the reason.
    if (!p.waitForStarted(timeoutMs)) {
        result.err = p.errorString();
        return result;
    }
    // Closing standard input lets a program that reads it see the end at once, instead of waiting
    // out the timeout.
    p.closeWriteChannel();
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        result.err = "timed out";
        return result;
    }
    result.out = QString::fromUtf8(p.readAllStandardOutput());
    result.err = QString::fromUtf8(p.readAllStandardError());
    // A crashed program gets status -1, so it never matches a real exit code such as 0.
    result.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return result;
}

QString tool(const QString& name) {
    return QStandardPaths::findExecutable(name);
}

QString cliHelp() {
    return run(CORVIDANE_CLI_PATH, {"--help"}).out;
}

QStringList helpEntries(const QString& help, const QString& section) {
    QStringList entries;
    bool inside = false;
    for (const QString& line : help.split('\n')) {
        // A heading is an unindented line ending in a colon, such as "exit status:". Only the
        // heading of the wanted section turns collecting on.
        if (!line.isEmpty() && !line.startsWith(' ') && line.endsWith(':')) {
            inside = line.chopped(1) == section;
            continue;
        }
        // Entries are the lines indented exactly two spaces. Lines indented deeper continue a
        // description and are left out.
        if (inside && line.startsWith("  ") && !line.startsWith("   "))
            entries << line.trimmed();
    }
    return entries;
}

ScratchInstall::ScratchInstall() {
    const Outcome install =
        run(CORVIDANE_CMAKE_COMMAND, {"--install", CORVIDANE_BUILD_DIR, "--prefix", prefix()});
    status_ = install.status;
    log_ = install.out + install.err;
}

QString ScratchInstall::scratch(const QString& name) const {
    const QString folder = dir_.path() + "/" + name;
    QDir().mkpath(folder);
    return folder;
}

QProcessEnvironment userEnvironment(const QString& home, const QString& xdgDataHome) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("CORVIDANE_HOME");
    env.remove("XDG_DATA_HOME");
    env.insert("HOME", home);
    // A null xdgDataHome leaves XDG_DATA_HOME unset, while an empty one sets it to empty: these
    // are two different cases.
    if (!xdgDataHome.isNull())
        env.insert("XDG_DATA_HOME", xdgDataHome);
    env.insert("XDG_CONFIG_HOME", home + "/.config");
    env.insert("SANE_CONFIG_DIR", QString(CORVIDANE_TEST_DATA) + "/scan/sane");
    env.insert("LC_ALL", "C.UTF-8");
    return env;
}

} // namespace corvidane::test
