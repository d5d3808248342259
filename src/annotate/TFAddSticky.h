#pragma once

#include <QDialog>

namespace corvidane {

// The sticky-note dialog. Lives for the whole run.
class TFAddSticky : public QDialog {
    Q_OBJECT
public:
    explicit TFAddSticky(QWidget* parent = nullptr);
};

} // namespace corvidane
