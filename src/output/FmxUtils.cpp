#include "output/FmxUtils.h"

#include "platform/Error.h"
#include "platform/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <limits>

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

    InputFile in(source, std::numeric_limits<qint64>::max()); // copied in blocks, so of any size
    writeFileAtomically(target,
                        [&](QIODevice& out) { copyInBlocks(in.device(), out, source, target); });
}

} // namespace corvidane
