#pragma once

#include "project/PageDecode.h"

#include <QAbstractScrollArea>
#include <QFileSystemWatcher>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include <optional>

class QAction;

namespace corvidane {

class ThumbStrip;

// The selected page of the strip shown large: fitted to the area, or at a
// zoom the user chose (Ctrl+wheel, Ctrl++ / Ctrl+-, Ctrl+0 fits, Ctrl+1 shows
// 100 %), panned with the scroll bars or by dragging. Page Up and Page Down
// select the previous and next page in the strip, so both stay in step.
//
// Pages are decoded on a thread of the viewer's own at the smallest DCT
// scale that still covers what is shown; a result for a page or zoom no
// longer wanted is dropped. The viewer follows the strip's refreshes and
// selection and watches the shown file, reading it again whenever its size,
// time or inode changed. Zoom is in device pixels, so 100 % shows one page
// pixel on one screen pixel at any scale factor.
class PageViewer : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit PageViewer(ThumbStrip& strip, QWidget* parent = nullptr);
    ~PageViewer() override;

    // The file whose picture (or message) is shown; empty when nothing is.
    QString shownFile() const;
    // The page as last decoded: its stamp, size, reduction and pictures.
    const PageView& view() const { return view_; }
    // The text shown instead of a picture, empty when there is none.
    QString message() const { return view_.error; }
    // True while the page is fitted to the area.
    bool isFitting() const { return fit_; }
    // Shown pixels per page pixel now (the fitted zoom while fitting).
    double zoom() const;
    // True while a decode is under way or waiting.
    bool isDecoding() const { return running_ || waiting_.has_value(); }

public slots:
    void zoomIn();
    void zoomOut();
    void fitToArea();
    void actualSize();
    void nextPage();
    void previousPage();
    // Shows the strip's selected page, reading it again when another page is
    // selected or its file changed; nothing when no page is selected.
    void followSelection();

signals:
    // What the viewer shows changed: a decoded page, a message or nothing.
    void pageShown();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QAction* addShortcut(const char* name, const QList<QKeySequence>& keys,
                         void (PageViewer::*slot)());
    void clear();
    void requestView();
    void launch(PageViewRequest request, quint64 serial);
    void finished(quint64 serial, const PageView& view);
    void stepPage(int delta);
    // Changes the zoom keeping the page point under `anchor` (viewport
    // coordinates) where it is.
    void setZoom(double zoom, QPointF anchor);
    void updateScrollBars();
    // The viewport in device pixels.
    QSize deviceArea() const;
    // The page's size on screen in logical pixels at the current zoom.
    QSizeF shownLogicalSize() const;
    // Where the page's top-left corner is in the viewport.
    QPointF pageOrigin() const;

    QPointer<ThumbStrip> strip_;
    QString file_; // the page asked for (the strip's selection)
    PageView view_;
    bool fit_ = true;
    double zoom_ = 1.0; // while not fitting

    // Decoding: one at a time on the pool's thread; of the requests made
    // meanwhile only the last waits, and only the result of the newest
    // request is shown.
    QThreadPool pool_;
    quint64 serial_ = 0;
    bool running_ = false;
    std::optional<std::pair<PageViewRequest, quint64>> waiting_;

    QFileSystemWatcher watcher_;
    QTimer followTimer_;  // coalesces the strip's signals into one follow
    QTimer changedTimer_; // lets a file being written settle before it is read

    int wheelSteps_ = 0; // wheel angle collected towards the next zoom step
    std::optional<QPoint> dragFrom_;
    QPoint dragScroll_;
};

} // namespace corvidane
