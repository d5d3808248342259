#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace corvidane {

// The folder everything of the program lives in: CORVIDANE_HOME when set,
// else for an installed program the per-user folder (InstallLayout.h, made
// on first use), else the folder of the program file; without a trailing
// separator.
QString programFolder();
// corvidane-cli's --home; an empty text returns to the rule above.
void setProgramFolderOverride(const QString& folder);

// ProgramFolder/Temp: the project's page files.
QString workFolder();
// Cleans up after a project replacement that was killed (recoverWorkFolder),
// then creates WorkFolder when it is missing; false when that fails.
bool ensureWorkFolder();

// WorkFolder/Page<n>.jpg, n in decimal without leading zeros.
QString pageFile(int n);

// The page number a file name (without folder) gives: "Page", decimal digits
// and ".jpg", letter case ignored and leading zeros allowed. Nothing for any
// other name and for a number too large for an int. The one reader of page
// names: the strip's order, the selected page's number and the clean-up of
// pages above a restored project all go by it.
std::optional<int> pageNumberFromName(QStringView fileName);

// The number a new page gets: one above `atLeastAfter` and above every page
// number already taken in WorkFolder (folders and links named like pages
// count; a number too large for a page takes the last one). A new page never
// replaces a file. Throws corvidane::Error when no number is left.
int nextFreePageNumber(int atLeastAfter = 0);
// The same over the names (or paths) given instead of the folder's entries.
int nextFreePageNumber(int atLeastAfter, const QStringList& takenNames);

// The page number of a page file (pageNumberFromName of its file name).
// Throws corvidane::Error for a name that gives none.
int pageNumberOf(const QString& path);

// True for the names the strip shows: "*.jpg" in any letter case.
bool isProjectFileName(const QString& fileName);

// The project's files in `folder` in page order: Page1.jpg, Page2.jpg, ...
// Page10.jpg by number, then any other ".jpg" files by name. The folder's own
// listing order is arbitrary on Linux and would scramble the pages on screen.
QStringList listProjectFiles(const QString& folder);

// Number of the project's pages: the count of listProjectFiles(workFolder()).
int pageCount();

// The first n from 1 whose page (the n-th file of listProjectFiles(folder))
// is not named Page<n>.jpg: a page deleted from outside, a file put in the
// folder by hand. Page numbers name the n-th page in page order everywhere,
// and the commands that renumber or write every page need that name.
// Nothing when the numbering is whole.
std::optional<int> firstNumberingGap(const QString& folder);

// What the user reads about such a gap in `folder`, without the way to
// close it: "The page numbers have a gap: page 3 is <name> ..." .
QString numberingGapText(const QString& folder, int gap);

// Throws corvidane::Error with numberingGapText and then `remedy` when the
// work folder's numbering has a gap.
void requireWholeNumbering(const QString& remedy);

// How messages name the page file at `path`: "Page 2" for Page2.jpg, else
// its file name.
QString shownPageName(const QString& path);

// The path of the project's n-th page in page order (the strip's n-th
// thumbnail). Throws corvidane::Error "There is no page n: the project has m
// pages" when there is none.
QString nthPageFile(int n);

// Deletes every file in WorkFolder whose name matches `mask` (hidden files
// included, letter case ignored); files that cannot be deleted are skipped.
void deleteMatchingFiles(const QString& mask);

} // namespace corvidane
