#pragma once

namespace corvidane {

class ProjectWindow;
class TFExpType;

// Connects File > "Export Project..." (SavePagesasJPEGs1) and the strip's
// pop-up "Export..." (Save1, also reached by Edit > "Export Selected
// Page...") to the export commands, which ask through `FExpType`. A second
// call for the same window connects nothing more.
void installExportCommands(ProjectWindow& window, TFExpType& FExpType);

// Export every page of the project.
void SavePagesasJPEGs1Click(ProjectWindow& window, TFExpType& FExpType);
// Export the selected page.
void Save1Click(ProjectWindow& window, TFExpType& FExpType);

} // namespace corvidane
