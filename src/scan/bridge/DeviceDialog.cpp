/*
 * Builds a list of the SANE devices with Select and Cancel buttons. Each item keeps the device
 * name in its user data, so chosen() returns that name rather than the shown text. Select stays
 * enabled only while an item is current.
 */
#include "scan/bridge/DeviceDialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvidane::sane {

DeviceDialog::DeviceDialog(const std::vector<DeviceInfo>& devices, const QString& current,
                           QWidget* parent)
    : QDialog(parent) {
    setObjectName("SaneDeviceDialog");
    setWindowTitle("Select Source");
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(devices.empty() ? QString("No scanner was found.") : "Sources:", this);
    label->setObjectName("DeviceLabel");
    layout->addWidget(label);

    DeviceList = new QListWidget(this);
    DeviceList->setObjectName("DeviceList");
    DeviceList->setMinimumSize(360, 160);
    for (const DeviceInfo& d : devices) {
        // simplified() squeezes out the gaps an empty vendor or model leaves: an empty vendor,
        // model "frontend-tester" and name "test:0" give "frontend-tester (test:0)".
        const QString text = QString("%1 %2 (%3)").arg(d.vendor, d.model, d.name).simplified();
        auto* item = new QListWidgetItem(text, DeviceList);
        item->setData(Qt::UserRole, d.name);
        item->setToolTip(d.type);
        if (d.name == current)
            DeviceList->setCurrentItem(item);
    }
    // With no match for current, the first device is preselected; an empty list leaves nothing
    // current and Select disabled.
    if (!DeviceList->currentItem() && DeviceList->count() > 0)
        DeviceList->setCurrentRow(0);
    layout->addWidget(DeviceList);

    auto* buttons = new QDialogButtonBox(this);
    SelectButton = buttons->addButton("Select", QDialogButtonBox::AcceptRole);
    SelectButton->setObjectName("SelectButton");
    SelectButton->setEnabled(DeviceList->currentItem() != nullptr);
    auto* cancel = buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
    cancel->setObjectName("CancelButton");
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // A double-click accepts the dialog just as Select does.
    connect(DeviceList, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    connect(DeviceList, &QListWidget::currentItemChanged, this,
            [this](QListWidgetItem* item) { SelectButton->setEnabled(item != nullptr); });
}

QString DeviceDialog::chosen() const {
    const QListWidgetItem* item = DeviceList->currentItem();
    // An empty string when no item is current, as with an empty device list.
    return item ? item->data(Qt::UserRole).toString() : QString();
}

} // namespace corvidane::sane
