#include "output/PrintJob.h"

#include "platform/Error.h"
#include "platform/JpegCodec.h"
#include "platform/JpegImage.h"
#include "platform/SafeFile.h"
#include "project/Workspace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QTemporaryFile>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <exception>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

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

namespace {

void report(const PrintHooks& hooks, const QString& text) {
    if (hooks.status)
        hooks.status(text);
}

// Ends a begun job that must not print: aborted where the printer's engine
// can (the PDF engine cannot; its partial file is discarded by PartialPdf).
void abandon(QPrinter& printer, QPainter& painter) {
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

// True when the file ends with the PDF end-of-file marker: the writer got to
// its last line, so nothing was cut off by a full disk on the way.
bool endsLikePdf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() < 64)
        return false;
    file.seek(file.size() - 32);
    return file.read(32).contains("%%EOF");
}

void syncFile(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw Error("Unable to write to " + path + ". " + systemReason(errno));
    const int synced = ::fsync(fd);
    const int error = errno;
    ::close(fd);
    if (synced != 0)
        throw Error("Unable to write to " + path + ". " + systemReason(error));
}

// A PDF file a job prints to, written whole or not at all: the printer
// writes a temporary file beside it, which replaces the target only when the
// job ended and the file is complete; otherwise it is removed. A printer that
// does not print to a PDF file is left alone.
class PartialPdf {
public:
    explicit PartialPdf(QPrinter& printer) : printer_(printer) {
        if (printer.outputFormat() != QPrinter::PdfFormat || printer.outputFileName().isEmpty())
            return;
        target_ = QFileInfo(printer.outputFileName()).absoluteFilePath();
        refuseSpecialFile(target_, "Cannot create file");
        const QFileInfo info(target_);
        partial_ = std::make_unique<QTemporaryFile>(
            info.absoluteDir().filePath("." + info.fileName() + ".XXXXXX.part"));
        if (!partial_->open())
            throw Error("Cannot create file " + target_ + ". " + partial_->errorString());
        partial_->close();
        printer.setOutputFileName(partial_->fileName());
    }
    ~PartialPdf() {
        if (partial_)
            printer_.setOutputFileName(target_);
    }
    PartialPdf(const PartialPdf&) = delete;
    PartialPdf& operator=(const PartialPdf&) = delete;

    // After the job ended: the file replaces the target, or Error.
    void commit() {
        if (!partial_)
            return;
        const QString name = partial_->fileName();
        if (!endsLikePdf(name))
            throw Error("Unable to write to " + target_ +
                        ". The PDF file could not be written whole (is the disk full?).");
        // The temporary file is private (0600); the PDF gets the former
        // file's permissions, or those of a new file under the umask.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        struct stat former {};
        const mode_t mode = ::stat(QFile::encodeName(target_).constData(), &former) == 0
                                ? (former.st_mode & 07777)
                                : (0666 & ~mask);
        if (::chmod(QFile::encodeName(name).constData(), mode) != 0)
            throw Error("Unable to write to " + target_ + ". " + systemReason(errno));
        syncFile(name);
        if (std::rename(QFile::encodeName(name).constData(),
                        QFile::encodeName(target_).constData()) != 0)
            throw Error("Unable to write to " + target_ + ". " + systemReason(errno));
        partial_->setAutoRemove(false);
    }

private:
    QPrinter& printer_;
    QString target_;
    std::unique_ptr<QTemporaryFile> partial_;
};

} // namespace

int printPages(QPrinter& printer, int count, QSize screenDpi, const PrintHooks& hooks) {
    checkPages(count, hooks);
    PartialPdf file(printer);
    QPainter painter;
    if (!painter.begin(&printer))
        throw Error("The printer " + printer.printerName() +
                    " could not start the print job; nothing was printed.");
    const int sx = printScale(printer.logicalDpiX(), screenDpi.width());
    const int sy = printScale(printer.logicalDpiY(), screenDpi.height());
    const QSize printable(printer.width(), printer.height());
    int sent = 0;
    for (int page = 1; page <= count; ++page) {
        QImage image;
        try {
            // One page decoded at a time: a project of scans never sits in memory whole.
            image = loadJpegFile(pageFile(page));
        } catch (const std::exception& e) {
            // The begun job must not stay open, nor be printed half.
            abandon(printer, painter);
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
        if (hooks.betweenPages)
            hooks.betweenPages();
        painter.drawImage(printTarget(image.size(), sx, sy, printable), image);
        ++sent;
        if (page < count && !printer.newPage()) {
            abandon(printer, painter);
            report(hooks, QString("Printing stopped after page %1: %2 sent to the printer.")
                              .arg(page)
                              .arg(pagesSent(sent, count)));
            throw Error(QString("The printer could not start page %1; the print job was cancelled.")
                            .arg(page + 1));
        }
    }
    if (!painter.end())
        throw Error("The printer " + printer.printerName() + " could not finish the print job.");
    file.commit();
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
