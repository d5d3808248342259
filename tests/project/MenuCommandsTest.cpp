/*
 * Walks every row of the menu command table once and checks that item and popup names are unique
 * and that each kind of row carries its own fields. It also checks that no shortcut repeats and
 * that looking a row up by its command returns that same row.
 */
#include "project/MenuCommands.h"

#include <gtest/gtest.h>
#include <set>
#include <string>

using namespace corvidane;

// The rows are the menus' items: names are unique among items and twins,
// and each kind of row carries what it needs.
TEST(MenuCommands, EveryRowIsWellFormed) {
    std::set<std::string> names;
    std::set<int> keys;
    for (const MenuCommandRow& row : menuCommandRows()) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(names.insert(row.name).second);
        if (row.popupName) {
            EXPECT_TRUE(names.insert(row.popupName).second);
            EXPECT_NE(row.popupCaption, nullptr);
            EXPECT_EQ(row.menu, CommandMenu::Edit);
        }
        EXPECT_EQ(row.caption == nullptr, row.kind == ItemKind::Languages);
        EXPECT_EQ(row.opens.has_value(), row.kind == ItemKind::Submenu);
        if (row.setting || row.group != 0) {
            EXPECT_EQ(row.kind, ItemKind::Check);
        }
        if (row.kind != ItemKind::Command) {
            EXPECT_EQ(row.pages, PageUse::None) << "options stay enabled while busy";
        }
        if (hasShortcut(row)) {
            EXPECT_TRUE(keys.insert(row.shortcut.toCombined()).second);
        }
        // Compares addresses, so the lookup must return the table's own row; if two rows shared a
        // command, the check would fail for one of them.
        EXPECT_EQ(&menuCommandRow(row.command), &row);
    }
}
