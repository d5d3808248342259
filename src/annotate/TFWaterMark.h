#pragma once

#include <QDialog>

namespace corvidane {

// The watermark dialog. Lives for the whole run.
class TFWaterMark : public QDialog {
    Q_OBJECT
public:
    explicit TFWaterMark(QWidget* parent = nullptr);
};

} // namespace corvidane
