#include "widgets/QtPrompter.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace corvidane {
namespace {

QMessageBox::StandardButton standardButton(Answer a) {
    switch (a) {
    case Answer::Ok:
        return QMessageBox::Ok;
    case Answer::Cancel:
        return QMessageBox::Cancel;
    case Answer::Yes:
        return QMessageBox::Yes;
    case Answer::No:
        return QMessageBox::No;
    }
    return QMessageBox::Ok;
}

QMessageBox::Icon standardIcon(BoxIcon icon) {
    switch (icon) {
    case BoxIcon::None:
        return QMessageBox::NoIcon;
    case BoxIcon::Information:
        return QMessageBox::Information;
    case BoxIcon::Warning:
        return QMessageBox::Warning;
    case BoxIcon::Question:
        return QMessageBox::Question;
    case BoxIcon::Error:
        return QMessageBox::Critical;
    }
    return QMessageBox::NoIcon;
}

// Qt parts a filter's patterns by spaces: the program's filters that part
// them by semicolons ("All (*.jpg;*.png)") are handed over in Qt's form.
QStringList qtNameFilters(const QStringList& filters) {
    QStringList result;
    for (QString filter : filters) {
        const qsizetype open = filter.lastIndexOf('(');
        if (open >= 0 && filter.endsWith(')'))
            filter = filter.left(open) + filter.mid(open).replace(';', ' ');
        result << filter;
    }
    return result;
}

void prepareDialog(QFileDialog& dialog, const FileDialogSpec& spec) {
    dialog.setWindowTitle(spec.caption);
    dialog.setDirectory(spec.folder.isEmpty() ? QDir::homePath() : spec.folder);
    if (!spec.filters.isEmpty())
        dialog.setNameFilters(qtNameFilters(spec.filters));
    if (!spec.defaultSuffix.isEmpty())
        dialog.setDefaultSuffix(spec.defaultSuffix);
    if (!spec.fileName.isEmpty())
        dialog.selectFile(spec.fileName);
    if (!spec.acceptLabel.isEmpty())
        dialog.setLabelText(QFileDialog::Accept, spec.acceptLabel);
    if (!spec.fileTypeLabel.isEmpty()) {
        // Our own dialog, so the label can carry the program's text.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setLabelText(QFileDialog::FileType, spec.fileTypeLabel);
    }
}

} // namespace

Answer QtPrompter::ask(const Box& box) {
    QMessageBox dialog(standardIcon(box.icon), box.caption, box.text, QMessageBox::NoButton,
                       QApplication::activeWindow());
    if (!box.detail.isEmpty())
        dialog.setInformativeText(box.detail);
    for (Answer a : box.buttons)
        dialog.addButton(standardButton(a));
    if (!box.buttons.isEmpty())
        dialog.setDefaultButton(standardButton(box.buttons.first()));
    if (box.icon == BoxIcon::Warning || box.icon == BoxIcon::Question)
        QApplication::beep();
    const int result = dialog.exec();
    for (Answer a : box.buttons)
        if (result == standardButton(a))
            return a;
    // Closing the box by its close button or Escape counts as its escape button.
    return box.buttons.contains(Answer::Cancel) ? Answer::Cancel : Answer::No;
}

QString QtPrompter::openFile(const FileDialogSpec& spec) {
    QFileDialog dialog(QApplication::activeWindow());
    prepareDialog(dialog, spec);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}

QString QtPrompter::saveFile(const FileDialogSpec& spec) {
    QFileDialog dialog(QApplication::activeWindow());
    prepareDialog(dialog, spec);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}

QString QtPrompter::chooseFolder(const QString& caption, const QString& folder) {
    return QFileDialog::getExistingDirectory(QApplication::activeWindow(), caption, folder);
}

} // namespace corvidane
