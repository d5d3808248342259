/*
 * Builds the autosave-scheme dialog and keeps it in step with the window's settings. Showing it
 * loads the saved scheme text and the PDF autosave folder into the combo box and the folder field.
 * Hiding it writes both back, so closing by OK, by the title bar or by any other hide stores
 * whatever is shown at that moment.
 */
#include "create/TFScheme.h"

#include "create/PdfNaming.h"
#include "project/ProjectWindow.h"
#include "widgets/FolderEdit.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvidane {

TFScheme::TFScheme(ProjectWindow& window, QWidget* parent) : QDialog(parent), window_(window) {
    setObjectName("FScheme");
    setWindowTitle("Autosave Scheme");
    setProperty("helpContext", 6);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setModal(false);

    Label1 = new QLabel("Select an AutoSave Scheme from the list below", this);
    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName("ComboBox1");
    // Editable, so a scheme other than the three listed can be typed; currentText then returns the
    // typed text, and that is what gets stored.
    ComboBox1->setEditable(true);
    ComboBox1->addItems({kSchemeDateTime, kSchemePcName, kSchemeUserName});
    Label2 = new QLabel("...and select the directory to save the file.", this);
    LMDBrowseEdit1 = new FolderEdit(this);
    LMDBrowseEdit1->setObjectName("LMDBrowseEdit1");
    dxButton1 = new QPushButton("   OK", this);
    dxButton1->setObjectName("dxButton1");
    dxButton1->setDefault(true);
    connect(dxButton1, &QPushButton::clicked, this, &QDialog::accept);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(dxButton1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(ComboBox1);
    layout->addSpacing(8);
    layout->addWidget(Label2);
    layout->addWidget(LMDBrowseEdit1);
    layout->addStretch(1);
    layout->addLayout(buttons);
    resize(395, 198);
}

void TFScheme::showEvent(QShowEvent* event) {
    const Settings& settings = window_.settings();
    ComboBox1->setCurrentText(settings.saveScheme);
    ComboBox1->setEditText(settings.saveScheme);
    LMDBrowseEdit1->setPath(settings.pdfAutoDir);
    QDialog::showEvent(event);
}

void TFScheme::hideEvent(QHideEvent* event) {
    Settings& settings = window_.settings();
    // Read before QDialog::hideEvent runs, from the edit text of the combo box, whether that text
    // was picked from the list or typed.
    settings.saveScheme = ComboBox1->currentText();
    settings.pdfAutoDir = LMDBrowseEdit1->path();
    QDialog::hideEvent(event);
}

} // namespace corvidane
