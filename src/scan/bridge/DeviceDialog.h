#pragma once

// The Source Manager's source-selection dialog: the SANE devices found, the
// default one selected, "Select" and "Cancel".

#include "scan/bridge/SaneDevice.h"

#include <QDialog>

#include <vector>

class QListWidget;
class QPushButton;

namespace corvidane::sane {

class DeviceDialog : public QDialog {
    Q_OBJECT
public:
    DeviceDialog(const std::vector<DeviceInfo>& devices, const QString& current,
                 QWidget* parent = nullptr);
    // The chosen device's name once accepted.
    QString chosen() const;

private:
    QListWidget* DeviceList = nullptr;
    QPushButton* SelectButton = nullptr;
};

} // namespace corvidane::sane
