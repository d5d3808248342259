#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <optional>

namespace corvidane {

// What tells whether a page file's contents changed since it was read. A page
// rewritten in place is written to a new file that is renamed over the old
// one, so its inode changes even when its size and time happen to stay.
struct PageFileStamp {
    QString path;
    bool exists = false;
    qint64 size = -1;
    qint64 modifiedNs = 0;
    quint64 device = 0;
    quint64 inode = 0;

    // The stamp of what stands at `path` now (links followed).
    static PageFileStamp of(const QString& path);
    bool operator==(const PageFileStamp&) const = default;
};

// The reductions the JPEG decoder's DCT scaling gives at no extra cost: the
// picture decoded at 1/1, 1/2, 1/4 or 1/8 of its size.
inline constexpr int kPageReductions[] = {8, 4, 2, 1};

// The size a picture of `full` pixels has when decoded at 1/`reduction`
// (rounded up, as the decoder does).
QSize reducedSize(QSize full, int reduction);

// The size a picture of `full` pixels is shown at for `zoom` (shown pixels
// per picture pixel), at least one pixel each way.
QSize shownSize(QSize full, double zoom);

// The zoom at which a picture of `full` pixels fits `area`; never above 1, so
// a small page is not blown up to fill the area.
double fitZoom(QSize full, QSize area);

// The largest reduction whose picture still covers the page shown at `zoom`,
// so the shown picture is only ever made smaller: 1/8 up to a zoom of 1/8, 1/4
// up to 1/4, 1/2 up to 1/2, the full picture past 1/2.
int reductionFor(QSize full, double zoom);

// One page as the viewer shows it.
struct PageView {
    PageFileStamp stamp; // the file as it was when it was read
    QSize fullSize;      // the page's own size in pixels
    double zoom = 0;     // shown pixels per page pixel
    int reduction = 0;   // `decoded` is the page at 1/reduction
    QImage decoded;
    // `decoded` made smaller to exactly shownSize(fullSize, zoom); the same
    // picture as `decoded` when that has the shown size already or the page
    // is shown enlarged (the painter enlarges only what is visible).
    QImage shown;
    // A short text saying why the file cannot be shown; both pictures are
    // null then.
    QString error;

    bool isValid() const { return error.isEmpty() && !shown.isNull(); }
};

// What to show: the page file `path` at `zoom`, or fitted to `area` (in
// shown pixels) when no zoom is given.
struct PageViewRequest {
    QString path;
    QSize area;
    std::optional<double> zoom;
    // A view of the same file made before. Its decoded picture is used again
    // when the file's stamp is unchanged and the reduction is the same, so a
    // new zoom or area costs only the final scaling.
    std::optional<PageView> previous;
};

// Reads and decodes the page file at the reduction the request needs. Never
// throws: a file that cannot be read or decoded gives a view whose `error`
// names the file by its name only. Safe to call from any thread.
PageView decodePageView(const PageViewRequest& request);

} // namespace corvidane
