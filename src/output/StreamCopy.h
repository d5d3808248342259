#pragma once

#include "platform/JpegImage.h"

#include <QString>

namespace corvidane {

// Copies `length` bytes of the file open as `inFd`, from `inOffset`, to `outFd`
// at its current position, in the kernel where it can (copy_file_range) and
// through one 1 MB buffer where it cannot. Neither side's size matters: the
// memory used is the same for any length. Returns the bytes copied, fewer than
// `length` only when the source ended early. A failing read or write throws
// corvidane::Error naming `from` or `to` with the system's reason.
qint64 copyFileBytes(int inFd, qint64 inOffset, int outFd, qint64 length, const QString& from,
                     const QString& to);

// Writes all of `size` bytes at `data` to `fd`; throws "Unable to write to
// <to>. <reason>" when that fails.
void writeAllTo(int fd, const char* data, qint64 size, const QString& to);

// Checks the JPEG header of `length` bytes at `offset` of `fd` without
// reading them all: the markers up to the first scan are read from the first
// block, and the whole record only when they stand further in. Throws
// corvidane::Error as readJpegHeader does, naming `source`.
JpegHeader checkJpegHeaderAt(int fd, qint64 offset, qint64 length, const QString& source);

} // namespace corvidane
