#pragma once

#include "compose/Composer.h"

#include <QDialog>

class QDoubleSpinBox;
class QPushButton;

namespace corvidane {

class PictureView;
class ProjectWindow;
class UpDownArrows;

// The one filter of the open dialog: the seventeen picture patterns.
inline constexpr const char* kConvertPictureFilter =
    "All (*.jpg;*.jpeg;*.bmp;*.tif;*.tiff;*.gif;*.ico;*.fax;*.pcx;*.pcc;*.pcd;*.dib;*.psd;*.pdd;"
    "*.png;*.scr;*.psp)";

// The import-and-convert composer: opens a picture, scales, turns and
// mirrors it, places it on a letter page by clicking or dragging in the
// placement view, and adds the page to the project. Created for one use,
// shown modally and destroyed; closing it by any means deletes the accepted
// layout.
class TFConvert : public QDialog {
    Q_OBJECT
public:
    TFConvert(ProjectWindow& window, QWidget* parent);
    ~TFConvert() override;

    const Composer& composer() const { return composer_; }

    PictureView* abfImage2;      // the opened picture as read
    PictureView* abfImage1;      // the picture relative to the layout page
    PictureView* Image2;         // the placement in the layout
    QDoubleSpinBox* JvSpinEdit3; // "Size"
    UpDownArrows* UpDown1;       // "Rotate"
    QPushButton* Button1;        // "Horiz Mirror"
    QPushButton* Button2;        // "Vert Mirror"
    QPushButton* RbButton1;      // " Open Picture"
    QPushButton* RbButton2;      // "Accept Move"
    QPushButton* RbButton6;      // "  Clear Last"
    QPushButton* RbButton5;      // "  Clear All"
    QPushButton* RbButton4;      // "Add to Project"
    QPushButton* RbButton3;      // "    Close"

    void RbButton1Click();
    void JvSpinEdit3Change();
    void UpDown1Click(bool up);
    void Button1Click();
    void Button2Click();
    void Image2MouseDown(QPoint position);
    void Image2MouseMove(QPoint position);
    void Image2MouseUp();
    void RbButton2Click();
    void RbButton6Click();
    void RbButton5Click();
    void RbButton4Click();

    void done(int result) override;
    void setVisible(bool visible) override;

private:
    // The views show what the composer holds.
    void showViews();
    // Puts the size control at the composer's factor without a size step.
    void showFactor();
    // The page job of "Add to Project" has ended.
    void pageAddEnded(bool added);

    ProjectWindow& window_;
    Composer composer_;
    bool placing_ = false;
};

// Connects the File menu's "Import and Convert Picture Files..." to a new
// composer for each use.
void installConvertCommand(ProjectWindow& window);

} // namespace corvidane
