// flush and pages: the project's page files.

#include "cli/CliCommand.h"
#include "ocr/TextCache.h"
#include "project/Workspace.h"

namespace corvidane::cli {
namespace {

int flush(const QStringList& args) {
    if (!Args(args).rest().isEmpty())
        throw UsageError("flush takes no arguments");
    deleteMatchingFiles("*.jpg");
    // The texts read from the pages go with them.
    TextCache().clear();
    return 0;
}

int pages(const QStringList& args) {
    if (!Args(args).rest().isEmpty())
        throw UsageError("pages takes no arguments");
    for (const QString& path : listProjectFiles(workFolder()))
        out(path);
    return 0;
}

const Registration flushCommand({"flush", "flush",
                                 "deletes every page file of the project (Flush All)", flush});
const Registration pagesCommand({"pages", "pages", "prints the project's page files in page order",
                                 pages});

} // namespace
} // namespace corvidane::cli
