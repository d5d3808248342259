#pragma once

#include "annotate/StampDialog.h"
#include "annotate/WaterMark.h"

class QLabel;
class QSpinBox;

namespace corvidane {

class ColourComboBox;

// The watermark dialog: burns a line of text, horizontal or at an angle, into
// one page. Lives for the whole run.
class TFWaterMark : public StampDialog {
    Q_OBJECT
public:
    // The dialog reads and stores its remembered values in the window's
    // settings.
    TFWaterMark(ProjectWindow& window, QWidget* parent);

    QLabel* Label1; // "Select Page"
    QLabel* Label2; // "Font Color"
    QLabel* Label3; // "Font"
    QLabel* Label4; // "Size"
    QLabel* Label5; // "Watermark Position"
    QLabel* Label6; // "Angle"
    QLabel* Label7; // "Watermark Text"
    ColourComboBox* ColorComboBox1;
    QComboBox* FontComboBox1;
    QSpinBox* SpinEdit1;  // size in points
    QComboBox* ComboBox2; // position
    QSpinBox* SpinEdit2;  // angle in degrees
    QComboBox* ComboBox3; // the text

    // The loaded page's level (0 when none is loaded).
    int resolutionLevel() const { return level_; }
    // The watermark as the controls give it.
    WatermarkStyle style() const;

protected:
    void FormShow() override;
    void pageLoaded(double dpi) override;
    Stamp stamp(QPoint at, bool drag) override;
    bool dragPlaces() const override { return level_ == 1; }
    QString stampName() const override { return "watermark"; }
    void FormClose() override { level_ = 0; }

private:
    void ComboBox2Change(const QString& text);

    int level_ = 0;
};

} // namespace corvidane
