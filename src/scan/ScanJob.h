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
    int existingPages = 0; // P: the new pages are P + 1, P + 2, ...
};

struct ScanJobHooks {
    std::function<void(const QString& text)> status; // the status line
    std::function<void()> letEventsRun;              // pending window events run
    std::function<void(int page, const QString& path)> pageWritten;
};

// Steps of the job up to the acquire: the source selection when asked, the
// source's dialog shown or hidden, one batch. True when the batch holds
// images; false is the abort path (no last image and a count of 0).
bool acquireScanBatch(const ScanJobOptions& options);

// One image: rendered from its DIB (which is freed at once), turned grey when
// asked, encoded at `quality`. `estimatedDpi` receives the page's estimate.
QByteArray encodeScannedPage(TW_HANDLE dib, bool convertToGray, int quality, double& estimatedDpi,
                             const ScanJobHooks& hooks = {});

// Writes images 0 .. TWAIN_BatchCount() - 1 as page files P + i + 1, one at a
// time, each DIB freed once rendered. When a page fails (a file that cannot
// be written, an image that cannot be read) the DIBs not yet processed are
// freed and the error goes on to the caller; pages written before it stay.
// Returns the last page's estimated resolution.
double writeScannedPages(const ScanJobOptions& options, const ScanJobHooks& hooks = {});

inline constexpr const char* kProcessingImages = "Processing Images";
inline constexpr const char* kScanAborted = "The Scan Job Was Aborted!";
inline constexpr const char* kRescanAdvice = "For best results, please rescan at 300 dpi or less!";

} // namespace corvidane
