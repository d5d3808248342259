// print: the project's pages as one print job, through the same printing code
// as File > "Print Project...", on a printer or into a PDF file.

#include "cli/CliCommand.h"
#include "output/PrintJob.h"
#include "platform/Error.h"
#include "project/OutputPlace.h"
#include "project/Workspace.h"

#include <QFileInfo>
#include <QPageSize>
#include <QPrinter>
#include <QPrinterInfo>

namespace corvidane::cli {
namespace {

// The resolution of the PDF file --output writes.
constexpr int kPdfDpi = 600;

int print(const QStringList& arguments) {
    Args args(arguments);
    const std::optional<QString> printerName = args.option("--printer");
    const std::optional<QString> output = args.option("--output");
    if (!args.rest().isEmpty())
        throw UsageError("print takes no file arguments; name a PDF file with --output FILE");
    if (printerName && output)
        throw UsageError("--printer and --output exclude each other");
    if (printerName && printerName->isEmpty())
        throw UsageError("--printer needs a printer name");
    if (output && output->isEmpty())
        throw UsageError("--output needs a file name");

    PrintHooks hooks;
    hooks.status = [](const QString& text) { out(text); };
    const int count = pageCount();
    if (count == 0)
        throw Error(kNoPagesToPrint); // before any printer or file is looked at
    requireWholeNumbering();
    if (output) {
        const QString path = QFileInfo(*output).absoluteFilePath();
        refuseOutputInWorkFolder(path);
        if (QFileInfo(path).isDir())
            throw UsageError(output->toStdString() + " is a folder; give a PDF file name");
        // What is written is a PDF: any other name would hide it, or replace
        // a file of another kind with one.
        if (!path.endsWith(".pdf", Qt::CaseInsensitive))
            throw UsageError("--output writes a PDF file; give a name ending in .pdf, not " +
                             output->toStdString());
        printPagesToPdf(path, count, kPdfDpi, hooks);
        return 0;
    }

    const QPrinterInfo info =
        printerName ? QPrinterInfo::printerInfo(*printerName) : QPrinterInfo::defaultPrinter();
    if (info.isNull()) {
        if (printerName)
            throw Error("There is no printer named " + *printerName +
                        "; nothing was printed. The printers: " +
                        (QPrinterInfo::availablePrinterNames().isEmpty()
                             ? QString("none")
                             : QPrinterInfo::availablePrinterNames().join(", ")) +
                        ".");
        throw Error("There is no default printer; nothing was printed. Name one with "
                    "--printer NAME or print to a file with --output FILE.pdf.");
    }
    QPrinter printer(info, QPrinter::HighResolution);
    // The printer's own default paper (its PPD or IPP default media), as the
    // print dialog takes it, rather than the locale's.
    if (const QPageSize paper = info.defaultPageSize(); paper.isValid())
        printer.setPageSize(paper);
    printer.setDocName("Corvidane");
    printPages(printer, count, QSize(kDefaultScreenDpi, kDefaultScreenDpi), hooks);
    return 0;
}

const Registration registration(
    {"print", "print [--printer NAME | --output FILE.pdf]",
     "prints the pages in page order as one job on the default printer (or NAME), or into a "
     "PDF file at 600 dpi",
     print, /*needsGui=*/true});

} // namespace
} // namespace corvidane::cli
