/*
 * Holds the prompter in force as a bare pointer and falls back to a built-in one that prints each
 * box's text and detail as one line on stderr; the three helpers below build standard boxes and
 * pass them to whichever prompter is current.
 */
#include "platform/Prompter.h"

#include <cstdio>

namespace corvidane {
namespace {

class StderrPrompter final : public Prompter {
public:
    Answer ask(const Box& box) override {
        QString line = box.text;
        if (!box.detail.isEmpty())
            line += ' ' + box.detail;
        std::fprintf(stderr, "%s\n", qUtf8Printable(line));
        // With no buttons the answer is Ok; otherwise it is the first button, even when that is
        // Cancel, and the default button is not looked at.
        return box.buttons.isEmpty() ? Answer::Ok : box.buttons.first();
    }
    QString openFile(const FileDialogSpec&) override { return {}; }
    QString saveFile(const FileDialogSpec&) override { return {}; }
    QString chooseFolder(const QString&, const QString&) override { return {}; }
};

StderrPrompter stderrPrompter;
Prompter* current = nullptr;

} // namespace

Prompter& prompter() {
    return current ? *current : stderrPrompter;
}

void setPrompter(Prompter* p) {
    current = p;
}

void showError(const QString& text) {
    prompter().ask(Box{"ErrorBox", BoxIcon::Error, kApplicationTitle, text, {}, {Answer::Ok}});
}

void showMessage(const QString& text) {
    prompter().ask(Box{"ShowMessage", BoxIcon::None, kApplicationTitle, text, {}, {Answer::Ok}});
}

bool confirmWarning(const QString& name, const QString& caption, const QString& text) {
    const Box box{name, BoxIcon::Warning, caption, text, {}, {Answer::Ok, Answer::Cancel}};
    return prompter().ask(box) == Answer::Ok;
}

} // namespace corvidane
