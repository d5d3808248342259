// create: the project's pages as one PDF, through the same rendering as the
// window's Create command.

#include "cli/CliCommand.h"
#include "cli/OcrOptions.h"
#include "create/PdfEstimate.h"
#include "create/PdfNaming.h"
#include "create/PdfRendering.h"
#include "platform/Error.h"
#include "project/OutputPlace.h"
#include "project/Settings.h"
#include "project/Workspace.h"

#include <QFileInfo>

#include <utility>

namespace corvidane::cli {
namespace {

// Where the PDF goes: the given file, or the settings' autosave scheme and
// folder. An unknown scheme fails naming it, as in the window.
QString outputPath(const std::optional<QString>& output, const Settings& settings) {
    // A relative -o is resolved against the current directory, so the work-folder check and the
    // printed path both see a full path.
    if (output)
        return QFileInfo(*output).absoluteFilePath();
    return autoName(settings.saveScheme, settings.pdfAutoDir).path;
}

// The page size --paper names.
PaperSize namedPaperSize(const QString& name) {
    static const std::pair<const char*, PaperSize> names[] = {{"letter", PaperSize::Letter},
                                                              {"legal", PaperSize::Legal},
                                                              {"a4", PaperSize::A4},
                                                              {"actual", PaperSize::Actual}};
    // Exact, case-sensitive match: "A4" or "Letter" reaches the UsageError.
    for (const auto& [text, paper] : names)
        if (name == QLatin1String(text))
            return paper;
    throw UsageError("--paper must be one of letter, legal, a4, actual");
}

// The PDF size a flag names, else the settings' one; one flag at most.
std::optional<PdfSize> chosenPdfSize(Args& args) {
    static const std::pair<const char*, PdfSize> flags[] = {{"--original", PdfSize::Original},
                                                            {"--compact", PdfSize::Compact},
                                                            {"--smallest", PdfSize::Smallest}};
    std::optional<PdfSize> chosen;
    // Every flag is taken out of args even after one has matched, so a second one is seen. With
    // --original --compact, the command fails at --compact instead of leaving it for rest().
    for (const auto& [flag, size] : flags) {
        if (!args.flag(flag))
            continue;
        if (chosen)
            throw UsageError("--original, --compact and --smallest exclude each other");
        chosen = size;
    }
    // Empty when no flag was given; create then falls back to the settings' PDF size.
    return chosen;
}

int create(const QStringList& arguments) {
    Args args(arguments);
    // Options first, so that a value such as a title "--draft" is taken as a value.
    const std::optional<QString> output = args.option("-o");
    const std::optional<QString> title = args.option("--title");
    const std::optional<QString> author = args.option("--author");
    const std::optional<QString> subject = args.option("--subject");
    const std::optional<QString> keywords = args.option("--keywords");
    const std::optional<QString> paperName = args.option("--paper");
    const bool automatic = args.flag("--auto");
    const bool letter = args.flag("--letter");
    const bool legal = args.flag("--legal");
    const bool ocr = args.flag("--ocr");
    const std::optional<QString> lang = args.option("--lang");
    const std::optional<PdfSize> chosenSize = chosenPdfSize(args);
    const bool estimate = args.flag("--estimate");
    // Every option and flag has been removed by now, so any word left is refused here, and rest()
    // itself refuses one that looks like an option.
    if (!args.rest().isEmpty())
        throw UsageError("create takes no file arguments; name the PDF with -o FILE");
    if (estimate && (output || automatic || ocr))
        throw UsageError("--estimate writes nothing: it takes no -o, --auto or --ocr");
    // Outside --estimate, exactly one of -o and --auto is needed: giving both, or neither, is
    // refused.
    if (!estimate && output.has_value() == automatic)
        throw UsageError("create needs either -o FILE or --auto");
    if (output && output->isEmpty())
        throw UsageError("-o needs a file name");
    // Each flag given counts one, so any two of the three are refused.
    if (int(letter) + int(legal) + int(paperName.has_value()) > 1)
        throw UsageError("--letter, --legal and --paper exclude each other");
    // The page size given here, else the settings' one.
    std::optional<PaperSize> chosen;
    if (letter)
        chosen = PaperSize::Letter;
    else if (legal)
        chosen = PaperSize::Legal;
    else if (paperName)
        chosen = namedPaperSize(*paperName);
    if (lang && !ocr)
        throw UsageError("--lang chooses the languages of --ocr");

    // Every usage check comes before the settings and the project are read, so a wrong command
    // line ends with status 2 before any file is looked at.
    const Settings settings = Settings::read(settingsFile());
    const int count = pageCount();
    if (count == 0)
        throw Error("The project has no pages (no page files in " + workFolder() +
                    "); no PDF was written.");
    // Checked after the empty-project test, so a project without pages gets the no-pages message
    // rather than one about a gap.
    requireWholeNumbering();

    const PdfSize size = chosenSize.value_or(pdfSizeFromName(settings.pdfSize));
    // The estimate returns before the paper size and output path are worked out, so an unknown
    // autosave scheme does not stop it.
    if (estimate) {
        out(estimateText(estimatePdfSize(projectPageFiles(count), size)));
        return 0;
    }
    const PaperSize paper = chosen.value_or(paperSizeOf(settings));
    const QString path = outputPath(output, settings);
    refuseOutputInWorkFolder(path); // before the pages are read for their texts
    // The default title is derived from the final path, so it follows -o and the autosave name
    // alike.
    const DocumentTexts texts{title.value_or(defaultTitle(path)),
                              author.value_or(settings.pdfAuthor), subject.value_or(QString()),
                              keywords.value_or(QString())};
    const QStringList pages = projectPageFiles(count);
    PageTexts pageTexts;
    if (ocr) {
        const std::optional<PageTexts> read = readPageTexts(pages, ocrLanguages(lang, settings));
        // No texts were read: status 2, and no PDF is written.
        if (!read)
            return 2;
        pageTexts = *read;
    }
    writePdf(path, pages, paper, texts, {}, {}, pageTexts, nullptr, size);
    // The path printed is the absolute one, which for --auto is the name that autoName chose.
    out(path);
    return 0;
}

// Only four fields are given, so needsGui stays false and locksProject true: create runs holding
// the ProjectLock, without a GUI application.
const Registration createCommand(
    {"create",
     "create (-o FILE | --auto | --estimate) [--paper letter|legal|a4|actual | --letter | "
     "--legal] [--original | --compact | --smallest] [--title T] [--author A] [--subject S] "
     "[--keywords K] [--ocr [--lang eng+deu]]",
     "writes the project's pages as one PDF (Create It); --paper actual: each page the size of "
     "its picture at the resolution it records (letter when none); --compact: text pages black "
     "and white, others smaller JPEGs, --smallest: also at most 150 dpi, --original: the pages "
     "as scanned (default: the settings' PDF size); --estimate prints the PDF's size and writes "
     "nothing; --ocr makes it searchable",
     create});

} // namespace
} // namespace corvidane::cli
