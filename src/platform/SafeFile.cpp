#include "platform/SafeFile.h"

#include "platform/Error.h"

#include <QFile>
#include <QSaveFile>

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
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw Error("Cannot read file " + path + ". " + file.errorString());
    return bytes;
}

} // namespace corvidane
