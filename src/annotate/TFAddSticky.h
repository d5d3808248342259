#pragma once

#include "annotate/StampDialog.h"

class QLabel;
class QPlainTextEdit;

namespace corvidane {

class ColourComboBox;

// The sticky-note dialog: burns a coloured note of up to ten lines into one
// page. Lives for the whole run.
class TFAddSticky : public StampDialog {
    Q_OBJECT
public:
    // The dialog reads and stores its remembered colour in the window's
    // settings.
    TFAddSticky(ProjectWindow& window, QWidget* parent);

    QLabel* Label1;                 // "Select Page"
    QLabel* Label2;                 // "Ten (10) Lines Maximum"
    QLabel* Label3;                 // "Select Sticky Note Color"
    QPlainTextEdit* Memo1;          // the note's text
    ColourComboBox* ColorComboBox1; // the note's colour

    // The level of the last click (1, 2 or 3; 0 before the first).
    int noteLevelOfLastClick() const { return lastLevel_; }

protected:
    void FormShow() override;
    Stamp stamp(QPoint at, bool drag) override;
    bool dragPlaces() const override { return lastLevel_ == 1; }
    QString stampName() const override { return "note"; }
    void pageWritten() override;
    void FormClose() override;

private:
    void Memo1Change();

    int lastLevel_ = 0;
};

} // namespace corvidane
