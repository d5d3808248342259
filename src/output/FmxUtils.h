#pragma once

#include <QString>

class QIODevice;

namespace corvidane {

inline constexpr qint64 kCopyBlockSize = 8192;

// Copies the file `source` to `destination`, as large pieces copied by the
// kernel (copyFileBytes), its size as it was when opened. When
// `destination` names an existing folder, the copy goes into it under the
// source's file name. The copy is written under a temporary name and renamed
// over the destination when complete, so a failure never leaves a partial
// file. Errors: "Cannot open file " + source, "Cannot create file " + the
// expanded destination. File times and permissions are not copied.
void CopyFileTo(const QString& source, const QString& destination);

// A block loop for devices without a descriptor: reads up to 8192 bytes at a time until a read
// returns fewer, writing what each read gave. Returns the bytes copied;
// throws corvidane::Error naming `from` or `to` on a failed read or write.
qint64 copyInBlocks(QIODevice& in, QIODevice& out, const QString& from, const QString& to);

} // namespace corvidane
