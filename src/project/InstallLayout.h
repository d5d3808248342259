#pragma once

#include <QString>

namespace corvidane {

// Where the parts of an installed program live. `cmake --install` puts the
// programs in <prefix>/bin, the help and data files in
// <prefix>/share/corvidane and the Source Manager with its worker in the
// program's private library folder; a run from the build folder has them all
// beside the program instead.
struct InstallLayout {
    QString dataFolder;    // the help file and the program's data
    QString libraryFolder; // the Source Manager library and its worker process
};

// The layout of a program whose file lies in `programDir`: filled when the
// installed data folder is found where the install rules put it relative to
// the programs, empty fields for a program run from its build folder.
InstallLayout installLayoutOf(const QString& programDir);

// The layout of the running program (empty fields without an application
// object, or when it runs from its build folder).
InstallLayout installLayout();

// The per-user folder an installed program keeps its settings and project in:
// $XDG_DATA_HOME/corvidane, ~/.local/share/corvidane when XDG_DATA_HOME is
// unset or not an absolute path (as the XDG base directory rules say).
QString perUserFolder();

// Creates the per-user folder when it is missing: its parents as usual, the
// folder itself readable by its owner only. A folder that is there already
// keeps its mode. False when it cannot be made.
bool ensurePerUserFolder(const QString& folder);

} // namespace corvidane
