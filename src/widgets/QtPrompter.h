#pragma once

#include "platform/Prompter.h"

class QWidget;

namespace corvidane {

// Shows the program's boxes and file dialogs as Qt dialogs over the active
// window. Warning boxes play the system's alert sound, as the program's
// consent boxes always have.
class QtPrompter final : public Prompter {
public:
    Answer ask(const Box& box) override;
    QString openFile(const FileDialogSpec& spec) override;
    QString saveFile(const FileDialogSpec& spec) override;
    QString chooseFolder(const QString& caption, const QString& folder) override;
};

} // namespace corvidane
