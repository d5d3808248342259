#pragma once

#include <QString>

#include <functional>

namespace corvidane {

// Writes the pages Page1.jpg ... Page<count>.jpg of the work folder as the
// project file `path`, their bytes unchanged. The file is built under a
// temporary name beside `path` and renamed over it only when complete, so a
// failure (a missing page, a full disk) leaves a former file at `path` as it
// was. A page that is missing or not a JPEG picture throws corvidane::Error,
// and so does a `path` in the project's working folder (OutputPlace.h).
// `progress`, when given, is called with each page's number before its bytes
// are copied (on the calling thread).
void saveProject(const QString& path, int count,
                 const std::function<void(int page)>& progress = {});

// Makes the project exactly the pages of a project file: record i becomes
// Page<i+1>.jpg, and no other page file stays (files that are not pages, such
// as a "photo.jpg" put there from outside, do). The project is replaced as a
// whole (WorkFolderSwap): every record is checked (whole, of a sane size, a
// JPEG picture) and written to disk before the work folder changes, so a
// damaged file, a full disk or a kill leaves the project as it was; the
// error then says so. A project file without records throws "<file> holds no
// pages" and changes nothing. Returns the number of pages restored, or -1
// when `path` is missing, empty or not a project file; nothing changes then
// either. A FIFO or device at `path` is refused without being read.
// `progress`, when given, is called with each record's page number before it
// is written.
int restoreProject(const QString& path, const std::function<void(int page)>& progress = {});

// What is said of a file opened as a project that is none (restoreProject
// returned -1): "<file> is not a Corvidane project file (...); the project
// was not changed."
QString notAProjectText(const QString& file);

} // namespace corvidane
