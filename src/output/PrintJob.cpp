#include "output/PrintJob.h"

#include "output/PrintFile.h"
#include "platform/Error.h"
#include "platform/JpegCodec.h"
#include "platform/JpegImage.h"
#include "platform/SafeFile.h"
#include "project/PageFit.h"
#include "project/Workspace.h"

#include <QFileInfo>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>

namespace corvidane {

int printScale(int printerDpi, int screenDpi) {
    if (printerDpi <= 0 || screenDpi <= 0)
        return 1;
    return std::max(1, printerDpi / screenDpi);
}

QRect printTarget(QSize image, int sx, int sy, QSize printable) {
    const qint64 width = qint64(image.width()) * sx;
    const qint64 height = qint64(image.height()) * sy;
    if (width <= 0 || height <= 0)
        return {};
    if (width <= printable.width() && height <= printable.height())
        return QRect(0, 0, int(width), int(height));
    // Too large for the printable area: the whole page, scaled down to fit.
    const double factor = std::min(double(printable.width()) / double(width),
                                   double(printable.height()) / double(height));
    return QRect(0, 0, std::max(1, int(std::floor(double(width) * factor))),
                 std::max(1, int(std::floor(double(height) * factor))));
}

QRect printPlacement(QSize image, int sx, int sy, QSize printable, QSizeF paper) {
    QRect target = printTarget(image, sx, sy, printable);
    if (target.isEmpty() || fillsPaper(image, paper))
        return target;
    target.moveTopLeft(QPoint((printable.width() - target.width()) / 2,
                              (printable.height() - target.height()) / 2));
    return target;
}

namespace {

void report(const PrintHooks& hooks, const QString& text) {
    if (hooks.status)
        hooks.status(text);
}

// Ends a begun job that must not print: aborted where the printer's engine
// can. A PDF file's job is dropped with its temporary file.
void abandon(QPrinter& printer, const PrintFile* file, QPainter& painter) {
    if (!file)
        printer.abort();
    painter.end();
}

QString pagesSent(int sent, int count) {
    return QString("%1 of %2 %3").arg(sent).arg(count).arg(count == 1 ? "page" : "pages");
}

// Throws, naming the page, when a page of the project cannot be decoded.
// Qt's printer engines cannot withdraw a begun job (QPrinter::abort does not
// stop a CUPS job from being handed over at its end), so the pages are checked
// before the job begins: a damaged page prints nothing rather than half a
// job. The check decodes at a small scale, which still reads all of the
// picture data, and walks every segment to the end marker as Create does: a
// page larger than a page may be, cut short or damaged fails it.
void checkPages(int count, const PrintHooks& hooks) {
    for (int page = 1; page <= count; ++page) {
        try {
            const QByteArray data = readJpegFile(pageFile(page));
            decodeJpegScaled(data, 64, pageFile(page));
            readJpegHeader(data, pageFile(page), JpegCheck::Whole);
        } catch (const std::exception& e) {
            report(hooks, QString("Printing stopped at page %1: %2 sent to the printer.")
                              .arg(page)
                              .arg(pagesSent(0, count)));
            throw Error(QString("Page %1 cannot be printed, so nothing was sent to the printer. %2")
                            .arg(page)
                            .arg(QString::fromStdString(e.what())));
        }
    }
}

} // namespace

int printPages(QPrinter& printer, int count, QSize screenDpi, const PrintHooks& hooks) {
    // Nothing to print: no blank sheet, no job.
    if (count <= 0)
        throw Error(kNoPagesToPrint);
    // A PDF file's place is judged before any page is read.
    const std::unique_ptr<PrintFile> file = PrintFile::forPrinter(printer);
    checkPages(count, hooks);
    QPagedPaintDevice& device = file ? file->device() : static_cast<QPagedPaintDevice&>(printer);
    QPainter painter;
    if (!painter.begin(&device))
        throw Error("The printer " + printer.printerName() +
                    " could not start the print job; nothing was printed.");
    const int sx = printScale(device.logicalDpiX(), screenDpi.width());
    const int sy = printScale(device.logicalDpiY(), screenDpi.height());
    const QSize printable(device.width(), device.height());
    const QSizeF paper = device.pageLayout().fullRectPoints().size();
    int sent = 0;
    for (int page = 1; page <= count; ++page) {
        QImage image;
        try {
            // One page decoded at a time: a project of scans never sits in memory whole.
            image = loadJpegFile(pageFile(page));
        } catch (const std::exception& e) {
            // The begun job must not stay open, nor be printed half.
            abandon(printer, file.get(), painter);
            report(hooks, QString("Printing stopped at page %1: %2 sent to the printer.")
                              .arg(page)
                              .arg(pagesSent(sent, count)));
            throw Error(QString("Page %1 could not be printed, so the print job was cancelled "
                                "(%2 sent to the printer). %3")
                            .arg(page)
                            .arg(pagesSent(sent, count))
                            .arg(QString::fromStdString(e.what())));
        }
        report(hooks, QString("Sending Page %1 to the printer.").arg(page));
        if (hooks.step)
            hooks.step(page, count);
        painter.drawImage(printPlacement(image.size(), sx, sy, printable, paper), image);
        ++sent;
        if (page < count && !(device.newPage() && !(file && file->failed()))) {
            abandon(printer, file.get(), painter);
            report(hooks, QString("Printing stopped after page %1: %2 sent to the printer.")
                              .arg(page)
                              .arg(pagesSent(sent, count)));
            if (file)
                file->check(); // the file's own reason: a full disk, a size limit
            throw Error(QString("The printer could not start page %1; the print job was cancelled.")
                            .arg(page + 1));
        }
    }
    if (!painter.end()) {
        if (file)
            file->check();
        throw Error("The printer " + printer.printerName() + " could not finish the print job.");
    }
    if (file)
        file->commit();
    // Said once the job is handed over whole, not before a failure to end it.
    report(hooks, "All documents have been sent to the printer!");
    return sent;
}

int printPagesToPdf(const QString& target, int count, int dpi, const PrintHooks& hooks) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setResolution(dpi);
    // The pages are US Letter pages.
    printer.setPageSize(QPageSize(QPageSize::Letter));
    printer.setDocName(QFileInfo(target).completeBaseName());
    printer.setOutputFileName(target);
    return printPages(printer, count, QSize(kDefaultScreenDpi, kDefaultScreenDpi), hooks);
}

} // namespace corvidane
