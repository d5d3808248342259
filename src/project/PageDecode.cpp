/*
 * Turns a page file into the pictures the viewer shows: it stamps the file, reads and measures the
 * JPEG, picks a zoom and a reduction, decodes at that reduction and scales to the shown size. A
 * previous view with the same stamp, no error and a decoded picture spares the read, and at the
 * same reduction the decode too. Any Error or allocation failure becomes a short error text and
 * leaves both pictures empty.
 */
#include "project/PageDecode.h"

#include "platform/Error.h"
#include "platform/JpegCodec.h"
#include "platform/SafeFile.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <new>

namespace corvidane {

namespace {

// The user reads the message in the viewer below the strip, where the page's
// name says enough: the folder is left out.
QString shortMessage(const QString& text, const QString& path) {
    QString message = text;
    message.replace(path, QFileInfo(path).fileName());
    return message;
}

} // namespace

PageFileStamp PageFileStamp::of(const QString& path) {
    PageFileStamp stamp;
    stamp.path = path;
    struct stat info {};
    // An empty path or a failed stat gives a stamp with only the path set and exists left false.
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &info) != 0)
        return stamp;
    stamp.exists = true;
    stamp.size = static_cast<qint64>(info.st_size);
    // The modification time in nanoseconds, so two writes within one second still differ.
    stamp.modifiedNs = static_cast<qint64>(info.st_mtim.tv_sec) * 1000000000LL +
                       static_cast<qint64>(info.st_mtim.tv_nsec);
    stamp.device = static_cast<quint64>(info.st_dev);
    stamp.inode = static_cast<quint64>(info.st_ino);
    return stamp;
}

QSize reducedSize(QSize full, int reduction) {
    const int r = std::max(1, reduction);
    // Rounds up, so no edge pixel is lost: 1001 wide at reduction 4 gives 251; a reduction below 1
    // counts as 1.
    return {(full.width() + r - 1) / r, (full.height() + r - 1) / r};
}

QSize shownSize(QSize full, double zoom) {
    // Never below one pixel, however small the zoom.
    return {std::max(1, static_cast<int>(std::lround(full.width() * zoom))),
            std::max(1, static_cast<int>(std::lround(full.height() * zoom)))};
}

double fitZoom(QSize full, QSize area) {
    if (full.isEmpty())
        return 1.0;
    const double across = std::max(1, area.width()) / static_cast<double>(full.width());
    const double down = std::max(1, area.height()) / static_cast<double>(full.height());
    // Never above 1.0, so fitting never enlarges: a 2000x1000 page in an 800x800 area gives
    // min(0.4, 0.8, 1.0) = 0.4.
    return std::min({across, down, 1.0});
}

int reductionFor(QSize full, double zoom) {
    const QSize shown = shownSize(full, zoom);
    // The first reduction, in the table's order, whose reduced size still covers the shown size; 1
    // when none does, as for any zoom above 1.
    for (int reduction : kPageReductions) {
        const QSize reduced = reducedSize(full, reduction);
        if (reduced.width() >= shown.width() && reduced.height() >= shown.height())
            return reduction;
    }
    return 1;
}

PageView decodePageView(const PageViewRequest& request) {
    PageView view;
    view.stamp = PageFileStamp::of(request.path);
    try {
        const std::optional<PageView>& previous = request.previous;
        // A view that failed or holds no picture is never reused, even with a matching stamp.
        const bool unchanged = previous && previous->error.isEmpty() &&
                               !previous->decoded.isNull() && previous->stamp == view.stamp;
        QByteArray data;
        if (unchanged) {
            view.fullSize = previous->fullSize;
        } else {
            data = readJpegFile(request.path);
            view.fullSize = readJpegSize(data, request.path);
        }
        view.zoom = request.zoom ? *request.zoom : fitZoom(view.fullSize, request.area);
        view.reduction = reductionFor(view.fullSize, view.zoom);

        if (unchanged && previous->reduction == view.reduction) {
            view.decoded = previous->decoded;
        } else {
            // Data are still empty here only when the unchanged path skipped reading.
            if (data.isEmpty())
                data = readJpegFile(request.path);
            // Decoding reduced to cover the longer side picks the DCT scale
            // of the reduction. A damaged page shows what its data hold.
            const QSize reduced = reducedSize(view.fullSize, view.reduction);
            view.decoded = decodeJpegForView(
                data, view.reduction == 1 ? 0 : std::max(reduced.width(), reduced.height()),
                request.path);
        }

        const QSize shown = shownSize(view.fullSize, view.zoom);
        // Above zoom 1 the full-size decode is kept unscaled, since reductionFor gives 1 and no
        // reduced size covers an enlarged one.
        if (view.zoom > 1.0 || view.decoded.size() == shown)
            view.shown = view.decoded;
        else
            view.shown =
                view.decoded.scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // A null picture, from a failed decode or scaling, is reported as too large.
        if (view.shown.isNull())
            throw Error(request.path + " is too large to be shown.");
    } catch (const Error& e) {
        view.error = shortMessage(e.text(), request.path);
    } catch (const std::bad_alloc&) {
        view.error = shortMessage(request.path + " is too large to be shown.", request.path);
    }
    // Clearing both pictures on error keeps a partial result from being shown or reused.
    if (!view.error.isEmpty()) {
        view.decoded = {};
        view.shown = {};
    }
    return view;
}

} // namespace corvidane
