#pragma once

#include <QObject>

namespace corvidane {

class FolderWatch;
class TFCorvidane;

// Preview (pop-up "Preview...", Edit > "Preview Selected Page...", a double
// click on a thumbnail): opens the selected page in the desktop's program for
// JPEG files, then watches the work folder, so that a page the other program
// saves comes back into the strip. The watch refreshes the strip once, after
// the first write, and ends when the user comes back to the main window.
class PreviewCommand : public QObject {
    Q_OBJECT
public:
    explicit PreviewCommand(TFCorvidane& window);

    void Preview1Click();
    FolderWatch& watch() { return *watch_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TFCorvidane& window_;
    FolderWatch* watch_;
};

// Creates the window's Preview command and connects the pop-up item
// "Preview1" (the Edit item and the double click go through it). A second
// call returns the command already installed.
PreviewCommand* installPreviewCommand(TFCorvidane& window);

} // namespace corvidane
