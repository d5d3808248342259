#pragma once

#include <QString>

namespace corvidane {

// Writes the pages Page1.jpg ... Page<count>.jpg of the work folder as the
// project file `path`, their bytes unchanged. The file is built under a
// temporary name beside `path` and renamed over it only when complete, so a
// failure (a missing page, a full disk) leaves a former file at `path` as it
// was. A page that is missing or not a JPEG picture throws corvidane::Error.
void saveProject(const QString& path, int count);

// Restores a project file into the work folder: record i becomes
// Page<i+1>.jpg, and page files numbered above the restored count are
// removed, so the project is exactly the file's pages. Every record is checked
// (whole, of a sane size, a JPEG picture) before the first page is written: a
// damaged file throws corvidane::Error and changes nothing. Returns the number
// of pages restored, or -1 when `path` is missing, empty or not a project
// file; then nothing changes either.
int restoreProject(const QString& path);

// Deletes the page files Page<n>.jpg of the work folder with n > `count`.
void removePagesAbove(int count);

} // namespace corvidane
