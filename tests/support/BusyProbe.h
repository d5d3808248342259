#pragma once

#include <QString>

#include <functional>
#include <utility>
#include <vector>

namespace corvidane {
class TFCorvidane;
}

namespace corvidane::test {

class ScriptedPrompter;

// A command to try while the project is busy, by a name for the report.
using NamedCommand = std::pair<const char*, std::function<void()>>;

// While a command holds the project: the five buttons and every item of the
// menus and the pop-up that touches the pages are disabled and the other
// items enabled (each item of the window checked against its row of
// MenuCommands: an item no row declares fails), and each command that
// touches the pages (Open and Save Project, both exports, Flush All,
// closing, Exit, and `more`) refuses with the one busy text on the status
// line, asking nothing and showing no box.
void expectPageCommandsRefused(TFCorvidane& window, const ScriptedPrompter& prompter,
                               const std::vector<NamedCommand>& more = {});

// After the command: the items enabled again as their rows say.
void expectPageItemsEnabled(TFCorvidane& window);

} // namespace corvidane::test
