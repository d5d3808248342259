#pragma once

#include <QDialog>

namespace corvidane {

class ProjectWindow;

// The watermark dialog. Lives for the whole run.
class TFWaterMark : public QDialog {
    Q_OBJECT
public:
    // The dialog reads and stores its remembered values in the window's
    // settings.
    TFWaterMark(ProjectWindow& window, QWidget* parent);

private:
    ProjectWindow& window_;
};

} // namespace corvidane
