#pragma once

#include "shell/AppForms.h"
#include "shell/TFCorvidane.h"
#include "shell/ThumbStrip.h"
#include "support/ScriptedPrompter.h"
#include "support/TestHome.h"
#include "support/WindowControls.h"

#include <gtest/gtest.h>

#include <memory>

namespace corvidane::test {

// The fixture of the tests that drive the program's windows: a home of the
// test's own, boxes and file dialogs answered by the test's script, and the
// program's forms once the test makes them.
class WindowTest : public ::testing::Test {
protected:
    TestHome home;
    ScriptedPrompter prompter;
    std::unique_ptr<AppForms> forms;

    // Makes the forms as the program does when started with
    // `commandLineFile`, and shows the main window.
    TFCorvidane& showWindow(const QString& commandLineFile = {}) {
        forms = std::make_unique<AppForms>(commandLineFile);
        forms->FCorvidane->show();
        return *forms->FCorvidane;
    }
    ThumbStrip& strip() const { return *control<ThumbStrip>(*forms->FCorvidane, "JvThumbView1"); }
};

} // namespace corvidane::test
