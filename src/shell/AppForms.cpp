/*
 * Creates and owns the forms that last for the whole run, and makes them reachable through
 * appForms(). The constructor registers the project and picture intake, builds the main window
 * from the command-line file, then creates the dialogs with the window as their parent. Only after
 * every form exists are the menu commands wired to them in installCommands. The destructor
 * destroys the window first and then clears the global pointer.
 */
#include "shell/AppForms.h"

#include "annotate/TFAddSticky.h"
#include "annotate/TFWaterMark.h"
#include "compose/TFConvert.h"
#include "create/CreateCommand.h"
#include "create/TFSaveandMail.h"
#include "create/TFScheme.h"
#include "edit/DropIntake.h"
#include "edit/EditCommands.h"
#include "edit/PreviewCommand.h"
#include "ocr/BackgroundReading.h"
#include "output/ExportCommands.h"
#include "output/PrintCommands.h"
#include "output/ProjectCommands.h"
#include "output/TFExpType.h"
#include "scan/ScanCommands.h"
#include "shell/TFCorvidane.h"

namespace corvidane {

namespace {
// The one AppForms that appForms() hands out; set by the constructor, cleared only by the
// destructor of that same object.
AppForms* current = nullptr;
}

AppForms* appForms() {
    return current;
}

AppForms::AppForms(const QString& commandLineFile) {
    // From here on appForms() returns this object, even while the form pointers below are still
    // null.
    current = this;
    // The kinds of file the command line may bring in, known before the
    // main window's start-up hands the argument over.
    registerProjectIntake();
    registerPictureIntake();
    main_ = std::make_unique<TFCorvidane>(commandLineFile);
    FCorvidane = main_.get();
    // The dialogs are owned by the main window and die with it.
    TFCorvidane& window = *FCorvidane;
    FScheme = new TFScheme(window, &window);
    FAddSticky = new TFAddSticky(window, &window);
    FSaveandMail = new TFSaveandMail(window, &window);
    FWaterMark = new TFWaterMark(window, &window);
    FExpType = new TFExpType(&window);
    // Runs last because each installer dereferences the form pointers set just above.
    installCommands();
}

void AppForms::installCommands() {
    installCreateCommand(*FCorvidane, *FSaveandMail);
    installBackgroundReading(*FCorvidane);
    installScanCommands(*FCorvidane);
    installProjectCommands(*FCorvidane);
    installExportCommands(*FCorvidane, *FExpType);
    installEditCommands(*FCorvidane);
    installPreviewCommand(*FCorvidane);
    installPrintCommands(*FCorvidane);
    installConvertCommand(*FCorvidane);
    installDropIntake(*FCorvidane, {isProjectFileArgument, restoreProjectAtStartup});
    installAnnotateCommands(*FCorvidane, *FAddSticky, *FWaterMark);
    // FScheme is the context object, so the connection ends with that dialog; each use shows the
    // same dialog and brings it to the front.
    FCorvidane->onCommand(MenuCommand::AutosaveScheme, FScheme, [this] {
        FScheme->show();
        FScheme->raise();
    });
}

AppForms::~AppForms() {
    main_.reset();
    // Another AppForms may have taken over the global since; only clear it if it still points
    // here.
    if (current == this)
        current = nullptr;
}

} // namespace corvidane
