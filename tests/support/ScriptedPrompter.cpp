/*
 * The constructor installs this prompter and the destructor removes it. Boxes take their answers
 * from a queue and file or folder dialogs take paths from another, each first in first out. Every
 * box and dialog is recorded so the test can check them afterwards.
 */
#include "support/ScriptedPrompter.h"

#include <gtest/gtest.h>

namespace corvidane::test {

ScriptedPrompter::ScriptedPrompter() {
    setPrompter(this);
}

ScriptedPrompter::~ScriptedPrompter() {
    setPrompter(nullptr);
}

ScriptedPrompter& ScriptedPrompter::answer(Answer a) {
    answers_.push_back(a);
    return *this;
}

ScriptedPrompter& ScriptedPrompter::choosePath(const QString& path) {
    paths_.push_back(path);
    return *this;
}

Answer ScriptedPrompter::ask(const Box& box) {
    // Recorded before any check, so a test can still inspect a box that failed.
    boxes << box;
    // A default button outside the box's own buttons could never be pressed, so it fails the test
    // here.
    if (box.defaultButton && !box.buttons.contains(*box.defaultButton))
        ADD_FAILURE() << "box " << qPrintable(box.name)
                      << ": its default button is none of its own";
    if (onBox)
        onBox(box);
    if (answers_.empty()) {
        // Plain message boxes need no script: OK is their only answer.
        if (box.buttons.size() == 1)
            return box.buttons.first();
        ADD_FAILURE() << "unexpected box " << qPrintable(box.name) << ": " << qPrintable(box.text);
        // Cancel when the box offers it, else its last button, so the code under test keeps
        // running after the failure.
        return box.buttons.contains(Answer::Cancel) ? Answer::Cancel : box.buttons.last();
    }
    const Answer a = answers_.front();
    answers_.pop_front();
    return a;
}

QString ScriptedPrompter::nextPath() {
    if (paths_.empty()) {
        ADD_FAILURE() << "unexpected file dialog";
        // An empty path is what a cancelled dialog gives, so an unscripted dialog behaves as
        // cancelled.
        return {};
    }
    QString p = paths_.front();
    paths_.pop_front();
    return p;
}

QString ScriptedPrompter::openFile(const FileDialogSpec& spec) {
    fileDialogs << spec;
    return nextPath();
}

QString ScriptedPrompter::saveFile(const FileDialogSpec& spec) {
    fileDialogs << spec;
    return nextPath();
}

QString ScriptedPrompter::chooseFolder(const QString& caption, const QString& folder) {
    // A folder chooser has no spec of its own, so only the caption and folder are recorded and the
    // other fields stay empty.
    fileDialogs << FileDialogSpec{caption, folder, {}, {}, {}, {}, {}};
    return nextPath();
}

} // namespace corvidane::test
