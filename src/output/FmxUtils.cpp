#include "output/FmxUtils.h"

#include "platform/Error.h"
#include "platform/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace corvidane {

qint64 copyInBlocks(QIODevice& in, QIODevice& out, const QString& from, const QString& to) {
    char block[kCopyBlockSize];
    qint64 total = 0;
    for (;;) {
        const qint64 got = in.read(block, kCopyBlockSize);
        if (got < 0)
            throw Error("Cannot read file " + from + ". " + in.errorString());
        if (got > 0 && out.write(block, got) != got)
            throw Error("Unable to write to " + to + ". " + out.errorString());
        total += got;
        if (got < kCopyBlockSize)
            return total;
    }
}

void CopyFileTo(const QString& source, const QString& destination) {
    QString target = QFileInfo(destination).absoluteFilePath();
    if (QFileInfo(target).isDir())
        target = QDir(target).filePath(QFileInfo(source).fileName());

    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        throw Error("Cannot open file " + source + ". " + in.errorString());
    writeFileAtomically(target, [&](QIODevice& out) { copyInBlocks(in, out, source, target); });
}

} // namespace corvidane
