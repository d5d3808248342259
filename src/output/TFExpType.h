#pragma once

#include "output/PageExport.h"

#include <QDialog>

class QButtonGroup;
class QCheckBox;
class QFont;
class QPushButton;

namespace corvidane {

// The export-type dialog: JPEG, BMP or TIFF. The three boxes act as one
// choice (exactly one is ticked; clicking the ticked one keeps it). Created
// once at start with JPEG ticked and kept, so the last choice stays until the
// program ends.
class TFExpType : public QDialog {
    Q_OBJECT
public:
    explicit TFExpType(QWidget* parent = nullptr);

    // The ticked format, read in the order JPEG, TIFF, BMP.
    ExportKind chosenKind() const;

    // The width a window needs to show `title` whole in its title bar, for a
    // dialog whose text is in `dialogFont`.
    static int titleBarWidth(const QString& title, const QFont& dialogFont);

    QCheckBox* JPEG = nullptr;        // " JPEG"
    QCheckBox* BMP = nullptr;         // " BMP"
    QCheckBox* TIFF = nullptr;        // " TIFF"
    QPushButton* dxButton1 = nullptr; // "   OK"
    QPushButton* dxButton2 = nullptr; // "  Cancel"

private:
    QButtonGroup* choice_ = nullptr;
};

} // namespace corvidane
