#include "support/BusyProbe.h"

#include <QStringList>

#include "output/ExportCommands.h"
#include "output/ProjectCommands.h"
#include "project/ProjectBusy.h"
#include "shell/AppForms.h"
#include "shell/TFCorvidane.h"
#include "support/ScriptedPrompter.h"
#include "support/WindowControls.h"

#include <QAction>
#include <gtest/gtest.h>

namespace corvidane::test {

void expectPageCommandsRefused(TFCorvidane& w, const ScriptedPrompter& prompter,
                               const std::vector<NamedCommand>& more) {
    EXPECT_TRUE(w.isProjectBusy());
    for (const char* name : TFCorvidane::pageItemNames())
        EXPECT_FALSE(w.action(name)->isEnabled()) << name;
    for (const char* name : {"Button1", "Button2", "dxButton1", "dxButton2", "dxButton3"})
        EXPECT_FALSE(button(w, name)->isEnabled()) << name;

    const qsizetype boxes = prompter.boxes.size();
    const qsizetype dialogs = prompter.fileDialogs.size();
    std::vector<NamedCommand> commands{
        {"Open Project", [&w] { OpenProject1Click(w); }},
        {"Save Project", [&w] { SaveProject1Click(w); }},
        {"Export Project", [&w] { SavePagesasJPEGs1Click(w, *appForms()->FExpType); }},
        {"Export Page", [&w] { Save1Click(w, *appForms()->FExpType); }},
        {"Flush All", [&w] { w.FlushProject(); }},
        {"Exit", [&w] { w.Exit1Click(); }},
        {"Close", [&w] { EXPECT_FALSE(w.close()); }},
    };
    commands.insert(commands.end(), more.begin(), more.end());
    for (const auto& [name, command] : commands) {
        w.setStatus("before");
        command();
        EXPECT_EQ(w.status(), kProjectBusyText) << name;
    }
    EXPECT_EQ(prompter.boxes.size(), boxes) << "a refused command asks nothing";
    EXPECT_EQ(prompter.fileDialogs.size(), dialogs) << "a refused command asks nothing";
    EXPECT_TRUE(w.isVisible());
}

void expectPageItemsEnabled(TFCorvidane& w) {
    EXPECT_FALSE(w.isProjectBusy());
    // Without pages, the items that make something of them stay off.
    const QStringList needPages{"SaveasPDF1", "PrintPreview1", "Print1", "SavePagesasJPEGs1"};
    for (const char* name : TFCorvidane::pageItemNames())
        EXPECT_EQ(w.action(name)->isEnabled(), w.pageCount() > 0 || !needPages.contains(name))
            << name;
}

} // namespace corvidane::test
