#pragma once

#include <QDialog>

namespace corvidane {

// The export-type dialog: JPEG, BMP or TIFF. Lives for the whole run.
class TFExpType : public QDialog {
    Q_OBJECT
public:
    explicit TFExpType(QWidget* parent = nullptr);
};

} // namespace corvidane
