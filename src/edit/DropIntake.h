#pragma once

#include "project/ProjectWindow.h"

#include <QObject>
#include <QStringList>

namespace corvidane {

// Brings picture files into the window's project as pages, in the order
// given: "Importing: <path>" on the status line while each is read, then one
// refresh of the strip. A project file among them (as `projectIntake`
// accepts) is opened as a project at its place in the order. Files of other
// kinds are passed over without a message. A picture that cannot be read
// does not stop the others: their errors are reported together at the end.
// Refused (with a message) while a scan or a PDF works on the project.
void importIntoWindow(ProjectWindow& window, const QStringList& files,
                      const CommandLineIntake& projectIntake = {});

// Lets a picture named on the command line become the next page at
// start-up. Call before the main window is created; calling again adds
// nothing.
void registerPictureIntake();

// Files dropped on the main window: accepts drags that carry local files and
// imports them (importIntoWindow) once the drop is over, so the program
// that dragged them is not held up by the import or its messages.
class DropIntake : public QObject {
    Q_OBJECT
public:
    DropIntake(ProjectWindow& window, CommandLineIntake projectIntake);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ProjectWindow& window_;
    // The window as an object, kept apart: its events still come while it
    // is being destroyed, when it can no longer be asked.
    QObject* windowObject_;
    CommandLineIntake projectIntake_;
};

// Makes the window accept dropped files; `projectIntake` opens dropped
// project files. A second call for the same window installs nothing more.
DropIntake* installDropIntake(ProjectWindow& window, CommandLineIntake projectIntake);

} // namespace corvidane
