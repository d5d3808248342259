#include "shell/ThumbStrip.h"

#include "project/Workspace.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QDrag>
#include <QDragMoveEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <QCache>

#include <algorithm>
#include <deque>
#include <mutex>

namespace corvidane {

namespace {
constexpr int kGap = 4;
constexpr int kCaptionHeight = 18;
constexpr int kPictureInset = 6; // the button's edge around the picture
static_assert(kThumbnailSize - kGap - 2 * kPictureInset == kThumbnailWidth);
static_assert(kThumbnailSize - kGap - 2 * kPictureInset - kCaptionHeight == kThumbnailHeight);
constexpr auto kBusyCursorDelayMs = 1000;
// A page dragged within the strip: the mime data holds its path.
constexpr const char* kPageMimeType = "application/x-corvidane-page";
constexpr int kDragScrollMargin = 40;
} // namespace

// The strip's pages and the thumbnails kept of them. The thumbnails live in
// a cache of kThumbnailCacheSize entries by path, the least recently wanted
// forgotten first; an entry counts only while its file is unchanged.
class ThumbModel : public QAbstractListModel {
public:
    struct Item {
        FileStamp stamp;
        QString caption;
        bool operator==(const Item&) const = default;
    };

    explicit ThumbModel(QObject* parent) : QAbstractListModel(parent) {
        kept_.setMaxCost(kThumbnailCacheSize);
    }

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(items_.size());
    }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= rowCount())
            return {};
        const Item& item = items_[static_cast<size_t>(index.row())];
        switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
            return item.caption;
        case Qt::UserRole:
            return item.stamp.path;
        case Qt::DecorationRole:
            return image(index.row());
        default:
            return {};
        }
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override {
        Qt::ItemFlags flags = QAbstractListModel::flags(index);
        if (index.isValid())
            flags |= Qt::ItemIsDragEnabled;
        return flags;
    }

    bool shows(const std::vector<Item>& items) const { return items == items_; }

    // Shows `items`; thumbnails of files that are gone or changed are dropped.
    void reset(std::vector<Item> items) {
        beginResetModel();
        items_ = std::move(items);
        rowOf_.clear();
        rowOf_.reserve(static_cast<qsizetype>(items_.size()));
        for (size_t row = 0; row < items_.size(); ++row)
            rowOf_.insert(items_[row].stamp.path, static_cast<int>(row));
        for (const QString& path : kept_.keys()) {
            const auto row = rowOf_.constFind(path);
            if (row == rowOf_.constEnd() || kept_.object(path)->stamp != stampOf(*row))
                kept_.remove(path);
        }
        endResetModel();
    }

    // Whether the thumbnail of `row` is kept (a file that could not be read
    // keeps a null one, so it is not decoded again and again). Marks it as
    // wanted, so it is among the last to be forgotten.
    bool has(int row) const {
        const Kept* kept = kept_.object(stampOf(row).path);
        return kept && kept->stamp == stampOf(row);
    }

    QImage image(int row) const {
        if (row < 0 || row >= rowCount())
            return {};
        const Kept* kept = kept_.object(stampOf(row).path);
        return kept && kept->stamp == stampOf(row) ? kept->image : QImage();
    }

    // Keeps the thumbnail made of `stamp`'s file when the strip still shows
    // that file unchanged.
    void store(const FileStamp& stamp, const QImage& image) {
        const auto row = rowOf_.constFind(stamp.path);
        if (row == rowOf_.constEnd() || stampOf(*row) != stamp)
            return;
        kept_.insert(stamp.path, new Kept{stamp, image});
        const QModelIndex i = index(*row);
        emit dataChanged(i, i, {Qt::DecorationRole});
    }

    int keptCount() const { return static_cast<int>(kept_.count()); }
    const FileStamp& stampOf(int row) const { return items_[static_cast<size_t>(row)].stamp; }
    const std::vector<Item>& items() const { return items_; }

private:
    struct Kept {
        FileStamp stamp;
        QImage image;
    };

    std::vector<Item> items_;
    QHash<QString, int> rowOf_;
    // Looking a thumbnail up marks it as recently wanted, hence mutable.
    mutable QCache<QString, Kept> kept_;
};

namespace {

// Draws each thumbnail as a raised button with its picture and caption.
class ThumbDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return {kThumbnailSize, kThumbnailSize};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const QRect cell = option.rect.adjusted(0, 0, -kGap, -kGap);
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        const bool selected = option.state & QStyle::State_Selected;

        QStyleOptionButton button;
        button.rect = cell;
        button.palette = option.palette;
        button.state = QStyle::State_Enabled | QStyle::State_Raised;
        style->drawControl(QStyle::CE_PushButtonBevel, &button, painter, widget);
        if (selected) {
            QColor highlight = option.palette.color(QPalette::Highlight);
            painter->fillRect(cell.adjusted(3, 3, -3, -3),
                              QColor(highlight.red(), highlight.green(), highlight.blue(), 90));
        }

        const QRect pictureArea = cell.adjusted(kPictureInset, kPictureInset, -kPictureInset,
                                                -kPictureInset - kCaptionHeight);
        const QImage image = index.data(Qt::DecorationRole).value<QImage>();
        if (!image.isNull()) {
            const QSize fitted = image.size().scaled(pictureArea.size(), Qt::KeepAspectRatio);
            QRect target(QPoint(0, 0), fitted);
            target.moveCenter(pictureArea.center());
            painter->setRenderHint(QPainter::SmoothPixmapTransform);
            painter->drawImage(target, image);
        }

        const QRect captionArea(cell.left() + 2, cell.bottom() - kCaptionHeight - 3,
                                cell.width() - 4, kCaptionHeight);
        painter->setPen(option.palette.color(QPalette::ButtonText));
        painter->drawText(captionArea, Qt::AlignCenter,
                          painter->fontMetrics().elidedText(index.data().toString(),
                                                            Qt::ElideMiddle, captionArea.width()));
        if (selected && (option.state & QStyle::State_HasFocus)) {
            QStyleOptionFocusRect focus;
            focus.rect = cell.adjusted(2, 2, -2, -2);
            focus.palette = option.palette;
            style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, widget);
        }
    }
};

} // namespace

ThumbStrip::ThumbStrip(QWidget* parent) : QListView(parent), model_(new ThumbModel(this)) {
    setObjectName("JvThumbView1");
    setModel(model_);
    setItemDelegate(new ThumbDelegate(this));
    setViewMode(QListView::IconMode);
    setFlow(QListView::LeftToRight);
    setWrapping(false);
    setMovement(QListView::Static);
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(true);
    setGridSize(QSize(kThumbnailSize + kGap, kThumbnailSize + kGap));
    setSpacing(0);
    // Ctrl+click, Shift+click and Ctrl+A choose several pages.
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(true);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDropIndicatorShown(true);
    setAutoScroll(true);

    busyTimer_.setSingleShot(true);
    busyTimer_.setInterval(kBusyCursorDelayMs);
    connect(&busyTimer_, &QTimer::timeout, this, [this] {
        if (pending_ > 0 && !busyCursor_) {
            busyCursor_.emplace();
        }
    });
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { planDecoding(); });
    connect(this, &QListView::doubleClicked, this, [this](const QModelIndex& index) {
        emit fileDoubleClicked(index.data(Qt::UserRole).toString());
    });
}

ThumbStrip::~ThumbStrip() {
    stopDecoding();
    finishBusy();
}

void ThumbStrip::setFolder(const QString& folder) {
    if (folder != folder_) {
        // Another folder: nothing chosen in the old one carries over.
        folder_ = folder;
        model_->reset({});
        horizontalScrollBar()->setValue(0);
    }
    refresh();
}

namespace {
std::vector<ThumbModel::Item> listItems(const QString& folder) {
    const QStringList paths = listProjectFiles(folder);
    std::vector<ThumbModel::Item> items;
    items.reserve(static_cast<size_t>(paths.size()));
    // The listing's paths are the folder and a name joined by '/'.
    for (const QString& path : paths)
        items.push_back({FileStamp::of(path), path.mid(path.lastIndexOf(u'/') + 1)});
    return items;
}
} // namespace

void ThumbStrip::refresh() {
    const Choice choice = rememberChoice();
    model_->reset(listItems(folder_));
    restoreChoice(choice);
}

bool ThumbStrip::refreshIfChanged() {
    std::vector<ThumbModel::Item> items = listItems(folder_);
    if (model_->shows(items))
        return false;
    const Choice choice = rememberChoice();
    model_->reset(std::move(items));
    restoreChoice(choice);
    return true;
}

ThumbStrip::Choice ThumbStrip::rememberChoice() const {
    return {selectedFiles(), selectedFile(), currentIndex().isValid() ? currentIndex().row() : 0,
            horizontalScrollBar()->value()};
}

void ThumbStrip::restoreChoice(const Choice& choice) {
    // The pages chosen stay chosen where they still are; a chosen page that
    // is gone gives its place to the page that took its number, else to the
    // new last one. The view stays where it was scrolled to.
    if (const int rows = model_->rowCount(); rows > 0) {
        const QStringList now = files();
        QItemSelection selection;
        for (const QString& file : choice.chosen)
            if (const qsizetype row = now.indexOf(file); row >= 0)
                selection.select(model_->index(static_cast<int>(row)),
                                 model_->index(static_cast<int>(row)));
        const qsizetype same = now.indexOf(choice.current);
        const int row = same >= 0 ? static_cast<int>(same) : std::clamp(choice.row, 0, rows - 1);
        if (selection.isEmpty())
            selection.select(model_->index(row), model_->index(row));
        selectionModel()->setCurrentIndex(model_->index(row), QItemSelectionModel::NoUpdate);
        selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    }
    // Laid out now, so the scroll range fits the new rows before the view
    // goes back to where it was.
    doItemsLayout();
    horizontalScrollBar()->setValue(choice.scrolled);
    planDecoding();
    announceRefresh();
}

void ThumbStrip::clearStrip() {
    model_->reset({});
    planDecoding();
    announceRefresh();
}

// A refresh that decodes nothing is finished at once; one that does may
// show the wait cursor after the delay.
void ThumbStrip::announceRefresh() {
    if (pending_ == 0)
        emit thumbnailsFinished();
    else
        busyTimer_.start();
}

// The thumbnails waiting to be decoded, shared by the strip and its pool's
// threads. The strip replaces the waiting list whenever the view moves;
// a thread takes the first job and keeps it under `running` until the strip
// has received the result, so the strip is not ready before it has it.
struct ThumbStrip::DecodeQueue {
    struct Job {
        quint64 id;
        FileStamp stamp;
    };
    std::mutex mutex;
    std::deque<Job> waiting;
    std::vector<Job> running;
    int threads = 0;
    bool cancelled = false;
    quint64 lastId = 0;
};

void ThumbStrip::planDecoding() {
    if (!queue_)
        queue_ = std::make_shared<DecodeQueue>();
    const int rows = count();
    std::vector<int> wanted;
    if (rows > 0) {
        // Cells lie side by side from the first one's left edge.
        const int origin = visualRect(model_->index(0)).left();
        const int cell = gridSize().width();
        const int first = std::clamp((0 - origin) / cell, 0, rows - 1);
        const int last = std::clamp((viewport()->width() - 1 - origin) / cell, first, rows - 1);
        // The cells on screen, then one screenful beyond each side: enough
        // for the next scroll, without decoding the whole cache's worth of
        // pages nobody looks at.
        const int shown = last - first + 1;
        const int budget = std::min({rows, kThumbnailCacheSize, 3 * shown});
        wanted.reserve(static_cast<size_t>(budget));
        for (int row = first; row <= last && static_cast<int>(wanted.size()) < budget; ++row)
            wanted.push_back(row);
        // Then outwards, the next cell to the right before the next to the left.
        for (int step = 1; step <= shown && static_cast<int>(wanted.size()) < budget; ++step) {
            if (last + step < rows)
                wanted.push_back(last + step);
            if (first - step >= 0 && static_cast<int>(wanted.size()) < budget)
                wanted.push_back(first - step);
        }
    }
    // Those already kept are marked as wanted, the farthest first, so that
    // the cells on screen are the last the cache forgets.
    std::vector<FileStamp> missing;
    for (auto row = wanted.rbegin(); row != wanted.rend(); ++row)
        if (!model_->has(*row))
            missing.push_back(model_->stampOf(*row));
    std::reverse(missing.begin(), missing.end());

    int start = 0;
    {
        const std::lock_guard lock(queue_->mutex);
        queue_->waiting.clear();
        for (FileStamp& stamp : missing) {
            const bool underWay =
                std::any_of(queue_->running.begin(), queue_->running.end(),
                            [&](const DecodeQueue::Job& job) { return job.stamp == stamp; });
            if (!underWay)
                queue_->waiting.push_back({++queue_->lastId, std::move(stamp)});
        }
        const int threads =
            std::min(pool_.maxThreadCount(), static_cast<int>(queue_->waiting.size()));
        start = held_ ? 0 : std::max(0, threads - queue_->threads);
        queue_->threads += start;
    }
    for (int i = 0; i < start; ++i)
        pool_.start([queue = queue_, this, make = maker_] { decodeFrom(queue, this, make); });
    updatePending();
}

void ThumbStrip::setDecodingHeld(bool held) {
    held_ = held;
    planDecoding();
}

// Drops the waiting jobs and waits for the threads to finish the file each
// is decoding; thumbnails they already sent are ignored on arrival.
void ThumbStrip::stopDecoding() {
    if (!queue_)
        return;
    {
        const std::lock_guard lock(queue_->mutex);
        queue_->cancelled = true;
        queue_->waiting.clear();
    }
    pool_.waitForDone();
    queue_.reset();
}

// Runs on a pool thread. Each thumbnail is handed to the strip's own thread
// as it is made; results are not read through a QFuture, whose resultAt()
// in Qt 6.4 may pull the remaining work onto the waiting (window) thread.
void ThumbStrip::decodeFrom(const std::shared_ptr<DecodeQueue>& queue, ThumbStrip* strip,
                            const ThumbnailMaker& make) {
    for (;;) {
        DecodeQueue::Job job;
        {
            const std::lock_guard lock(queue->mutex);
            if (queue->cancelled || queue->waiting.empty()) {
                --queue->threads;
                return;
            }
            job = queue->waiting.front();
            queue->waiting.pop_front();
            queue->running.push_back(job);
        }
        const QImage image = make(job.stamp.path);
        QMetaObject::invokeMethod(
            strip,
            [strip, queue, job, image] {
                if (queue == strip->queue_)
                    strip->decoded(job.id, job.stamp, image);
            },
            Qt::QueuedConnection);
    }
}

void ThumbStrip::decoded(quint64 job, const FileStamp& stamp, const QImage& image) {
    {
        const std::lock_guard lock(queue_->mutex);
        std::erase_if(queue_->running, [job](const DecodeQueue::Job& j) { return j.id == job; });
    }
    model_->store(stamp, image);
    updatePending();
}

void ThumbStrip::updatePending() {
    const int before = pending_;
    {
        const std::lock_guard lock(queue_->mutex);
        pending_ = static_cast<int>(queue_->waiting.size() + queue_->running.size());
    }
    if (pending_ > 0)
        return;
    finishBusy();
    if (before > 0)
        emit thumbnailsFinished();
}

void ThumbStrip::finishBusy() {
    busyTimer_.stop();
    busyCursor_.reset();
}

int ThumbStrip::count() const {
    return model_->rowCount();
}

QStringList ThumbStrip::files() const {
    QStringList out;
    for (const auto& item : model_->items())
        out << item.stamp.path;
    return out;
}

QString ThumbStrip::selectedFile() const {
    // Of several chosen pages, the one chosen last (the current one).
    const QModelIndex current = currentIndex();
    if (current.isValid() && selectionModel()->isSelected(current))
        return current.data(Qt::UserRole).toString();
    const QModelIndexList rows = selectionModel()->selectedIndexes();
    return rows.isEmpty() ? QString() : rows.first().data(Qt::UserRole).toString();
}

QStringList ThumbStrip::selectedFiles() const {
    QModelIndexList rows = selectionModel()->selectedIndexes();
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    QStringList out;
    for (const QModelIndex& row : rows)
        out << row.data(Qt::UserRole).toString();
    return out;
}

void ThumbStrip::selectRow(int row) {
    const QModelIndex index = model_->index(row);
    setCurrentIndex(index);
    selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
    scrollTo(index);
}

QImage ThumbStrip::thumbnail(int row) const {
    return model_->image(row);
}

int ThumbStrip::keptThumbnails() const {
    return model_->keptCount();
}

// The cells' places are known once the view is laid out, which may come
// after the scroll that asked for them.
void ThumbStrip::updateGeometries() {
    QListView::updateGeometries();
    planDecoding();
}

void ThumbStrip::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    // More or fewer cells are on screen.
    planDecoding();
}

void ThumbStrip::mousePressEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid()) {
        // A click beside every thumbnail leaves none selected.
        selectionModel()->clear();
        return;
    }
    if (event->button() == Qt::RightButton) {
        selectRow(index.row());
        return;
    }
    QListView::mousePressEvent(event);
}

void ThumbStrip::keyPressEvent(QKeyEvent* event) {
    // Arrow keys move the selection along the row, also when none is
    // selected; with Shift they extend it, as in any list.
    if ((event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) && count() > 0 &&
        !(event->modifiers() & Qt::ShiftModifier)) {
        const QModelIndexList selected = selectionModel()->selectedIndexes();
        int row = selected.isEmpty() ? -1 : selected.first().row();
        row = event->key() == Qt::Key_Left ? std::max(0, row - 1) : std::min(count() - 1, row + 1);
        selectRow(row);
        return;
    }
    QListView::keyPressEvent(event);
}

} // namespace corvidane

namespace corvidane {

void ThumbStrip::startDrag(Qt::DropActions) {
    const QString file = selectedFile();
    if (file.isEmpty())
        return;
    auto* mime = new QMimeData;
    mime->setData(kPageMimeType, file.toUtf8());
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    const QModelIndexList rows = selectionModel()->selectedIndexes();
    const QImage picture = rows.isEmpty() ? QImage() : thumbnail(rows.first().row());
    if (!picture.isNull())
        drag->setPixmap(QPixmap::fromImage(picture.scaled(96, 96, Qt::KeepAspectRatio)));
    drag->exec(Qt::MoveAction);
    setDropGap(-1);
}

int ThumbStrip::draggedRow(const QMimeData* mime) const {
    if (!mime || !mime->hasFormat(kPageMimeType))
        return -1;
    return static_cast<int>(files().indexOf(QString::fromUtf8(mime->data(kPageMimeType))));
}

int ThumbStrip::dropGap(const QPoint& pos) const {
    const int origin = visualRect(model_->index(0)).left();
    const int cell = gridSize().width();
    const int gap = qRound(static_cast<double>(pos.x() - origin) / cell);
    return std::clamp(gap, 0, count());
}

void ThumbStrip::setDropGap(int gap) {
    if (gap != dropGap_) {
        dropGap_ = gap;
        viewport()->update();
    }
}

void ThumbStrip::dragEnterEvent(QDragEnterEvent* event) {
    // Only our own pages are taken here; files from elsewhere go on to the window.
    if (draggedRow(event->mimeData()) < 0) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
    setDropGap(dropGap(event->position().toPoint()));
}

void ThumbStrip::dragMoveEvent(QDragMoveEvent* event) {
    if (draggedRow(event->mimeData()) < 0) {
        event->ignore();
        return;
    }
    const QPoint pos = event->position().toPoint();
    QScrollBar* bar = horizontalScrollBar();
    if (pos.x() < kDragScrollMargin)
        bar->setValue(bar->value() - bar->singleStep() * 4);
    else if (pos.x() > viewport()->width() - kDragScrollMargin)
        bar->setValue(bar->value() + bar->singleStep() * 4);
    event->setDropAction(Qt::MoveAction);
    event->accept();
    setDropGap(dropGap(pos));
}

void ThumbStrip::dragLeaveEvent(QDragLeaveEvent* event) {
    setDropGap(-1);
    event->accept();
}

void ThumbStrip::dropEvent(QDropEvent* event) {
    const int from = draggedRow(event->mimeData());
    setDropGap(-1);
    if (from < 0) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
    const int gap = dropGap(event->position().toPoint());
    if (gap == from || gap == from + 1)
        return; // dropped beside itself
    const QStringList all = files();
    const QString file = all.at(from);
    const QString target = all.at(gap > from ? gap - 1 : gap);
    // The move runs after the drag has ended, outside the drop's own handling.
    QMetaObject::invokeMethod(
        this, [this, file, target] { emit pageMoveRequested(file, target); }, Qt::QueuedConnection);
}

QString ThumbStrip::hint() const {
    return count() == 0 ? QString(kEmptyStripHint) : QString();
}

void ThumbStrip::paintEvent(QPaintEvent* event) {
    QListView::paintEvent(event);
    if (count() == 0) {
        // An empty strip says how pages come in.
        QPainter painter(viewport());
        painter.setPen(palette().color(QPalette::PlaceholderText));
        painter.drawText(viewport()->rect().adjusted(8, 8, -8, -8),
                         Qt::AlignCenter | Qt::TextWordWrap, hint());
        return;
    }
    if (dropGap_ < 0)
        return;
    const QRect first = visualRect(model_->index(0));
    const int x = first.left() + dropGap_ * gridSize().width() - kGap / 2;
    QPainter painter(viewport());
    painter.fillRect(QRect(x - 2, first.top(), 4, kThumbnailSize - kGap),
                     palette().color(QPalette::Highlight));
}

} // namespace corvidane
