#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

class QIODevice;

namespace corvidane {

// Writes a file whole or not at all: the bytes go to a temporary file in the
// target's folder, which is renamed over the target only when every write
// succeeded. A failure throws corvidane::Error and leaves the target as it was.
void writeFileAtomically(const QString& path, const QByteArray& bytes);

// The same for output produced piece by piece: `produce` writes to the device;
// any exception it throws discards the temporary file.
void writeFileAtomically(const QString& path, const std::function<void(QIODevice&)>& produce);

// Reads a whole file; throws corvidane::Error with the system's reason.
QByteArray readWholeFile(const QString& path);

} // namespace corvidane
