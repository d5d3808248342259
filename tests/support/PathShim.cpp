/*
 * Makes a temporary folder and, through a ScopedEnv, sets PATH to that folder alone or ahead of
 * the inherited value; add writes executable shell scripts into it.
 */
#include "support/PathShim.h"

#include "support/TestHome.h"

#include <QDir>
#include <QFile>

namespace corvidane::test {

// dir_ is declared before path_, so the folder exists when its path is put into PATH.
PathShim::PathShim(Rest rest)
    : path_("PATH", rest == Rest::Kept ? dir_.path().toUtf8() + ":" + qgetenv("PATH")
                                       : dir_.path().toUtf8()) {}

void PathShim::add(const QString& name, const QString& body) {
    const QString path = file(name);
    writeBytes(path, ("#!/bin/sh\n" + body + "\n").toUtf8());
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QString PathShim::file(const QString& name) const {
    return QDir(dir_.path()).filePath(name);
}

} // namespace corvidane::test
