#pragma once

#include <QString>

namespace corvidane {

class ProjectWindow;

// Closes gaps in the numbering of `folder`: the n-th file in page order
// (listProjectFiles) becomes Page<n>.jpg, by renames only, as one step a kill
// cannot leave half done (PageOrderJournal). Returns how many files were
// renamed.
int renumberPages(const QString& folder);

// For the window's commands that go by page names (Create, Print, Save
// Project, Export, Interleave, Reverse, Delete, Swap, Move): true when the
// numbering is whole, or when the user, asked "Renumber pages?" about the gap,
// let it be closed. Otherwise the status line says why nothing was done and
// the command stops.
bool offerRenumber(ProjectWindow& window);

} // namespace corvidane
