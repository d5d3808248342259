#pragma once

#include <QString>

namespace corvidane {

class ProjectWindow;

// Connects File > "Open Project.." and File > "Save Project..." of the
// window; a second call for the same window connects nothing more.
void installProjectCommands(ProjectWindow& window);

// Lets a ".jct" file named on the command line restore its project at
// start-up. Call before the main window is created; calling again adds
// nothing.
void registerProjectIntake();

// The commands themselves.
void SaveProject1Click(ProjectWindow& window);
void OpenProject1Click(ProjectWindow& window);

// Whether a command-line argument names a project file: its extension, in
// any letter case, is ".jct".
bool isProjectFileArgument(const QString& file);
// The start-up restore: the status line shows the argument as given. Both
// restores ask before they replace pages the window shows.
void restoreProjectAtStartup(ProjectWindow& window, const QString& file);

} // namespace corvidane
