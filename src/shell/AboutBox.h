#pragma once

#include <QDialog>

namespace corvidane {

// The About box: product name, version and credits; created per use.
class AboutBox : public QDialog {
    Q_OBJECT
public:
    explicit AboutBox(QWidget* parent = nullptr);
};

inline constexpr const char* kVersionText = "Version 1.7.9";

} // namespace corvidane
