// corvidane-cli: the program's engine without windows, on the project of a
// ProgramFolder (--home DIR, else CORVIDANE_HOME, else the program's folder or,
// installed, the per-user folder).

#include "cli/CliCommand.h"
#include "platform/Error.h"
#include "project/ProjectLock.h"
#include "project/WorkFolderSwap.h"
#include "project/Workspace.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvidane::cli {

namespace {
std::vector<Command>& registry() {
    static std::vector<Command> list;
    return list;
}

// The bytes of a text that is no UTF-8, printable: others as \xNN.
QString shownBytes(const QByteArray& raw) {
    QString shown;
    for (const char c : raw) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F)
            shown += QChar(byte);
        else
            shown += QString("\\x%1").arg(byte, 2, 16, QChar('0'));
    }
    return shown;
}

// Every name the tool is given must come back as the same bytes when it is
// used as a path; a name that is no UTF-8 would be decoded with replacement
// characters and name another file.
void refuseNamesThatAreNoUtf8(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const QByteArray raw(argv[i]);
        if (QFile::encodeName(QFile::decodeName(raw)) != raw)
            throw UsageError(QString("argument %1 (\"%2\") is not valid UTF-8; corvidane-cli "
                                     "cannot use it as a name. Rename the file or folder so "
                                     "that its name is UTF-8.")
                                 .arg(i)
                                 .arg(shownBytes(raw))
                                 .toStdString());
    }
    const QByteArray home = qgetenv("CORVIDANE_HOME");
    if (QFile::encodeName(QFile::decodeName(home)) != home)
        throw corvidane::Error(QString("CORVIDANE_HOME (\"%1\") is not valid UTF-8; "
                                       "corvidane-cli cannot use it as a folder name.")
                                   .arg(shownBytes(home)));
}

// The folder a command works in must be there: a command that finds no
// project in a folder that does not exist must not report success.
void requireProgramFolder() {
    const QString home = programFolder();
    const QFileInfo info(home);
    if (!info.exists())
        throw corvidane::Error("The folder " + home + " does not exist; nothing was done.");
    if (!info.isDir())
        throw corvidane::Error(home + " is not a folder; nothing was done.");
}

// The command named on the command line (after the tool's own options), or
// nullptr when there is none or it is unknown.
const Command* namedCommand(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--home") {
            ++i;
            continue;
        }
        if (!arg.empty() && arg[0] == '-')
            continue;
        for (const Command& c : registry())
            if (arg == c.name)
                return &c;
        return nullptr;
    }
    return nullptr;
}

// A GUI application for the commands that draw: off screen unless a platform
// is asked for. Without XDG_RUNTIME_DIR Qt falls back to a private folder of
// its own under /tmp and warns on stderr; that folder is made and named here
// so that the command's output stays its own.
std::unique_ptr<QCoreApplication> makeApplication(int& argc, char** argv) {
    const Command* command = namedCommand(argc, argv);
    if (!command || !command->needsGui)
        return std::make_unique<QCoreApplication>(argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        const std::string dir = "/tmp/runtime-" + std::to_string(getuid());
        ::mkdir(dir.c_str(), 0700);
        struct stat st {};
        if (::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() &&
            (st.st_mode & 0777) == 0700)
            qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(dir));
    }
    return std::make_unique<QGuiApplication>(argc, argv);
}

// The whole help: the manual page and the shell completion are made from
// this text when the tool is built, so it names every option, command, exit
// status and variable the tool knows. Its layout is what they read: a
// section starts with an unindented line ending in ':', each entry is a line
// indented by two spaces and its description the lines indented by six.
void printUsage(FILE* stream) {
    std::fprintf(stream,
                 "usage: corvidane-cli [--home DIR] COMMAND [ARGS]\n\n"
                 "Works on the project (the page files Page1.jpg ... PageN.jpg) of a\n"
                 "Corvidane folder: --home DIR, else $CORVIDANE_HOME, else the program's folder\n"
                 "(an installed program: $XDG_DATA_HOME/corvidane).\n\n"
                 "options:\n"
                 "  --home DIR\n"
                 "      works in the Corvidane folder DIR (it must exist)\n"
                 "  -h, --help\n"
                 "      prints this help and ends\n\n"
                 "commands:\n");
    for (const Command& c : registry()) {
        // A summary of several lines keeps every line in its place.
        const QString summary = QString::fromUtf8(c.summary).replace('\n', "\n      ");
        std::fprintf(stream, "  %s\n      %s\n", c.synopsis, qUtf8Printable(summary));
    }
    std::fprintf(
        stream,
        "\nexit status:\n"
        "  0\n"
        "      the command did its work\n"
        "  1\n"
        "      the command failed; a message on stderr says why\n"
        "  2\n"
        "      the command line was wrong (unknown command or option, missing value)\n\n"
        "environment:\n"
        "  CORVIDANE_HOME\n"
        "      the Corvidane folder, unless --home names one\n"
        "  XDG_DATA_HOME\n"
        "      an installed program's Corvidane folder is $XDG_DATA_HOME/corvidane\n"
        "      (~/.local/share/corvidane when unset), made on first use\n"
        "  QT_QPA_PLATFORM\n"
        "      the window system of the commands that draw or print (offscreen when unset)\n"
        "  SANE_CONFIG_DIR\n"
        "      where SANE reads its scanner configuration (scan, devices)\n\n"
        "files:\n"
        "  Corvidane.dat\n"
        "      the settings file in the Corvidane folder\n"
        "  sane-sources.ini\n"
        "      the scanner chosen last and the settings last used with each scanner\n"
        "  Temp/\n"
        "      the project's page files Page1.jpg ... PageN.jpg\n");
}
} // namespace

Registration::Registration(Command command) {
    registry().push_back(std::move(command));
}

const std::vector<Command>& commands() {
    return registry();
}

void requireWholeNumbering() {
    corvidane::requireWholeNumbering(
        "Run \"corvidane-cli renumber\" to close the gap; nothing was changed.");
}

void out(const QString& line) {
    std::fprintf(stdout, "%s\n", qUtf8Printable(line));
    std::fflush(stdout);
}

bool Args::flag(const QString& flag) {
    return args_.removeAll(flag) > 0;
}

std::optional<QString> Args::option(const QString& option) {
    const qsizetype i = args_.indexOf(option);
    if (i < 0)
        return std::nullopt;
    if (i + 1 >= args_.size())
        throw UsageError(option.toStdString() + " needs a value");
    const QString value = args_.at(i + 1);
    args_.remove(i, 2);
    return value;
}

QStringList Args::rest() const {
    for (const QString& a : args_)
        if (a.startsWith("--") || (a.startsWith('-') && a.size() > 1))
            throw UsageError("unknown option " + a.toStdString());
    return args_;
}

} // namespace corvidane::cli

int main(int argc, char** argv) {
    using namespace corvidane;
    // A reader that goes away (`scan | head -1`) fails our writes to stdout
    // instead of killing the tool in the middle of its work. The signal is
    // also blocked for every thread to come: scanner drivers' threads set its
    // handling back and forth while they run.
    std::signal(SIGPIPE, SIG_IGN);
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    // A write past the file-size limit (ulimit -f) fails with EFBIG and is
    // reported like a full disk, instead of killing the tool without a word.
    std::signal(SIGXFSZ, SIG_IGN);
    const std::unique_ptr<QCoreApplication> app = cli::makeApplication(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    // A reader that goes away (`... | head -1`) ends the output, not the
    // work: writes then fail instead of killing the process.
    std::signal(SIGPIPE, SIG_IGN);

    std::sort(cli::registry().begin(), cli::registry().end(),
              [](const cli::Command& a, const cli::Command& b) {
                  // flush first, then the rest by name
                  const bool af = std::string(a.name) == "flush",
                             bf = std::string(b.name) == "flush";
                  return af != bf ? af : std::string(a.name) < std::string(b.name);
              });

    try {
        cli::refuseNamesThatAreNoUtf8(argc, argv);
        while (!args.isEmpty() && args.first().startsWith('-')) {
            const QString opt = args.takeFirst();
            if (opt == "--help" || opt == "-h") {
                cli::printUsage(stdout);
                return 0;
            }
            if (opt == "--home") {
                if (args.isEmpty())
                    throw cli::UsageError("--home needs a folder");
                setProgramFolderOverride(args.takeFirst());
                continue;
            }
            throw cli::UsageError("unknown option " + opt.toStdString());
        }
        if (args.isEmpty())
            throw cli::UsageError("no command given");
        const QString name = args.takeFirst();
        for (const cli::Command& c : cli::registry()) {
            if (name == c.name) {
                cli::requireProgramFolder();
                // One command at a time on the project; taking the lock also
                // finishes a page reordering a killed command left.
                ProjectLock lock;
                if (c.locksProject)
                    lock = ProjectLock::acquire();
                // What a killed Open Project left is cleaned up first.
                recoverWorkFolder();
                return c.run(args);
            }
        }
        throw cli::UsageError("unknown command " + name.toStdString());
    } catch (const cli::UsageError& e) {
        std::fprintf(stderr, "corvidane-cli: %s\n\n", e.what());
        cli::printUsage(stderr);
        return 2;
    } catch (const Error& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "corvidane-cli: out of memory; the command was stopped.\n");
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
