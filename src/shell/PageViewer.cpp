#include "shell/PageViewer.h"

#include "shell/ThumbStrip.h"

#include <QAction>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace corvidane {

namespace {

// The zooms Ctrl++ and Ctrl+- step through; 100 % is one of them.
constexpr double kZoomSteps[] = {1.0 / 16, 1.0 / 8, 1.0 / 6, 1.0 / 4, 1.0 / 3,
                                 1.0 / 2,  2.0 / 3, 3.0 / 4, 1.0,     3.0 / 2,
                                 2.0,      3.0,     4.0,     6.0,     8.0};
constexpr double kSameZoom = 1.0001; // zooms closer than this are the same step
constexpr int kWheelStep = 120;      // one notch of a mouse wheel
// A file that changed on disk is read again this long after its last change,
// so a program writing it in place is not caught halfway.
constexpr int kSettleMs = 100;

double nextZoomStep(double zoom) {
    for (double step : kZoomSteps)
        if (step > zoom * kSameZoom)
            return step;
    return std::max(zoom, kZoomSteps[std::size(kZoomSteps) - 1]);
}

double previousZoomStep(double zoom) {
    for (auto it = std::rbegin(kZoomSteps); it != std::rend(kZoomSteps); ++it)
        if (*it < zoom / kSameZoom)
            return *it;
    return std::min(zoom, kZoomSteps[0]);
}

} // namespace

PageViewer::PageViewer(ThumbStrip& strip, QWidget* parent)
    : QAbstractScrollArea(parent), strip_(&strip) {
    setObjectName("PageViewer1");
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    // The viewer takes what room the window has below the strip, down to none.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    viewport()->setAutoFillBackground(false);
    pool_.setMaxThreadCount(1);

    followTimer_.setSingleShot(true);
    followTimer_.setInterval(0);
    connect(&followTimer_, &QTimer::timeout, this, &PageViewer::followSelection);
    changedTimer_.setSingleShot(true);
    changedTimer_.setInterval(kSettleMs);
    connect(&changedTimer_, &QTimer::timeout, this, &PageViewer::followSelection);
    // A refresh empties the strip and selects its first page in one go:
    // the viewer looks once at what stands after both.
    connect(strip.selectionModel(), &QItemSelectionModel::selectionChanged, &followTimer_,
            qOverload<>(&QTimer::start));
    connect(strip.model(), &QAbstractItemModel::modelReset, &followTimer_,
            qOverload<>(&QTimer::start));
    connect(&watcher_, &QFileSystemWatcher::fileChanged, &changedTimer_,
            qOverload<>(&QTimer::start));

    addShortcut("ViewZoomIn",
                QKeySequence::keyBindings(QKeySequence::ZoomIn)
                    << QKeySequence(Qt::CTRL | Qt::Key_Equal),
                &PageViewer::zoomIn);
    addShortcut("ViewZoomOut", QKeySequence::keyBindings(QKeySequence::ZoomOut),
                &PageViewer::zoomOut);
    addShortcut("ViewFit", {QKeySequence(Qt::CTRL | Qt::Key_0)}, &PageViewer::fitToArea);
    addShortcut("ViewActualSize", {QKeySequence(Qt::CTRL | Qt::Key_1)}, &PageViewer::actualSize);
    addShortcut("ViewNextPage", {QKeySequence(Qt::Key_PageDown)}, &PageViewer::nextPage);
    addShortcut("ViewPreviousPage", {QKeySequence(Qt::Key_PageUp)}, &PageViewer::previousPage);
}

PageViewer::~PageViewer() {
    // The decode under way finishes; its result, posted to a viewer that is
    // gone, is never delivered.
    waiting_.reset();
    pool_.waitForDone();
}

QAction* PageViewer::addShortcut(const char* name, const QList<QKeySequence>& keys,
                                 void (PageViewer::*slot)()) {
    auto* action = new QAction(this);
    action->setObjectName(name);
    action->setShortcuts(keys);
    // Anywhere in the main window, so the strip and the viewer step together
    // whichever has the focus.
    action->setShortcutContext(Qt::WindowShortcut);
    connect(action, &QAction::triggered, this, slot);
    addAction(action);
    return action;
}

QString PageViewer::shownFile() const {
    return view_.shown.isNull() && view_.error.isEmpty() ? QString() : view_.stamp.path;
}

double PageViewer::zoom() const {
    if (!fit_)
        return zoom_;
    return view_.fullSize.isEmpty() ? 1.0 : fitZoom(view_.fullSize, deviceArea());
}

// --- following the strip -------------------------------------------------------

void PageViewer::followSelection() {
    if (!strip_)
        return;
    const QString path = strip_->selectedFile();
    if (path.isEmpty()) {
        clear();
        return;
    }
    if (path != file_) {
        file_ = path;
        if (!watcher_.files().isEmpty())
            watcher_.removePaths(watcher_.files());
        watcher_.addPath(path);
        requestView();
        return;
    }
    // A file replaced by renaming drops out of the watch: watch the new one.
    if (!watcher_.files().contains(path))
        watcher_.addPath(path);
    if (view_.stamp.path != path || PageFileStamp::of(path) != view_.stamp)
        requestView();
}

void PageViewer::clear() {
    const bool wasShowing = !file_.isEmpty() || !view_.stamp.path.isEmpty();
    file_.clear();
    view_ = {};
    ++serial_; // a decode under way is no longer wanted
    waiting_.reset();
    if (!watcher_.files().isEmpty())
        watcher_.removePaths(watcher_.files());
    updateScrollBars();
    viewport()->update();
    if (wasShowing)
        emit pageShown();
}

void PageViewer::requestView() {
    if (file_.isEmpty())
        return;
    PageViewRequest request{file_, deviceArea(), fit_ ? std::nullopt : std::optional(zoom_), {}};
    if (view_.stamp.path == file_ && view_.error.isEmpty())
        request.previous = view_;
    const quint64 serial = ++serial_;
    if (running_) {
        waiting_.emplace(std::move(request), serial);
        return;
    }
    launch(std::move(request), serial);
}

void PageViewer::launch(PageViewRequest request, quint64 serial) {
    running_ = true;
    pool_.start([this, request = std::move(request), serial] {
        const PageView view = decodePageView(request);
        QMetaObject::invokeMethod(
            this, [this, serial, view] { finished(serial, view); }, Qt::QueuedConnection);
    });
}

void PageViewer::finished(quint64 serial, const PageView& view) {
    running_ = false;
    if (waiting_) {
        auto [request, waitingSerial] = std::move(*waiting_);
        waiting_.reset();
        launch(std::move(request), waitingSerial);
    }
    if (serial != serial_)
        return; // asked for before the latest request: another page or zoom
    const bool otherPage = view.stamp.path != view_.stamp.path;
    view_ = view;
    updateScrollBars();
    if (otherPage) {
        horizontalScrollBar()->setValue(0);
        verticalScrollBar()->setValue(0);
    }
    viewport()->update();
    emit pageShown();
    // The area or zoom changed while this was decoded: make it fit again.
    if (view_.isValid() && view_.zoom != zoom())
        requestView();
}

// --- zoom and stepping -----------------------------------------------------------

void PageViewer::zoomIn() {
    setZoom(nextZoomStep(zoom()), QRectF(viewport()->rect()).center());
}

void PageViewer::zoomOut() {
    setZoom(previousZoomStep(zoom()), QRectF(viewport()->rect()).center());
}

void PageViewer::actualSize() {
    setZoom(1.0, QRectF(viewport()->rect()).center());
}

void PageViewer::fitToArea() {
    fit_ = true;
    updateScrollBars();
    viewport()->update();
    if (view_.zoom != zoom())
        requestView();
}

void PageViewer::setZoom(double zoom, QPointF anchor) {
    const double dpr = devicePixelRatioF();
    const QPointF pagePoint = (anchor - pageOrigin()) / (this->zoom() / dpr);
    fit_ = false;
    zoom_ = zoom;
    updateScrollBars();
    const QSizeF content = shownLogicalSize();
    const QPointF wanted = pagePoint * (zoom / dpr) - anchor;
    if (content.width() > viewport()->width())
        horizontalScrollBar()->setValue(static_cast<int>(std::lround(wanted.x())));
    if (content.height() > viewport()->height())
        verticalScrollBar()->setValue(static_cast<int>(std::lround(wanted.y())));
    viewport()->update();
    if (view_.zoom != zoom)
        requestView();
}

void PageViewer::nextPage() {
    stepPage(1);
}

void PageViewer::previousPage() {
    stepPage(-1);
}

void PageViewer::stepPage(int delta) {
    if (!strip_ || strip_->count() == 0)
        return;
    const int row = static_cast<int>(strip_->files().indexOf(strip_->selectedFile()));
    const int next = row < 0 ? 0 : std::clamp(row + delta, 0, strip_->count() - 1);
    if (next != row)
        strip_->selectRow(next);
}

// --- geometry --------------------------------------------------------------------

QSize PageViewer::deviceArea() const {
    const double dpr = devicePixelRatioF();
    const QSize logical = viewport()->size();
    return {static_cast<int>(std::lround(logical.width() * dpr)),
            static_cast<int>(std::lround(logical.height() * dpr))};
}

QSizeF PageViewer::shownLogicalSize() const {
    if (view_.fullSize.isEmpty() || !view_.error.isEmpty())
        return {};
    return QSizeF(shownSize(view_.fullSize, zoom())) / devicePixelRatioF();
}

QPointF PageViewer::pageOrigin() const {
    const double dpr = devicePixelRatioF();
    const QSizeF content = shownLogicalSize();
    const QSize area = viewport()->size();
    // A page smaller than the area stands in its middle, on whole device pixels.
    auto place = [dpr](double pageLength, int areaLength, int scrolled) {
        if (pageLength <= areaLength)
            return std::floor((areaLength - pageLength) / 2 * dpr) / dpr;
        return -static_cast<double>(scrolled);
    };
    return {place(content.width(), area.width(), horizontalScrollBar()->value()),
            place(content.height(), area.height(), verticalScrollBar()->value())};
}

void PageViewer::updateScrollBars() {
    const QSizeF content = shownLogicalSize();
    const QSize area = viewport()->size();
    auto set = [](QScrollBar* bar, double pageLength, int areaLength) {
        bar->setRange(0, std::max(0, static_cast<int>(std::ceil(pageLength)) - areaLength));
        bar->setPageStep(std::max(1, areaLength));
        bar->setSingleStep(std::max(1, areaLength / 20));
    };
    set(horizontalScrollBar(), content.width(), area.width());
    set(verticalScrollBar(), content.height(), area.height());
}

// --- events ----------------------------------------------------------------------

bool PageViewer::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::Resize) {
        updateScrollBars();
        // A fitted page is decoded again for the new area.
        if (fit_ && view_.isValid() && view_.zoom != zoom())
            requestView();
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void PageViewer::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    const QRect area = viewport()->rect();
    painter.fillRect(area, palette().color(QPalette::Dark));
    if (!view_.error.isEmpty()) {
        painter.setPen(palette().color(QPalette::BrightText));
        painter.drawText(area.adjusted(12, 12, -12, -12), Qt::AlignCenter | Qt::TextWordWrap,
                         view_.error);
        return;
    }
    if (view_.shown.isNull())
        return;
    const QRectF target(pageOrigin(), shownLogicalSize());
    const QRectF source(view_.shown.rect());
    // The picture made for this zoom lies on the screen's pixels one to one;
    // one made for another zoom (until its successor arrives) or enlarged is
    // scaled, of which the painter draws only the visible part.
    if (view_.shown.size() != shownSize(view_.fullSize, zoom()))
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, view_.shown, source);
    painter.setPen(palette().color(QPalette::Shadow));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(target.adjusted(-1, -1, 0, 0));
}

void PageViewer::scrollContentsBy(int, int) {
    viewport()->update();
}

void PageViewer::wheelEvent(QWheelEvent* event) {
    if (!(event->modifiers() & Qt::ControlModifier)) {
        QAbstractScrollArea::wheelEvent(event);
        return;
    }
    // Ctrl+wheel zooms about the point under the mouse, a step a notch.
    wheelSteps_ += event->angleDelta().y();
    const QPointF anchor = event->position();
    for (; wheelSteps_ >= kWheelStep; wheelSteps_ -= kWheelStep)
        setZoom(nextZoomStep(zoom()), anchor);
    for (; wheelSteps_ <= -kWheelStep; wheelSteps_ += kWheelStep)
        setZoom(previousZoomStep(zoom()), anchor);
    event->accept();
}

void PageViewer::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    // Dragging the page pans it.
    dragFrom_ = event->position().toPoint();
    dragScroll_ = {horizontalScrollBar()->value(), verticalScrollBar()->value()};
    viewport()->setCursor(Qt::ClosedHandCursor);
    event->accept();
}

void PageViewer::mouseMoveEvent(QMouseEvent* event) {
    if (!dragFrom_) {
        QAbstractScrollArea::mouseMoveEvent(event);
        return;
    }
    const QPoint moved = event->position().toPoint() - *dragFrom_;
    horizontalScrollBar()->setValue(dragScroll_.x() - moved.x());
    verticalScrollBar()->setValue(dragScroll_.y() - moved.y());
    event->accept();
}

void PageViewer::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !dragFrom_) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    dragFrom_.reset();
    viewport()->unsetCursor();
    event->accept();
}

void PageViewer::keyPressEvent(QKeyEvent* event) {
    // The window's shortcuts take these first; this serves a viewer that
    // stands in no window of ours.
    if (event->key() == Qt::Key_PageDown && event->modifiers() == Qt::NoModifier) {
        nextPage();
        return;
    }
    if (event->key() == Qt::Key_PageUp && event->modifiers() == Qt::NoModifier) {
        previousPage();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

} // namespace corvidane
