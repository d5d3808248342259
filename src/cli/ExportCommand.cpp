// export: the project's pages (or one page) as JPEG, BMP or TIFF files,
// through the same code as File > "Export Project..." and "Export...".

#include "cli/CliCommand.h"
#include "output/PageExport.h"
#include "platform/Error.h"
#include "project/OutputPlace.h"
#include "project/Workspace.h"

#include <QFileInfo>

namespace corvidane::cli {
namespace {

int exportCommand(const QStringList& arguments) {
    Args args(arguments);
    const std::optional<QString> kindText = args.option("--kind");
    const std::optional<QString> pageText = args.option("--page");
    const QStringList rest = args.rest();
    if (!kindText)
        throw UsageError("export needs --kind jpg|bmp|tif");
    const std::optional<ExportKind> kind = exportKindNamed(*kindText);
    if (!kind)
        throw UsageError("--kind must be jpg, bmp or tif, not " + kindText->toStdString());
    if (rest.size() != 1)
        throw UsageError("export needs exactly one BASE name");
    // BASE is a file name: a folder's dot would be taken for an extension,
    // and a folder with a trailing slash would give names like "-Page1.jpg".
    const QString named = rest.first();
    // An empty name would become files named "-Page1.jpg" in the current folder.
    if (named.isEmpty())
        throw UsageError("export needs a BASE name; an empty one names no file");
    // The working folder, or a name in it, is no place for exported pages.
    refuseOutputInWorkFolder(QFileInfo(named).absoluteFilePath());
    if (named.endsWith('/') || QFileInfo(named).isDir())
        throw UsageError(named.toStdString() +
                         " names a folder; give a file name in it, such as FOLDER/scan");
    const QString base = ExportBase(QFileInfo(named).absoluteFilePath());

    const int count = pageCount();
    if (count == 0)
        throw Error("The project has no pages (no page files in " + workFolder() +
                    "); nothing was exported.");
    if (pageText) {
        bool ok = false;
        const int page = pageText->toInt(&ok, 10);
        if (!ok || page < 1)
            throw UsageError("--page needs a page number from 1 up");
        if (page > count)
            throw Error(
                QString("The project has %1 pages; there is no page %2.").arg(count).arg(page));
        out(exportSelectedPage(*kind, nthPageFile(page), base));
        return 0;
    }
    requireWholeNumbering();
    for (const QString& file : exportProject(*kind, base, count))
        out(file);
    return 0;
}

const Registration registration(
    {"export", "export --kind jpg|bmp|tif [--page N] BASE",
     "writes the pages as BASE-Page<n>.<kind> (or page N as BASE.<kind>); an extension of BASE "
     "is dropped",
     exportCommand});

} // namespace
} // namespace corvidane::cli
