#include "project/InstallLayout.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>

// The install rules pass the folders relative to the programs' folder, so
// that an installed tree works from whatever prefix it was installed into.
#ifndef CORVIDANE_BIN_TO_DATA
#define CORVIDANE_BIN_TO_DATA "../share/corvidane"
#endif
#ifndef CORVIDANE_BIN_TO_LIBRARY
#define CORVIDANE_BIN_TO_LIBRARY "../lib/corvidane"
#endif

namespace corvidane {

InstallLayout installLayoutOf(const QString& programDir) {
    if (programDir.isEmpty())
        return {};
    const QDir bin(programDir);
    const QString data = QDir::cleanPath(bin.filePath(CORVIDANE_BIN_TO_DATA));
    // A build folder has no data folder at that place; only an install makes
    // it, so it tells an installed program from one run where it was built.
    if (!QFileInfo(data).isDir())
        return {};
    return {data, QDir::cleanPath(bin.filePath(CORVIDANE_BIN_TO_LIBRARY))};
}

InstallLayout installLayout() {
    if (!QCoreApplication::instance())
        return {};
    return installLayoutOf(QCoreApplication::applicationDirPath());
}

QString perUserFolder() {
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + "/.local/share";
    return QDir::cleanPath(base + "/corvidane");
}

bool ensurePerUserFolder(const QString& folder) {
    const QFileInfo info(folder);
    if (info.isDir())
        return true;
    if (info.exists() || info.isSymLink())
        return false; // a file or a dangling link stands at its name
    const QString parent = info.absolutePath();
    if (!QDir().mkpath(parent))
        return false;
    const QByteArray path = QFile::encodeName(info.absoluteFilePath());
    // Another instance starting at the same time may have made it meanwhile.
    return ::mkdir(path.constData(), 0700) == 0 || (errno == EEXIST && QFileInfo(folder).isDir());
}

} // namespace corvidane
