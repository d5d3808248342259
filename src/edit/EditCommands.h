#pragma once

#include <QString>

namespace corvidane {

class ProjectWindow;

// Attaches the commands below to their rows of the Edit menu (and so to
// their twins in the strip's pop-up menu) and to the strip's drag-reorder.
// A second call for the same window connects nothing more.
void installEditCommands(ProjectWindow& window);

// Each works on the page selected in the strip and does nothing when the strip
// is empty or no page is selected. While a scan or a PDF works on the pages
// they refuse with a message.

// Turns every selected page by `angle` degrees (positive counter-clockwise)
// on the window's page job (PageJob): the command returns at once and the
// project stays busy until the last page is written.
void RotateIt(ProjectWindow& window, int angle);
// Mirrors every selected page left to right, the same way.
void Mirror1Click(ProjectWindow& window);
// Deletes the selected page after asking, and renumbers the pages above it.
void DeleteBMPClick(ProjectWindow& window);
// Asks for the selected page, then waits (PagePick) until the user selects
// the second page in the strip, asks again and exchanges the two. The
// command returns to the event loop while it waits; the wait ends with
// nothing done when the strip is refreshed or emptied, when no page is
// selected any more, when another command takes the project, on Escape or
// Cancel, or when the window closes. While one swap or move waits, another
// does not start.
void Swap1Click(ProjectWindow& window);
// The same for moving the selected page to the place of the second.
void Move1Click(ProjectWindow& window);
// Edit > Interleave Pages (Manual Duplex): with 2n pages, the fronts 1..n
// then the backs as a turned stack gives them (last back first), puts them
// in the order front 1, back 1, front 2, ... An odd count is refused with a
// message and nothing changes. Refused while the project is busy.
void InterleavePages1Click(ProjectWindow& window);
// Edit > Reverse Page Order: the last page becomes the first.
void ReversePages1Click(ProjectWindow& window);
// Moves the page file `file` to the place of `target` without asking (a
// thumbnail dragged to another place in the strip).
void movePageByDrag(ProjectWindow& window, const QString& file, const QString& target);

} // namespace corvidane
