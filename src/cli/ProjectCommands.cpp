// save-project and open-project: the project as one ".jct" file, through the
// same code as File > "Save Project..." and File > "Open Project..".

#include "cli/CliCommand.h"
#include "output/ProjectFile.h"
#include "platform/Error.h"
#include "project/Workspace.h"

#include <QFileInfo>

namespace corvidane::cli {
namespace {

// The one name after the command, shared by both commands. rest() already refuses anything that
// looks like an option. A count other than one, or an empty name, is a UsageError that names the
// command.
QString onlyFile(const QStringList& arguments, const char* command) {
    const QStringList rest = Args(arguments).rest();
    if (rest.size() != 1)
        throw UsageError(std::string(command) + " needs exactly one FILE.jct");
    if (rest.first().isEmpty())
        throw UsageError(std::string(command) + " needs a FILE.jct; an empty name names no file");
    return rest.first();
}

int saveProjectCommand(const QStringList& arguments) {
    // The name is made absolute, so the path printed on success is the file written, whatever the
    // current folder.
    const QString file = QFileInfo(onlyFile(arguments, "save-project")).absoluteFilePath();
    const int count = pageCount();
    if (count == 0)
        throw Error("The project has no pages (no page files in " + workFolder() +
                    "); no project file was written.");
    // A gap in the page numbering stops the save before the project file is touched.
    requireWholeNumbering();
    saveProject(file, count);
    out(file);
    return 0;
}

int openProjectCommand(const QStringList& arguments) {
    const QString file = onlyFile(arguments, "open-project");
    // A negative count means the file could not be read as a project. Otherwise the restored pages
    // 1 to count are printed.
    const int count = restoreProject(file);
    if (count < 0)
        throw Error(notAProjectText(file));
    for (int n = 1; n <= count; ++n)
        out(pageFile(n));
    return 0;
}

const Registration saveCommand({"save-project", "save-project FILE.jct",
                                "writes the project's pages into one project file (Save "
                                "Project)",
                                saveProjectCommand});
const Registration openCommand({"open-project", "open-project FILE.jct",
                                "makes the project exactly the pages of a project file (Open "
                                "Project)",
                                openProjectCommand});

} // namespace
} // namespace corvidane::cli
