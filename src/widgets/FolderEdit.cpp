/*
 * Lays out a line edit with a browse button beside it; the line edit's text is the path, whether
 * typed, set by code or picked through the prompter's folder dialog.
 */
#include "widgets/FolderEdit.h"

#include "platform/Prompter.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>

namespace corvidane {

FolderEdit::FolderEdit(QWidget* parent)
    : QWidget(parent), edit_(new QLineEdit(this)), browse_(new QToolButton(this)) {
    browse_->setText("...");
    browse_->setToolTip("Browse for a folder");
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(edit_, 1);
    layout->addWidget(browse_);
    // Focus given to the widget goes on to the line edit.
    setFocusProxy(edit_);
    // Forwarding textChanged makes pathChanged fire for setPath and for picks as well as for
    // typing.
    connect(edit_, &QLineEdit::textChanged, this, &FolderEdit::pathChanged);
    connect(browse_, &QToolButton::clicked, this, [this] {
        const QString chosen = prompter().chooseFolder("Browse for Folder", path());
        // An empty answer from the folder dialog leaves the path unchanged.
        if (!chosen.isEmpty())
            setPath(QDir::toNativeSeparators(chosen));
    });
}

QString FolderEdit::path() const {
    return edit_->text();
}

void FolderEdit::setPath(const QString& path) {
    edit_->setText(path);
}

} // namespace corvidane
