#include "platform/SafeFile.h"

#include "platform/Error.h"

#include <QFile>
#include <QSaveFile>

#include <limits>

namespace corvidane {

void writeFileAtomically(const QString& path, const std::function<void(QIODevice&)>& produce) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw Error("Cannot create file " + path + ". " + file.errorString());
    try {
        produce(file);
    } catch (...) {
        file.cancelWriting();
        throw;
    }
    if (file.error() != QFileDevice::NoError) {
        const QString reason = file.errorString();
        file.cancelWriting();
        throw Error("Unable to write to " + path + ". " + reason);
    }
    if (!file.commit())
        throw Error("Unable to write to " + path + ". " + file.errorString());
}

void writeFileAtomically(const QString& path, const QByteArray& bytes) {
    writeFileAtomically(path, [&](QIODevice& device) {
        if (device.write(bytes) != bytes.size())
            throw Error("Unable to write to " + path + ". " + device.errorString());
    });
}

QByteArray readWholeFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error("Cannot open file " + path + ". " + file.errorString());
    const qint64 size = file.size();
    if (size > std::numeric_limits<qsizetype>::max() / 2)
        throw Error("Cannot read file " + path + ". It is too large.");
    // Exactly the file's size: callers such as the PDF writer keep every
    // page's bytes for a while, so no slack is allocated.
    QByteArray data(static_cast<qsizetype>(size), Qt::Uninitialized);
    qint64 done = 0;
    while (done < size) {
        const qint64 got = file.read(data.data() + done, size - done);
        if (got < 0)
            throw Error("Cannot read file " + path + ". " + file.errorString());
        if (got == 0)
            break; // the file shrank while it was read; callers judge what is left
        done += got;
    }
    data.truncate(static_cast<qsizetype>(done));
    return data;
}

} // namespace corvidane
