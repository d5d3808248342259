/*
 * Shows a dialog whose combo boxes mirror the device's source, mode, bit depth, resolution and
 * scan area, and writes each choice the user makes to the device at once. Every box is filled from
 * what the device reports, and change refills them all when the device says a setting moved others
 * or was rounded. The dialog itself only emits scanClicked and cancelClicked: its owner runs the
 * scan, brackets it with setBusy, and closes the dialog, since closeEvent and reject never close
 * it.
 */
#include "scan/bridge/SourceDialog.h"

#include "scan/ScanSettings.h"
#include "scan/bridge/SaneDevice.h"
#include "scan/bridge/SaneSetup.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QVBoxLayout>
#include <sane/saneopts.h>

#include <cmath>

namespace corvidane::sane {
namespace {

// Offered only when the device gives its resolution as a range, and then only the values that fall
// inside that range.
constexpr double kCommonResolutions[] = {50, 75, 100, 150, 200, 240, 300, 400, 600, 1200};

QComboBox* makeBox(QWidget* parent, const char* name) {
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    box->setMinimumWidth(220);
    return box;
}

// Selects the item whose data equals `value`, adding it when missing.
void selectData(QComboBox* box, const QVariant& value, const QString& text) {
    int i = box->findData(value);
    if (i < 0) {
        box->addItem(text, value);
        i = box->count() - 1;
    }
    box->setCurrentIndex(i);
}

// 'g' with six significant digits drops trailing zeros, so 300 shows as "300 dpi" and 150.5 as
// "150.5 dpi".
QString dpiText(double dpi) {
    return QString::number(dpi, 'g', 6) + " dpi";
}

} // namespace

SourceDialog::SourceDialog(Device& device, const QString& title, QWidget* parent)
    : QDialog(parent), device_(device) {
    setObjectName("SaneSourceDialog");
    setWindowTitle(title);
    // The dialog survives being closed, so the owner's pointer and the device reference stay valid
    // after it is hidden.
    setAttribute(Qt::WA_DeleteOnClose, false);

    SourceBox = makeBox(this, "SourceBox");
    ModeBox = makeBox(this, "ModeBox");
    DepthBox = makeBox(this, "DepthBox");
    ResolutionBox = makeBox(this, "ResolutionBox");
    AreaBox = makeBox(this, "AreaBox");
    SizeLabel = new QLabel(this);
    SizeLabel->setObjectName("SizeLabel");
    StatusLabel = new QLabel(this);
    StatusLabel->setObjectName("StatusLabel");
    StatusLabel->setWordWrap(true);

    auto* form = new QFormLayout;
    form->addRow("&Source:", SourceBox);
    form->addRow("&Mode:", ModeBox);
    form->addRow("Bit &depth:", DepthBox);
    form->addRow("&Resolution:", ResolutionBox);
    form->addRow("Scan &area:", AreaBox);
    form->addRow("Page size:", SizeLabel);

    auto* buttons = new QDialogButtonBox(this);
    ScanButton = buttons->addButton("Scan", QDialogButtonBox::AcceptRole);
    ScanButton->setObjectName("ScanButton");
    ScanButton->setDefault(true);
    CancelButton = buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
    CancelButton->setObjectName("CancelButton");
    connect(ScanButton, &QPushButton::clicked, this, [this] {
        if (!busy_)
            emit scanClicked();
    });
    connect(CancelButton, &QPushButton::clicked, this, &SourceDialog::cancelClicked);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(StatusLabel);
    layout->addWidget(buttons);

    // activated fires only for choices the user makes, so the fill methods' own setCurrentIndex
    // calls never write back to the device.
    connect(SourceBox, &QComboBox::activated, this, [this](int i) {
        change([this, i] {
            return device_.setString(SANE_NAME_SCAN_SOURCE, SourceBox->itemData(i).toString());
        });
    });
    connect(ModeBox, &QComboBox::activated, this, [this](int i) {
        change([this, i] {
            return device_.setString(SANE_NAME_SCAN_MODE, ModeBox->itemData(i).toString());
        });
    });
    connect(DepthBox, &QComboBox::activated, this, [this](int i) {
        change([this, i] {
            return device_.setNumber(SANE_NAME_BIT_DEPTH, DepthBox->itemData(i).toDouble());
        });
    });
    connect(ResolutionBox, &QComboBox::activated, this, [this](int i) {
        change([this, i] {
            return device_.setNumber(SANE_NAME_SCAN_RESOLUTION,
                                     ResolutionBox->itemData(i).toDouble());
        });
    });
    // A paper size sets several options through applyPaper, which reports no info flags, so the
    // lambda asks for a full reload.
    connect(AreaBox, &QComboBox::activated, this, [this](int i) {
        const ScanArea* paper = findScanArea(AreaBox->itemData(i).toString());
        if (!paper)
            return; // "Custom": the area the device holds now
        change([this, paper] {
            applyPaper(device_, *paper);
            return int{SANE_INFO_RELOAD_OPTIONS};
        });
    });
    reload();
}

// Runs one device write and brings the dialog back in line with the device. A failed write shows
// its message and still reloads, because info keeps its starting value of
// SANE_INFO_RELOAD_OPTIONS, so the boxes return to what the device really holds.
void SourceDialog::change(const std::function<int()>& set) {
    StatusLabel->clear();
    int info = SANE_INFO_RELOAD_OPTIONS;
    try {
        info = set();
    } catch (const SaneError& e) {
        showProblem(e.text());
    }
    if (info & (SANE_INFO_RELOAD_OPTIONS | SANE_INFO_INEXACT))
        reload(); // the device changed more than the one setting, or rounded it
    else
        updateSize();
}

// updateSize comes last because the pixel size depends on all the settings filled before it.
void SourceDialog::reload() {
    fillSource();
    fillMode();
    fillDepth();
    fillResolution();
    fillArea();
    updateSize();
}

void SourceDialog::fillSource() {
    const QSignalBlocker block(SourceBox);
    SourceBox->clear();
    const QStringList choices = device_.stringChoices(SANE_NAME_SCAN_SOURCE);
    for (const QString& c : choices)
        SourceBox->addItem(c, c);
    // A device listing no sources gets a single Flatbed item; the device's current source, when it
    // has one, is then added and selected by selectData.
    if (choices.isEmpty())
        SourceBox->addItem("Flatbed");
    if (auto current = device_.string(SANE_NAME_SCAN_SOURCE))
        selectData(SourceBox, *current, *current);
    SourceBox->setEnabled(!busy_ && device_.settable(SANE_NAME_SCAN_SOURCE));
}

void SourceDialog::fillMode() {
    const QSignalBlocker block(ModeBox);
    ModeBox->clear();
    for (const QString& c : device_.stringChoices(SANE_NAME_SCAN_MODE))
        ModeBox->addItem(c, c);
    if (auto current = device_.string(SANE_NAME_SCAN_MODE))
        selectData(ModeBox, *current, *current);
    ModeBox->setEnabled(!busy_ && device_.settable(SANE_NAME_SCAN_MODE));
}

void SourceDialog::fillDepth() {
    const QSignalBlocker block(DepthBox);
    DepthBox->clear();
    const Device::NumberChoices c = device_.numberChoices(SANE_NAME_BIT_DEPTH);
    for (double v : c.values)
        DepthBox->addItem(v == 1 ? QString("1 bit (line art)") : QString("%1 bits").arg(v), v);
    // A current depth missing from the list is added with a plain bits label, so the box shows
    // what the device holds.
    if (auto current = device_.number(SANE_NAME_BIT_DEPTH))
        selectData(DepthBox, *current, QString("%1 bits").arg(*current));
    DepthBox->setEnabled(!busy_ && device_.settable(SANE_NAME_BIT_DEPTH));
    // The whole row goes when the device has no bit depth, label included.
    if (auto* form = findChild<QFormLayout*>())
        form->setRowVisible(DepthBox, device_.has(SANE_NAME_BIT_DEPTH));
}

void SourceDialog::fillResolution() {
    const QSignalBlocker block(ResolutionBox);
    ResolutionBox->clear();
    const Device::NumberChoices c = device_.numberChoices(SANE_NAME_SCAN_RESOLUTION);
    std::vector<double> values = c.values;
    // For a range, the common values inside it follow any listed values; a range holding none of
    // them, such as 30 to 45, offers just its ends, 30 dpi and 45 dpi.
    if (c.isRange) {
        for (double v : kCommonResolutions)
            if (v >= c.min && v <= c.max)
                values.push_back(v);
        if (values.empty())
            values = {c.min, c.max};
    }
    for (double v : values)
        ResolutionBox->addItem(dpiText(v), v);
    if (auto current = device_.number(SANE_NAME_SCAN_RESOLUTION))
        selectData(ResolutionBox, *current, dpiText(*current));
    ResolutionBox->setEnabled(!busy_ && device_.settable(SANE_NAME_SCAN_RESOLUTION));
}

void SourceDialog::fillArea() {
    const QSignalBlocker block(AreaBox);
    AreaBox->clear();
    // Every entry of kScanAreas is listed in order, and the papers the device cannot hold are
    // greyed out rather than left out.
    for (const ScanArea& p : kScanAreas) {
        AreaBox->addItem(QString::fromLatin1(p.caption), QString::fromLatin1(p.key));
        if (!paperFits(device_, p)) {
            // Shown but not offered: the device's area is smaller than the paper.
            auto* model = qobject_cast<QStandardItemModel*>(AreaBox->model());
            // When the box's model is not a QStandardItemModel the entry cannot be greyed out and
            // stays selectable.
            if (model)
                model->item(AreaBox->count() - 1)->setEnabled(false);
        }
    }
    const ScanArea* current = currentPaper(device_);
    if (current)
        AreaBox->setCurrentIndex(AreaBox->findData(QString::fromLatin1(current->key)));
    else
        selectData(AreaBox, QString("custom"), "Custom area");
    // The area can be chosen only when the device reports usable limits.
    AreaBox->setEnabled(!busy_ && areaLimits(device_).known());
}

void SourceDialog::updateSize() {
    SANE_Parameters p{};
    // A line count of zero or less means the height is not known in advance and shows as ?, for
    // example "2480 x ? pixels".
    if (device_.parameters(p) == SANE_STATUS_GOOD && p.pixels_per_line > 0) {
        const QString height = p.lines > 0 ? QString::number(p.lines) : QString("?");
        SizeLabel->setText(QString("%1 x %2 pixels").arg(p.pixels_per_line).arg(height));
    } else {
        SizeLabel->setText("unknown");
    }
}

// Focus is remembered only on the change into busy, so repeated busy calls that only update the
// status keep the first widget. Leaving busy enables every box blindly, and reload then disables
// the ones the device does not let one set. The status text is always shown in the normal colour,
// clearing any earlier problem styling.
void SourceDialog::setBusy(bool busy, const QString& status) {
    if (busy && !busy_)
        focusBeforeBusy_ = focusWidget();
    busy_ = busy;
    for (QWidget* w : {static_cast<QWidget*>(SourceBox), static_cast<QWidget*>(ModeBox),
                       static_cast<QWidget*>(DepthBox), static_cast<QWidget*>(ResolutionBox),
                       static_cast<QWidget*>(AreaBox), static_cast<QWidget*>(ScanButton)})
        w->setEnabled(!busy);
    if (!busy) {
        reload(); // settable states come from the device again
        restoreFocus();
    }
    StatusLabel->setStyleSheet({});
    StatusLabel->setText(status);
}

void SourceDialog::restoreFocus() {
    // Without this the focus stays on Cancel, where Enter would close the
    // dialog instead of scanning the next pages.
    QWidget* target = focusBeforeBusy_;
    focusBeforeBusy_ = nullptr;
    if (!target || !target->isEnabled() || !target->isVisible())
        target = ScanButton;
    target->setFocus(Qt::OtherFocusReason);
}

void SourceDialog::showProblem(const QString& text) {
    StatusLabel->setStyleSheet("QLabel { color: darkred; }");
    StatusLabel->setText(text);
}

void SourceDialog::closeEvent(QCloseEvent* event) {
    // The Source Manager closes the dialog when the application disables the
    // source; the user's close is a request for that.
    event->ignore();
    emit cancelClicked();
}

// Escape and other rejecting paths only ask to cancel; the dialog stays open until its owner
// closes it.
void SourceDialog::reject() {
    emit cancelClicked();
}

} // namespace corvidane::sane
