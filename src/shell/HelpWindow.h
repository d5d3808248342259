#pragma once

#include <QDialog>

class QTextBrowser;

namespace corvidane {

// The program's help: an HTML file beside the program (ProgramFolder, else
// the program file's folder, else the copy built into the program) with one
// section per help context, shown in one window for the whole run.
class HelpWindow : public QDialog {
    Q_OBJECT
public:
    static HelpWindow& instance();
    // Shows the section of `context`; 0 shows the contents.
    void showContext(int context);
    int shownContext() const { return shownContext_; }
    QString source() const;
    QString shownText() const;

private:
    explicit HelpWindow(QWidget* parent = nullptr);
    QTextBrowser* browser_;
    int shownContext_ = -1;
};

// File name of the help file.
inline constexpr const char* kHelpFileName = "Corvidane.html";
QString helpFilePath();

} // namespace corvidane
