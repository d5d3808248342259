#pragma once

#include <QString>

namespace corvidane {

// Where the program may write a file for the user. A PDF, project file or
// exported page must never land among the project's own page files: it would
// replace a page or become one.

// `path` made absolute with every link, "." and ".." resolved as the system
// resolves them; a part that does not exist yet (the file to be made, a
// folder still missing) is taken as written.
QString resolvedPath(const QString& path);

// True when `path` is the work folder or lies inside it once links and ".."
// are resolved: the work folder itself, a folder in it, or a file whose
// folder is one of those.
bool isInsideWorkFolder(const QString& path);

// "<path> is inside the project's working folder; choose another place" for
// such a path, else empty (also for an empty path, which names no place).
QString workFolderOutputProblem(const QString& path);

// Throws corvidane::Error with workFolderOutputProblem's text for such a path.
void refuseOutputInWorkFolder(const QString& path);

} // namespace corvidane
