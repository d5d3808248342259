/*
 * Builds the modal, always-on-top dialog for the PDF's title, author, subject and keywords, seeded
 * from the window: the title from DocTitle, the author from the settings' pdfAuthor, subject and
 * keywords empty. done() writes all four back before the base class closes, for any result.
 */
#include "create/TFPDFProperties.h"

#include "project/ProjectWindow.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvidane {

TFPDFProperties::TFPDFProperties(ProjectWindow& window, QWidget* parent)
    : QDialog(parent), window_(window) {
    setObjectName("FPDFProperties");
    setWindowTitle("Edit PDF Properties");
    setProperty("helpContext", 18);
    setWindowFlag(Qt::WindowStaysOnTopHint);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setModal(true);

    Title = new QLineEdit(window.DocTitle, this);
    Title->setObjectName("Title");
    Author = new QLineEdit(window.settings().pdfAuthor, this);
    Author->setObjectName("Author");
    // Subject and Keywords start empty at each use, whatever the window holds.
    Subject = new QLineEdit(this);
    Subject->setObjectName("Subject");
    Keywords = new QPlainTextEdit(this);
    Keywords->setObjectName("Keywords");
    Keywords->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Tab leaves the keywords box instead of typing a tab, so the form can be walked by keyboard.
    Keywords->setTabChangesFocus(true);
    dxButton1 = new QPushButton("     OK", this);
    dxButton1->setObjectName("dxButton1");
    dxButton1->setDefault(true);
    connect(dxButton1, &QPushButton::clicked, this, &QDialog::accept);

    auto* form = new QFormLayout;
    form->addRow("Title", Title);
    form->addRow("Author", Author);
    form->addRow("Subject", Subject);
    form->addRow("Keywords", Keywords);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(dxButton1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form, 1);
    layout->addLayout(buttons);
    resize(379, 289);
    Title->setFocus();
}

void TFPDFProperties::done(int result) {
    // There is no way to close without storing: OK, Escape and the close box alike.
    window_.DocTitle = Title->text();
    // The author goes to the settings, the other three to the window's document texts.
    window_.settings().pdfAuthor = Author->text();
    window_.DocSubject = Subject->text();
    window_.DocKeywords = Keywords->toPlainText();
    QDialog::done(result);
}

} // namespace corvidane
