#pragma once

#include <QRect>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <functional>

class QPrinter;

namespace corvidane {

// Printer dots per screen pixel along one axis: the printer's dots per inch
// divided by the screen's logical dots per inch, the remainder dropped (600
// against 96 gives 6). Never less than 1.
int printScale(int printerDpi, int screenDpi);

// Where a page of `image` pixels is drawn on a printable area of `printable`
// dots: at its top-left corner, each pixel `sx` × `sy` dots. A page that would
// not fit (a 300-dpi scan is 2550 pixels wide) is scaled down, keeping its
// proportions, until it fits the printable area.
QRect printTarget(QSize image, int sx, int sy, QSize printable);

// Where a page is drawn on paper of `paper`'s proportions (any unit): where
// printTarget puts it when the picture's proportions are the paper's (within
// 1 %, PageFit.h); else at that size, which keeps its proportions, centred
// on the printable area.
QRect printPlacement(QSize image, int sx, int sy, QSize printable, QSizeF paper);

// The text of a print refused for a project without pages.
inline constexpr const char* kNoPagesToPrint = "The project has no pages";

// What the caller sees of a print job while it runs.
struct PrintHooks {
    // Each status text of the job (also the final one and the failure's).
    std::function<void(const QString&)> status;
    // Page `page` of `count` goes out: runs after its status, before it is
    // drawn (the window's progress bar).
    std::function<void(int page, int count)> step;
};

// The screen's logical resolution the command-line tool prints for.
inline constexpr int kDefaultScreenDpi = 96;

// Prints pages 1 to `count` of the project's work folder on `printer` as one
// job: page N as printer page N (printPlacement), no page after the last.
// It runs on the calling thread, which may be any one thread (Qt paints on
// a printer, a PDF writer included, from a thread other than the window's;
// the window prints on its page job's worker).
// With no pages it throws kNoPagesToPrint before anything is begun.
// `screenDpi` is the window's logical dots per inch (x and y). Every page is
// checked before the job begins: a page that cannot be read prints nothing.
// A page that fails once the job is under way ends it there: the job is
// aborted, the status says how many pages were sent, and corvidane::Error is
// thrown with the reason.
// A printer that prints to a PDF file writes it whole or not at all (the
// former file stays; PrintFile.h), and one in the project's working folder is
// refused before any page is read. Returns the pages sent.
int printPages(QPrinter& printer, int count, QSize screenDpi, const PrintHooks& hooks = {});

// Prints the project to the PDF file `target` at `dpi`, as the command-line
// tool does: written beside it under a temporary name and renamed when the job
// is complete, so a failure never leaves a partial file under `target`.
int printPagesToPdf(const QString& target, int count, int dpi, const PrintHooks& hooks = {});

} // namespace corvidane
