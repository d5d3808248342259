#pragma once

#include <QObject>

namespace corvidane {

class FolderWatch;
class ProjectWindow;

// Preview (pop-up "Preview...", Edit > "Preview Selected Page...", a double
// click on a thumbnail): opens the selected page in the desktop's program for
// JPEG files, then watches the work folder, so that a page the other program
// saves comes back into the strip. The watch refreshes the strip once, after
// the first write, and ends when the user comes back to the main window.
class PreviewCommand : public QObject {
    Q_OBJECT
public:
    explicit PreviewCommand(ProjectWindow& window);

    void Preview1Click();
    FolderWatch& watch() { return *watch_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ProjectWindow& window_;
    // The window as an object, kept apart: its events still come while it
    // is being destroyed, when it can no longer be asked.
    QObject* windowObject_;
    FolderWatch* watch_;
};

// Creates the window's Preview command and connects the pop-up item
// "Preview1" (the Edit item and the double click go through it). A second
// call returns the command already installed.
PreviewCommand* installPreviewCommand(ProjectWindow& window);

} // namespace corvidane
