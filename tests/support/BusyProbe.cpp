#include "support/BusyProbe.h"

#include <QStringList>

#include "output/ExportCommands.h"
#include "output/ProjectCommands.h"
#include "project/MenuCommands.h"
#include "project/ProjectBusy.h"
#include "shell/AppForms.h"
#include "shell/TFCorvidane.h"
#include "support/ScriptedPrompter.h"
#include "support/WindowControls.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <gtest/gtest.h>

#include <set>

namespace corvidane::test {
namespace {

// The row of the window's item `item`, or nullptr when no row declares it.
const MenuCommandRow* rowOf(const QAction& item) {
    const QString name = item.objectName();
    for (const MenuCommandRow& row : menuCommandRows()) {
        if (row.kind == ItemKind::Languages ? name.startsWith(row.name)
                                            : name == row.name || name == row.popupName)
            return &row;
    }
    return nullptr;
}

// An item of the window: made by the window, or shown in one of its menus
// (not a dialog's action or a widget's own keys, such as the page viewer's).
bool isWindowItem(const TFCorvidane& w, const QAction& action) {
    if (action.isSeparator() || w.menuBar()->actions().contains(&action))
        return false; // not an item, or a menu of the menu bar
    if (action.parent() == &w)
        return true;
    for (const QObject* shownIn : action.associatedObjects())
        if (qobject_cast<const QMenu*>(shownIn))
            return true;
    return false;
}

// Every item of the window's menus and pop-up menu, each checked against its
// row: an item no row declares fails, and so does a row without its item.
// Busy, the items that touch the pages are disabled and the others enabled;
// without pages, those that need pages are disabled too.
void expectItemsFollowTheTable(TFCorvidane& w) {
    const bool busy = w.isProjectBusy();
    const bool noPages = w.pageCount() == 0;
    std::set<const MenuCommandRow*> shown;
    for (const QAction* item : w.findChildren<QAction*>()) {
        if (!isWindowItem(w, *item))
            continue;
        const MenuCommandRow* row = rowOf(*item);
        shown.insert(row);
        if (!row) {
            ADD_FAILURE() << "no row declares the item " << qPrintable(item->objectName()) << " \""
                          << qPrintable(item->text()) << "\"";
            continue;
        }
        const bool off =
            (busy && row->pages != PageUse::None) || (noPages && row->pages == PageUse::NeedsPages);
        EXPECT_EQ(item->isEnabled(), !off) << qPrintable(item->objectName());
    }
    // And every row is an item of the window (the languages: those installed).
    for (const MenuCommandRow& row : menuCommandRows()) {
        if (row.kind != ItemKind::Languages) {
            EXPECT_TRUE(shown.contains(&row)) << row.name;
        }
    }
}

} // namespace

void expectPageCommandsRefused(TFCorvidane& w, const ScriptedPrompter& prompter,
                               const std::vector<NamedCommand>& more) {
    EXPECT_TRUE(w.isProjectBusy());
    expectItemsFollowTheTable(w);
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
    expectItemsFollowTheTable(w);
}

} // namespace corvidane::test
