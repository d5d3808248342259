// scan and devices: pages from a SANE scanner through the same scan job as
// the window's Scan It, without any dialog.

#include "cli/CliCommand.h"
#include "create/PdfNaming.h"
#include "create/PdfRendering.h"
#include "platform/Error.h"
#include "platform/Prompter.h"
#include "project/Settings.h"
#include "project/Workspace.h"
#include "scan/ScanJob.h"
#include "scan/SourceManagerBridge.h"

#include <QFileInfo>

#include <cmath>
#include <cstdio>

namespace corvidane::cli {
namespace {

// Splits at the first '=': "tl-x=10=2" gives name "tl-x" and value "10=2". eq <= 0 covers both a
// missing '=' and an empty name, and both are the usage error given. page 0 marks an option for
// the whole batch.
ScanSettings::Option deviceOption(const QString& text, int page, const char* usage) {
    const qsizetype eq = text.indexOf('=');
    if (eq <= 0)
        throw UsageError(usage);
    return {text.left(eq), text.mid(eq + 1), page};
}

// An absent option gives an empty string, so the setting stays unset. A present one must match an
// allowed word exactly, case included.
QString oneOf(const std::optional<QString>& value, const QStringList& allowed, const char* what) {
    if (!value)
        return {};
    if (!allowed.contains(*value))
        throw UsageError(
            QString("%1 must be one of %2").arg(what, allowed.join(", ")).toStdString());
    return *value;
}

// Every option read here is removed from args, so this must run before scan calls rest(), or those
// options would be refused as unknown.
ScanSettings readScanSettings(Args& args) {
    ScanSettings s;
    s.device = args.option("--device").value_or(QString());
    s.source = oneOf(args.option("--source"), {"flatbed", "feeder"}, "--source");
    s.mode = oneOf(args.option("--mode"), {"color", "gray", "lineart"}, "--mode");
    QStringList papers;
    // The accepted paper names are the keys of kScanAreas, so the list follows that table.
    for (const ScanArea& p : kScanAreas)
        papers << QLatin1String(p.key);
    s.paper = oneOf(args.option("--paper"), papers, "--paper");
    if (const auto dpi = args.option("--resolution")) {
        bool ok = false;
        const double value = dpi->toDouble(&ok);
        if (!ok || !std::isfinite(value) || value <= 0) // "nan" and "inf" read as numbers
            throw UsageError("--resolution needs a number of dots per inch");
        s.resolution = value;
    }
    // Each call removes the pair it found, so a repeated --option is collected in command-line
    // order until none is left.
    while (const auto option = args.option("--option"))
        s.options.append(deviceOption(*option, 0, "--option needs NAME=VALUE"));
    // From page N of the batch on: set just before that page's sheet starts.
    const char* pageUsage = "--page-option needs PAGE:NAME=VALUE with a page from 1";
    while (const auto option = args.option("--page-option")) {
        const qsizetype colon = option->indexOf(':');
        bool ok = false;
        // "3:source=ADF" gives page 3 and hands "source=ADF" on. A missing or leading colon leaves
        // ok false and ends in the same usage error.
        const int page = colon > 0 ? option->left(colon).toInt(&ok) : 0;
        if (!ok || page < 1)
            throw UsageError(pageUsage);
        s.options.append(deviceOption(option->mid(colon + 1), page, pageUsage));
    }
    return s;
}

// "1 page was", "3 pages were", "No page was".
QString pagesWere(int n) {
    if (n == 0)
        return "No page was";
    return n == 1 ? QString("1 page was") : QString("%1 pages were").arg(n);
}

// Why a batch ended before the source's last page, and what is left of it.
QString incompleteBatch(const ScanJobResult& result, bool pdfWanted) {
    // The driver's own reason comes first; only without one is the reason told from whether a page
    // was cancelled.
    QString reason = result.stopReason;
    if (reason.isEmpty())
        reason = result.cancelled ? "a page was cancelled at the scanner"
                                  : "the scanner reported a failure without a reason";
    QString text =
        QString("The scan stopped: %1. %2 kept").arg(reason, pagesWere(result.pagesWritten));
    text += pdfWanted ? "; no PDF was made from the incomplete batch." : ".";
    return text;
}

// Settings are read from args before --quality, --pdf and the flags, and rest() comes last, so
// every known option is gone before leftovers are refused.
int scan(const QStringList& arguments) {
    Args args(arguments);
    const ScanSettings scanSettings = readScanSettings(args);
    const std::optional<QString> quality = args.option("--quality");
    const std::optional<QString> pdf = args.option("--pdf");
    const bool gray = args.flag("--gray");
    const bool skipBlank = args.flag("--skip-blank");
    if (!args.rest().isEmpty())
        throw UsageError("scan takes no file arguments; name the PDF with --pdf FILE");

    const Settings settings = Settings::read(settingsFile());
    ScanJobOptions options;
    // The command-line flags can only add to the settings file: --gray or --skip-blank turns a
    // feature on, but nothing here turns off one the settings enable.
    options.convertToGray = gray || settings.forceGray;
    options.skipBlank = skipBlank || settings.skipBlank;
    options.quality = settings.pdfQuality;
    if (quality) {
        bool ok = false;
        options.quality = quality->toInt(&ok);
        if (!ok || options.quality < 1 || options.quality > 100)
            throw UsageError("--quality needs a number from 1 to 100");
    }
    if (pdf && pdf->isEmpty())
        throw UsageError("--pdf needs a file name");
    // The work folder must exist before the scanner is touched, since pages are written into it as
    // they arrive.
    if (!ensureWorkFolder())
        throw Error("Cannot create the folder " + workFolder());

    RegisterTwainIdentity();
    setSourceScanSettings(scanSettings);
    ScanJobHooks hooks;
    // Each page path is printed as soon as it is written, so a batch that fails later has still
    // listed the pages it kept.
    hooks.pageWritten = [](int, const QString& path) { out(path); };
    const ScanJobResult result = runScanJob(options, hooks);
    // No batch acquired at all is a failure with kScanAborted, before any blank-page count is
    // reported.
    if (!result.acquired)
        throw Error(kScanAborted);
    // Beside the paths of the pages kept, not among them.
    if (const QString skipped = skippedBlankText(result); !skipped.isEmpty())
        std::fprintf(stderr, "%s\n", qPrintable(skipped));
    // A batch cut short is no success, and a PDF of part of it would pass for
    // the whole; the pages written stay in the project.
    if (!result.complete)
        throw Error(incompleteBatch(result, pdf.has_value()));
    // The rescan advice only informs; the pages are kept and the command goes on.
    if (result.estimatedDpi > kRescanAboveDpi)
        showMessage(kRescanAdvice);

    if (pdf) {
        // One-Step: the project, with the new pages, becomes the PDF at once.
        const QString path = QFileInfo(*pdf).absoluteFilePath();
        // The PDF is made from every page of the project, pages from before this scan included,
        // since projectPageFiles takes the whole pageCount().
        const PaperSize paper = paperSizeOf(settings);
        const DocumentTexts texts{defaultTitle(path), settings.pdfAuthor, {}, {}};
        writePdf(path, projectPageFiles(pageCount()), paper, texts, {}, {}, {}, nullptr,
                 pdfSizeFromName(settings.pdfSize));
        out(path);
    }
    return 0;
}

int devices(const QStringList& arguments) {
    if (!Args(arguments).rest().isEmpty())
        throw UsageError("devices takes no arguments");
    // An empty list is said on stderr, yet the command still exits 0.
    const QList<ScanDevice> found = listScanDevices();
    if (found.isEmpty())
        std::fprintf(stderr, "No scanner was found.\n");
    for (const ScanDevice& d : found)
        out(QString("%1\t%2 %3 (%4)").arg(d.name, d.vendor, d.model, d.type));
    return 0;
}

const Registration scanCommand(
    {"scan",
     "scan [--device NAME] [--source flatbed|feeder] [--resolution DPI] "
     "[--mode color|gray|lineart] [--paper full|letter|legal|a4|a5] [--option NAME=VALUE]... "
     "[--page-option PAGE:NAME=VALUE]... [--gray] [--skip-blank] [--quality Q] [--pdf FILE]",
     "scans one batch as new pages (--skip-blank, or Skip Blank Pages in the settings: blank "
     "pages are dropped and counted on stderr), with --pdf then makes the PDF (One-Step)",
     scan});
const Registration devicesCommand({"devices", "devices",
                                   "lists the scanners SANE finds (name, then maker and model)",
                                   devices, false, false});

} // namespace
} // namespace corvidane::cli
