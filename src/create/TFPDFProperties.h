#pragma once

#include <QDialog>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace corvidane {

class ProjectWindow;

// The PDF properties dialog: title, author, subject and keywords of the PDF
// about to be written. Created for one use and shown modally; closing it by
// any means stores the four texts in the window's document texts.
class TFPDFProperties : public QDialog {
    Q_OBJECT
public:
    TFPDFProperties(ProjectWindow& window, QWidget* parent);

    QLineEdit* Title;
    QLineEdit* Author;
    QLineEdit* Subject;
    QPlainTextEdit* Keywords;
    QPushButton* dxButton1; // "     OK"

    void done(int result) override;

private:
    ProjectWindow& window_;
};

} // namespace corvidane
