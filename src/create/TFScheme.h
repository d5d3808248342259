#pragma once

#include <QDialog>

class QComboBox;
class QLabel;
class QPushButton;

namespace corvidane {

class FolderEdit;
class ProjectWindow;

// The autosave-scheme dialog: how automatic PDF names are made and the
// folder they go to. Lives for the whole run, shown without being modal;
// closing it by any means stores both values in the window's settings.
class TFScheme : public QDialog {
    Q_OBJECT
public:
    TFScheme(ProjectWindow& window, QWidget* parent);

    QLabel* Label1;
    QComboBox* ComboBox1;
    QLabel* Label2;
    FolderEdit* LMDBrowseEdit1;
    QPushButton* dxButton1; // "   OK"

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    ProjectWindow& window_;
};

} // namespace corvidane
