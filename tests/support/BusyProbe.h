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

// While a command holds the project: the five buttons and every page item of
// the menus are disabled, and each command that touches the pages (Open and
// Save Project, both exports, Flush All, closing, Exit, and `more`) refuses
// with the one busy text on the status line, asking nothing and showing no
// box.
void expectPageCommandsRefused(TFCorvidane& window, const ScriptedPrompter& prompter,
                               const std::vector<NamedCommand>& more = {});

// After the command: the page items enabled again.
void expectPageItemsEnabled(TFCorvidane& window);

} // namespace corvidane::test
