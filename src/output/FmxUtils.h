#pragma once

#include <QString>

namespace corvidane {

// Copies the file `source` to `destination`, as large pieces copied by the
// kernel (copyFileBytes), its size as it was when opened. When
// `destination` names an existing folder, the copy goes into it under the
// source's file name. The copy is written under a temporary name and renamed
// over the destination when complete, so a failure never leaves a partial
// file. Errors: "Cannot open file " + source, "Cannot create file " + the
// expanded destination. File times and permissions are not copied.
void CopyFileTo(const QString& source, const QString& destination);

} // namespace corvidane
