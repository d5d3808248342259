#pragma once

#include <functional>
#include <memory>

class QPrinter;
class QWidget;

namespace corvidane {

class ProjectWindow;

// How the print commands get their printer: the real one shows the system's
// print dialog; tests install one that hands over a printer set up in advance.
class PrintDialogSeam {
public:
    virtual ~PrintDialogSeam() = default;
    // Lets the user choose and set up `printer`; false when cancelled.
    virtual bool choosePrinter(QPrinter& printer, QWidget* parent) = 0;
    // Shows the preview `draw` paints into `printer`, modally.
    virtual void showPreview(QPrinter& printer, QWidget* parent,
                             const std::function<void(QPrinter&)>& draw) = 0;
};

// The seam in use (the real dialogs unless one was installed).
PrintDialogSeam& printDialogs();
// Installs `seam` for the lifetime of the returned object; the previous one
// comes back when it is destroyed.
std::shared_ptr<void> installPrintDialogs(std::unique_ptr<PrintDialogSeam> seam);

// File > "Print Project...": prints every page, in page order, as one job on
// the printer chosen in the print dialog.
void Print1Click(ProjectWindow& window);
// File > "Print Preview...": shows what Print1Click prints, drawn by the same code.
void PrintPreview1Click(ProjectWindow& window);

// Connects Print1 and PrintPreview1 to the commands (once per window).
void installPrintCommands(ProjectWindow& window);

} // namespace corvidane
