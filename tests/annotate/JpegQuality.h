#pragma once

#include <QProcess>
#include <QString>

namespace corvidane::test {

// The quality a JPEG file was written with, as ImageMagick's identify reads
// it from the file's quantisation tables; -1 when it cannot tell.
inline int jpegQuality(const QString& path) {
    QProcess identify;
    identify.start("identify", {"-format", "%Q", path});
    if (!identify.waitForFinished(30000) || identify.exitCode() != 0)
        return -1;
    return identify.readAllStandardOutput().trimmed().toInt();
}

} // namespace corvidane::test
