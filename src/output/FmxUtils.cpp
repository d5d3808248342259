/*
 * Copies one file to a path, or into a folder, by giving its open descriptor to copyFileBytes
 * inside writeFileAtomicallyFd.
 */
#include "output/FmxUtils.h"

#include "output/StreamCopy.h"
#include "platform/Error.h"
#include "platform/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <limits>

namespace corvidane {

void CopyFileTo(const QString& source, const QString& destination) {
    // Made absolute before the folder test, so a destination naming a folder becomes that folder
    // plus the source's file name.
    QString target = QFileInfo(destination).absoluteFilePath();
    if (QFileInfo(target).isDir())
        target = QDir(target).filePath(QFileInfo(source).fileName());

    // Copied by the kernel without passing through memory, so of any size.
    InputFile in(source, std::numeric_limits<qint64>::max());
    const int fd = static_cast<QFileDevice&>(in.device()).handle();
    writeFileAtomicallyFd(target, [&](int out) {
        // Copies in.size() bytes from offset 0; a smaller count means the source shrank after it
        // was opened.
        if (copyFileBytes(fd, 0, out, in.size(), source, target) != in.size())
            throw Error("Cannot read file " + source + ". It was cut short while it was copied.");
    });
}

} // namespace corvidane
