// import: picture files as new pages at the end of the project.

#include "cli/CliCommand.h"
#include "edit/PictureIntake.h"
#include "platform/Error.h"
#include "project/Settings.h"
#include "project/Workspace.h"

#include <cstdio>

namespace corvidane::cli {
namespace {

int importPictures(const QStringList& arguments) {
    Args args(arguments);
    const std::optional<QString> qualityText = args.option("--quality");
    const QStringList files = args.rest();
    if (files.isEmpty())
        throw UsageError("import needs at least one picture file");
    int quality = Settings::read(settingsFile()).pdfQuality;
    if (qualityText) {
        bool ok = false;
        quality = qualityText->toInt(&ok);
        if (!ok || quality < 1 || quality > 100)
            throw UsageError("--quality must be a whole number from 1 to 100");
    }
    // Every picture that can be read becomes a page, in the order given; a
    // file that is no picture or cannot be read adds nothing and makes the
    // exit status 1.
    int status = 0;
    for (const QString& file : files) {
        if (!isAcceptedPicture(file)) {
            std::fprintf(stderr, "%s\n", qUtf8Printable(notAPictureText(file)));
            status = 1;
            continue;
        }
        try {
            out(ImportPictureAsPage(file, quality));
        } catch (const Error& e) {
            std::fprintf(stderr, "%s\n", e.what());
            status = 1;
        }
    }
    return status;
}

const Registration importCommand(
    {"import", "import [--quality N] FILE...",
     "adds each picture as the next page (on a white letter page; quality from the settings "
     "file unless --quality)",
     importPictures});

} // namespace
} // namespace corvidane::cli
