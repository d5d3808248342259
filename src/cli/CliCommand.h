#pragma once

#include <QStringList>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvidane::cli {

// A command's wrong use: printed with the usage text, exit status 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Command {
    const char* name;
    const char* synopsis; // "create (-o FILE | --auto) [...]"
    const char* summary;  // one line for --help
    // Runs with the arguments after the command name; returns the exit status.
    // corvidane::Error ends it with status 1, UsageError with status 2.
    std::function<int(const QStringList& args)> run;
    // The command draws text or prints: it runs in a GUI application (off
    // screen when there is no display).
    bool needsGui = false;
    // The command works on the project's pages: it runs holding the
    // ProjectLock, so no other Corvidane command changes them meanwhile.
    bool locksProject = true;
};

// Adds a command to the tool; the file that defines a command registers it
// with a static Registration.
struct Registration {
    explicit Registration(Command command);
};

const std::vector<Command>& commands();

// Refuses a command that goes by page names when the numbering has a gap,
// naming the missing number and `corvidane-cli renumber`.
void requireWholeNumbering();

// Writes a line to stdout (UTF-8).
void out(const QString& line);

// Small argument reader for the commands: flags and options in any order.
class Args {
public:
    explicit Args(QStringList args) : args_(std::move(args)) {}
    // Removes `flag` when present.
    bool flag(const QString& flag);
    // Removes `option VALUE` when present; UsageError when VALUE is missing.
    std::optional<QString> option(const QString& option);
    // The remaining arguments; UsageError when any of them looks like an option.
    QStringList rest() const;

private:
    QStringList args_;
};

} // namespace corvidane::cli
