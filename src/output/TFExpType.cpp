#include "output/TFExpType.h"

#include "widgets/TitleBar.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvidane {

TFExpType::TFExpType(QWidget* parent) : QDialog(parent) {
    setObjectName("FExpType");
    setWindowTitle("Export Type");
    setProperty("helpContext", 37);
    setModal(true);

    auto* layout = new QVBoxLayout(this);
    choice_ = new QButtonGroup(this);
    choice_->setExclusive(true); // a click on the ticked box leaves it ticked
    auto addBox = [&](const QString& name, const QString& caption) {
        auto* box = new QCheckBox(caption, this);
        box->setObjectName(name);
        choice_->addButton(box);
        layout->addWidget(box);
        return box;
    };
    JPEG = addBox("JPEG", " JPEG");
    BMP = addBox("BMP", " BMP");
    TIFF = addBox("TIFF", " TIFF");
    JPEG->setChecked(true);

    auto* buttons = new QHBoxLayout;
    dxButton1 = new QPushButton("   OK", this);
    dxButton1->setObjectName("dxButton1");
    dxButton1->setDefault(true);
    dxButton2 = new QPushButton("  Cancel", this);
    dxButton2->setObjectName("dxButton2");
    dxButton2->setProperty("helpContext", 12);
    buttons->addWidget(dxButton1);
    buttons->addWidget(dxButton2);
    layout->addLayout(buttons);
    // Escape rejects the dialog, as the Cancel button does.
    connect(dxButton1, &QPushButton::clicked, this, &QDialog::accept);
    connect(dxButton2, &QPushButton::clicked, this, &QDialog::reject);

    // A dialog border: the size follows the contents and cannot be changed.
    // The contents are narrower than the title bar needs, so the dialog is
    // made wide enough for the whole title beside the window's buttons.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addStrut(titleBarWidth(windowTitle(), font()));
}

int TFExpType::titleBarWidth(const QString& title, const QFont& dialogFont) {
    return corvidane::titleBarWidth(title, dialogFont);
}

ExportKind TFExpType::chosenKind() const {
    if (JPEG->isChecked())
        return ExportKind::Jpg;
    if (TIFF->isChecked())
        return ExportKind::Tif;
    return ExportKind::Bmp;
}

} // namespace corvidane
