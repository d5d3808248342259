#pragma once

// The scan job without its window: acquire one batch through the session
// layer and turn every image into the next page file of the project. The
// window's Scan It and One-Step and corvidane-cli's scan run this same code.

#include "scan/MultiTWAIN.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <functional>

namespace corvidane {

// The application's identity for the session layer: version 1.2, "1.7",
// product "Corvidane". Runs once at start-up.
void RegisterTwainIdentity();

// Turns a 24-bit page grey: Y = (77 R + 151 G + 28 B) >> 8 into red, green
// and blue. Any other kind of bitmap is left unchanged.
void ConvertToGrayscale(QImage& page);

// A page 8.5 inches wide at this many pixels per inch.
double estimatedDpiOf(int widthInPixels);
// Pages whose estimated resolution is above this get the rescan advice.
inline constexpr double kRescanAboveDpi = 324;

struct ScanJobOptions {
    bool showSelectSource = false; // the source-selection dialog before the acquire
    bool showSourceUi = false;     // the source's own dialog
    bool convertToGray = false;
    int quality = 86;      // JPEG quality of the page files (PdfQuality)
    int existingPages = 0; // P, the pages the strip shows: new pages come after them
    // Blank pages (scan/BlankPage.h) are dropped: no page file, no number.
    bool skipBlank = false;
    // The source the program's feed option asks for, "feeder" or "flatbed":
    // taken when the device offers both and nothing else chose one (the
    // source's own dialog still can). Empty leaves it to the device.
    QString feed;
};

// Called on the thread that runs the job, while the acquire runs.
struct ScanJobHooks {
    std::function<void(const QString& text)> status; // the status line
    std::function<void(int page, const QString& path)> pageWritten;
    // The job's progress line (scanProgressText) whenever a sheet's transfer
    // starts or a page has been written.
    std::function<void(const QString& text)> progress;
};

struct ScanJobResult {
    // False is the abort path: the acquire produced no image at all.
    bool acquired = false;
    // The batch's last transfer completed. False when a jam, an I/O error or
    // a cancelled page ended the batch, even after some pages.
    bool complete = false;
    bool cancelled = false; // a page cancelled at the source ended it
    // The user cancelled: in the source selection (nothing was acquired), or
    // the source's dialog was closed with its Cancel.
    bool userCancelled = false;
    bool noScanner = false; // there is no scanner at all; its box has said so
    // The source's reason when a failed transfer ended the batch.
    QString stopReason;
    int pagesWritten = 0;
    int pagesSkipped = 0;    // blank pages dropped (skipBlank)
    double estimatedDpi = 0; // of the last page written
};

// The scan job: the source selection when asked (a selection the user
// cancels, or one with no scanner to choose from, ends the job there), the
// source's dialog shown or hidden, one acquire. Each image is rendered, turned grey when asked,
// encoded, dropped when it is blank and skipBlank asks so (counted in
// pagesSkipped, without a file or a number), and written as the next page
// file on a worker thread while the next image transfers, and its pixels are
// freed at once; pages are written in batch order. The first new page is
// numbered after the strip's count, the folder's count and the highest page
// number in the folder, so no page file is ever replaced. Returns once the
// last page is written. A page that cannot be written ends the batch and
// throws corvidane::Error after the acquire; the pages written before it stay.
ScanJobResult runScanJob(const ScanJobOptions& options, const ScanJobHooks& hooks = {});

// The status line while a job runs: "Scanning page 4 - 3 pages scanned" while
// the job's fourth sheet transfers after three pages were written, "Scanning
// page 1" before any, "3 pages scanned" while no sheet transfers.
QString scanProgressText(int sheet, int written, bool transferring);

// The status line after a job the user cancelled: "Scan cancelled" when it
// acquired nothing, "Scan cancelled: 6 pages kept" when the user's cancel cut
// a sheet's transfer short; empty otherwise (the batch ended on its own).
QString scanCancelledText(const ScanJobResult& result);

// "Scanned 12 pages, skipped 3 blank" (12 sheets scanned, 9 of them kept)
// after a job that skipped blank pages; empty after one that skipped none.
QString skippedBlankText(const ScanJobResult& result);

// The number the first new page of a scan gets: after `existingPages`, after
// the count of the project's files and after the highest page number present.
int firstNewPageNumber(int existingPages);

// One image: rendered from its DIB (which is freed at once), turned grey when
// asked, encoded at `quality`, its JFIF density the resolution the DIB
// records. `estimatedDpi` receives the page's estimate.
QByteArray encodeScannedPage(TW_HANDLE dib, bool convertToGray, int quality, double& estimatedDpi,
                             const ScanJobHooks& hooks = {});

inline constexpr const char* kProcessingImages = "Processing Images";
inline constexpr const char* kProcessingImage = "Processing Image";
inline constexpr const char* kScanAborted = "The Scan Job Was Aborted!";
inline constexpr const char* kRescanAdvice = "For best results, please rescan at 300 dpi or less!";

} // namespace corvidane
