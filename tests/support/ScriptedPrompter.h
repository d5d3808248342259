#pragma once

#include "platform/Prompter.h"

#include <QList>
#include <deque>
#include <functional>

namespace corvidane::test {

// Answers the program's boxes and file dialogs from a script and records
// every box shown. Installed for its lifetime. A box without a scripted
// answer fails the test and is answered Cancel (or its last button).
class ScriptedPrompter final : public Prompter {
public:
    ScriptedPrompter();
    ~ScriptedPrompter() override;

    // Queues the answer to the next box.
    ScriptedPrompter& answer(Answer a);
    // Queues the path the next open/save/folder dialog returns (empty: cancelled).
    ScriptedPrompter& choosePath(const QString& path);
    // Called when a box is shown, before it is answered (e.g. to inspect state).
    std::function<void(const Box&)> onBox;

    Answer ask(const Box& box) override;
    QString openFile(const FileDialogSpec& spec) override;
    QString saveFile(const FileDialogSpec& spec) override;
    QString chooseFolder(const QString& caption, const QString& folder) override;

    QList<Box> boxes;                  // every box shown, in order
    QList<FileDialogSpec> fileDialogs; // every file dialog shown
    int unansweredBoxes() const { return static_cast<int>(answers_.size()); }

private:
    QString nextPath();
    std::deque<Answer> answers_;
    std::deque<QString> paths_;
};

} // namespace corvidane::test
