#pragma once

#include <QDialog>

namespace corvidane {

class ProjectWindow;

// The sticky-note dialog. Lives for the whole run.
class TFAddSticky : public QDialog {
    Q_OBJECT
public:
    // The dialog reads and stores its remembered values in the window's
    // settings.
    TFAddSticky(ProjectWindow& window, QWidget* parent);

private:
    ProjectWindow& window_;
};

} // namespace corvidane
