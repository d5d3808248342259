// note and watermark: stamping pages as the sticky-note and watermark dialogs
// do, through the same code, with the dialogs' remembered values as defaults.
// Neither changes the settings file.

#include "annotate/StampPage.h"
#include "annotate/StampStyle.h"
#include "annotate/StickyNote.h"
#include "annotate/WaterMark.h"
#include "cli/CliCommand.h"
#include "platform/Error.h"
#include "platform/JpegCodec.h"
#include "project/Settings.h"
#include "project/Workspace.h"

#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <malloc.h>
#include <mutex>
#include <thread>

namespace corvidane::cli {
namespace {

int number(const QString& text, const char* what, int lowest, int highest) {
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (!ok || value < lowest || value > highest)
        throw UsageError(QString("%1 must be a whole number from %2 to %3, not '%4'")
                             .arg(what)
                             .arg(lowest)
                             .arg(highest)
                             .arg(text)
                             .toStdString());
    return value;
}

// --at X,Y: a point of the dialogs' 170 x 216 preview.
QPoint previewPoint(Args& args, const char* command) {
    const std::optional<QString> at = args.option("--at");
    if (!at)
        throw UsageError(std::string(command) +
                         " needs --at X,Y (a point of the 170 x 216 preview)");
    const QStringList xy = at->split(',');
    if (xy.size() != 2)
        throw UsageError("--at takes X,Y, not '" + at->toStdString() + "'");
    return {number(xy[0].trimmed(), "X of --at", 0, kPreviewSize.width() - 1),
            number(xy[1].trimmed(), "Y of --at", 0, kPreviewSize.height() - 1)};
}

WindowsColour colourOption(Args& args, WindowsColour fallback) {
    const std::optional<QString> text = args.option("--color");
    if (!text)
        return fallback;
    const std::optional<WindowsColour> colour = parseColour(*text);
    if (!colour)
        throw UsageError("--color takes one of Black, Maroon, Green, Olive, Navy, Purple, Teal, "
                         "Gray, Silver, Red, Lime, Yellow, Blue, Fuchsia, Aqua, White or "
                         "0xBBGGRR, not '" +
                         text->toStdString() + "'");
    return *colour;
}

// The page --page N names, by the dialogs' rule.
ProjectPage pageOption(Args& args, const char* command) {
    const std::optional<QString> page = args.option("--page");
    if (!page)
        throw UsageError(std::string(command) + " needs --page N");
    const int n = number(*page, "a page number", 1, INT32_MAX);
    ProjectPage chosen = projectPage(QString("Page%1").arg(n), pageCount());
    // The n-th page in page order, whatever its file is named.
    chosen.path = nthPageFile(n);
    return chosen;
}

void rescanNote(const QString& page, double dpi) {
    if (wantsRescan(dpi))
        std::fprintf(stderr, "%s: %s\n", qUtf8Printable(page), kRescanText);
}

int note(const QStringList& list) {
    // Words after "--" are text even when they begin with a dash.
    const qsizetype dashes = list.indexOf("--");
    Args args(dashes < 0 ? list : list.mid(0, dashes));
    const ProjectPage page = pageOption(args, "note");
    const QPoint at = previewPoint(args, "note");
    const WindowsColour colour = colourOption(args, Settings::read(settingsFile()).stickyColor);
    QStringList lines = args.rest();
    if (dashes >= 0)
        lines += list.mid(dashes + 1);
    if (lines.size() > kNoteMaxLines)
        throw UsageError(QString("a note holds at most %1 lines, not %2")
                             .arg(kNoteMaxLines)
                             .arg(lines.size())
                             .toStdString());

    LoadedPage loaded = loadPage(page);
    const double dpi = estimatedDpi(loaded.image.width());
    rescanNote(page.name, dpi);
    const PreviewScale scale = previewScale(loaded.image.size());
    writeStampedPage(composeNote(std::move(loaded.image), at, scale, lines, colour, noteLevel(dpi)),
                     page.path, loaded.read);
    return 0;
}

// The watermark's bitmap for each level, made once by whichever page needs it
// first.
class WatermarkBitmaps {
public:
    explicit WatermarkBitmaps(const WatermarkStyle& style) : style_(style) {}

    const QImage& forLevel(int level) {
        const auto i = static_cast<size_t>(std::clamp(level, 1, 3) - 1);
        std::call_once(made_[i], [&] {
            bitmaps_[i] =
                watermarkBitmap(watermarkTextBitmap(style_, level, Placement::Click), style_);
        });
        return bitmaps_[i];
    }

private:
    WatermarkStyle style_;
    std::array<std::once_flag, 3> made_;
    std::array<QImage, 3> bitmaps_;
};

void stampWatermark(const QString& path, QPoint at, WatermarkBitmaps& bitmaps,
                    const WatermarkStyle& style) {
    const FileVersion read = FileVersion::of(path);
    QImage page = loadJpegFile(path);
    const double dpi = estimatedDpi(page.width());
    rescanNote(QFileInfo(path).fileName(), dpi);
    const PreviewScale scale = previewScale(page.size());
    writeStampedPage(
        composeWatermark(std::move(page), bitmaps.forLevel(watermarkLevel(dpi)), at, scale, style),
        path, read);
}

int watermark(const QStringList& list) {
    Args args(list);
    const Settings settings = Settings::read(settingsFile());
    const bool all = args.flag("--all");
    const std::optional<QString> pageText = args.option("--page");
    if (all == pageText.has_value())
        throw UsageError("watermark needs either --page N or --all");
    const QPoint at = previewPoint(args, "watermark");

    // The defaults are the dialog's remembered values, as it would show them.
    WatermarkStyle style;
    style.text = args.option("--text").value_or(settings.wmLastUsed);
    style.colour = colourOption(args, settings.wmColor);
    style.font = args.option("--font").value_or(settings.wmFont);
    if (const std::optional<QString> size = args.option("--size"))
        style.points = number(*size, "--size", kWatermarkMinSize, kWatermarkMaxSize);
    else
        style.points = std::clamp(settings.wmSize, kWatermarkMinSize, kWatermarkMaxSize);
    if (const std::optional<QString> angle = args.option("--angle"))
        style.degrees = number(*angle, "--angle", 0, kWatermarkMaxDegrees);
    else
        style.degrees = std::clamp(settings.wmDegrees, 0, kWatermarkMaxDegrees);
    style.position = positionFromText(settings.wmAngle);
    if (const std::optional<QString> position = args.option("--position")) {
        if (*position == "horizontal")
            style.position = WatermarkPosition::Horizontal;
        else if (*position == "angled-up")
            style.position = WatermarkPosition::AngledUp;
        else if (*position == "angled-down")
            style.position = WatermarkPosition::AngledDown;
        else
            throw UsageError("--position takes horizontal, angled-up or angled-down, not '" +
                             position->toStdString() + "'");
    }
    if (!args.rest().isEmpty())
        throw UsageError("watermark: unexpected " + args.rest().first().toStdString());
    if (style.text.isEmpty())
        throw UsageError("watermark needs --text T (no watermark text is remembered)");
    // The stamp is made all the same, in the face said here.
    if (const QString note = fontFallbackNote(style.font); !note.isEmpty())
        std::fprintf(stderr, "%s\n", qUtf8Printable(note));

    QStringList files;
    if (all) {
        // Every file the strip shows and a PDF would hold.
        files = listProjectFiles(workFolder());
        if (files.isEmpty())
            throw Error("The project has no pages; nothing was stamped.");
    } else {
        const int n = number(*pageText, "a page number", 1, INT32_MAX);
        projectPage(QString("Page%1").arg(n), pageCount()); // refuses a page beyond the last
        files << nthPageFile(n);
    }

    // Every page needs a full-size picture (and the encoder its output) at
    // once: freed blocks stay with the process for the next page instead of
    // going back to the system and coming again as fresh, faulting pages.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
    WatermarkBitmaps bitmaps(style);
    // Pages are stamped side by side, each written whole on its own. After a
    // failure no further page is begun; the pages written stay.
    std::atomic<qsizetype> next{0};
    std::atomic<bool> failed{false};
    std::mutex errorsLock;
    QStringList errors;
    auto work = [&] {
        for (qsizetype i = next++; i < files.size() && !failed; i = next++) {
            try {
                stampWatermark(files[i], at, bitmaps, style);
            } catch (const std::exception& e) {
                failed = true;
                const std::lock_guard lock(errorsLock);
                errors << QString::fromUtf8(e.what());
            }
        }
    };
    const int workers = static_cast<int>(
        std::min<qsizetype>(std::max(1, QThread::idealThreadCount()), files.size()));
    std::vector<std::thread> threads;
    for (int t = 1; t < workers; ++t)
        threads.emplace_back(work);
    work();
    for (std::thread& t : threads)
        t.join();
    if (!errors.isEmpty())
        throw Error(errors.join('\n'));
    return 0;
}

const Registration noteCommand(
    {"note", "note --page N --at X,Y [--color NAME|0xBBGGRR] [--] TEXT...",
     "sticks a note on page N, its corner at preview point X,Y (0..169, 0..215) as the "
     "sticky-note dialog's click; each TEXT is one line, at most ten; the colour defaults to "
     "the dialog's",
     note, true});
const Registration watermarkCommand(
    {"watermark",
     "watermark (--page N | --all) --at X,Y [--text T] [--position "
     "horizontal|angled-up|angled-down] [--angle A] [--font FAMILY] [--size PT] [--color "
     "NAME|0xBBGGRR]",
     "stamps a watermark on page N or on every page at preview point X,Y as the watermark "
     "dialog's click; the rest defaults to the dialog's remembered values",
     watermark, true});

} // namespace
} // namespace corvidane::cli
