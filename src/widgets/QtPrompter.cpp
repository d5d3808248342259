/*
 * Implements the prompter with Qt message boxes and file dialogs over the active window. ask
 * builds a box from a Box description and records each button with its answer, so the clicked
 * button can be turned back into an answer. openFile and saveFile share prepareDialog for caption,
 * folder, filters and labels, and differ only in accept mode and file mode. A cancelled file
 * dialog gives an empty string.
 */
#include "widgets/QtPrompter.h"

#include "widgets/TitleBar.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>

namespace corvidane {
namespace {

// The button of an answer: Qt's standard button, or one of the program's own
// with its caption.
QAbstractButton* addAnswerButton(QMessageBox& dialog, Answer a) {
    // KeepPages has no Qt standard button, so it gets its own caption with the accept role.
    switch (a) {
    case Answer::Ok:
        return dialog.addButton(QMessageBox::Ok);
    case Answer::Cancel:
        return dialog.addButton(QMessageBox::Cancel);
    case Answer::Yes:
        return dialog.addButton(QMessageBox::Yes);
    case Answer::No:
        return dialog.addButton(QMessageBox::No);
    case Answer::KeepPages:
        return dialog.addButton("Keep Pages", QMessageBox::AcceptRole);
    }
    // Reached only for a value outside the listed cases, which still gets an Ok button.
    return dialog.addButton(QMessageBox::Ok);
}

// The button Enter presses: the box's default answer's, else the first.
QAbstractButton* defaultOf(const QList<std::pair<QAbstractButton*, Answer>>& buttons,
                           std::optional<Answer> wanted) {
    // The first button whose answer equals the wanted one wins. With no default given, or one not
    // among the buttons, the first button added is used; ask calls this only when buttons is
    // non-empty.
    for (const auto& [button, a] : buttons)
        if (wanted == a)
            return button;
    return buttons.first().first;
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
        // Only the text from the last opening parenthesis on is rewritten, and only when the
        // filter ends with ')'. For example, "All (*.jpg;*.png)" becomes "All (*.jpg *.png)", and
        // any other filter passes unchanged.
        const qsizetype open = filter.lastIndexOf('(');
        if (open >= 0 && filter.endsWith(')'))
            filter = filter.left(open) + filter.mid(open).replace(';', ' ');
        result << filter;
    }
    return result;
}

void prepareDialog(QFileDialog& dialog, const FileDialogSpec& spec) {
    dialog.setWindowTitle(spec.caption);
    // An empty folder starts the dialog in the user's home folder.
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
    // The box starts with no buttons, so every button comes from box.buttons and can be paired
    // with its answer below.
    QMessageBox dialog(standardIcon(box.icon), box.caption, box.text, QMessageBox::NoButton,
                       QApplication::activeWindow());
    if (!box.detail.isEmpty())
        dialog.setInformativeText(box.detail);
    QList<std::pair<QAbstractButton*, Answer>> buttons;
    for (Answer a : box.buttons)
        buttons.append({addAnswerButton(dialog, a), a});
    // Both addButton forms create push buttons, so the cast gives back the button that
    // addAnswerButton made.
    if (!buttons.isEmpty())
        dialog.setDefaultButton(qobject_cast<QPushButton*>(defaultOf(buttons, box.defaultButton)));
    // A box narrower than its caption would show the caption cut short.
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
        grid->addItem(new QSpacerItem(titleBarWidth(box.caption, dialog.font()), 0,
                                      QSizePolicy::Minimum, QSizePolicy::Minimum),
                      grid->rowCount(), 0, 1, grid->columnCount());
    // Only warning and question boxes beep; information, error and plain boxes stay silent.
    if (box.icon == BoxIcon::Warning || box.icon == BoxIcon::Question)
        QApplication::beep();
    dialog.exec();
    // The clicked button is looked up among the recorded pairs; when none matches, the box was
    // closed without a button.
    for (const auto& [button, a] : buttons)
        if (dialog.clickedButton() == button)
            return a;
    // Closing the box by its close button or Escape counts as its escape button.
    return box.buttons.contains(Answer::Cancel) ? Answer::Cancel : Answer::No;
}

QString QtPrompter::openFile(const FileDialogSpec& spec) {
    QFileDialog dialog(QApplication::activeWindow());
    prepareDialog(dialog, spec);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    // A cancelled dialog, or one that returns no selection, gives an empty string.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}

QString QtPrompter::saveFile(const FileDialogSpec& spec) {
    QFileDialog dialog(QApplication::activeWindow());
    prepareDialog(dialog, spec);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // AnyFile lets the user name a file that does not exist yet, where openFile's ExistingFile
    // would refuse it.
    dialog.setFileMode(QFileDialog::AnyFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}

QString QtPrompter::chooseFolder(const QString& caption, const QString& folder) {
    // The user cancelling gives an empty string, which FolderEdit treats as no change.
    return QFileDialog::getExistingDirectory(QApplication::activeWindow(), caption, folder);
}

} // namespace corvidane
