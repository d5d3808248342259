#include "shell/ThumbStrip.h"

#include "project/Workspace.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QDrag>
#include <QDragMoveEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <algorithm>
#include <atomic>

namespace corvidane {

namespace {
constexpr int kGap = 4;
constexpr int kCaptionHeight = 18;
constexpr auto kBusyCursorDelayMs = 1000;
// A page dragged within the strip: the mime data holds its path.
constexpr const char* kPageMimeType = "application/x-corvidane-page";
constexpr int kDragScrollMargin = 40;
} // namespace

class ThumbModel : public QAbstractListModel {
public:
    struct Item {
        FileStamp stamp;
        QString caption;
        QImage image;
    };

    using QAbstractListModel::QAbstractListModel;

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
            return item.image;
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

    void reset(std::vector<Item> items) {
        beginResetModel();
        items_ = std::move(items);
        endResetModel();
    }

    void setImage(int row, const QImage& image) {
        if (row < 0 || row >= rowCount())
            return;
        Item& item = items_[static_cast<size_t>(row)];
        item.image = image;
        const QModelIndex i = index(row);
        emit dataChanged(i, i, {Qt::DecorationRole});
    }

    const std::vector<Item>& items() const { return items_; }

private:
    std::vector<Item> items_;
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

        const QRect pictureArea = cell.adjusted(6, 6, -6, -6 - kCaptionHeight);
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
    setSelectionMode(QAbstractItemView::SingleSelection);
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
    connect(this, &QListView::doubleClicked, this, [this](const QModelIndex& index) {
        emit fileDoubleClicked(index.data(Qt::UserRole).toString());
    });
}

ThumbStrip::~ThumbStrip() {
    stopDecoding();
    finishBusy();
}

void ThumbStrip::setFolder(const QString& folder) {
    folder_ = folder;
    refresh();
}

void ThumbStrip::refresh() {
    const QStringList paths = listProjectFiles(folder_);
    std::vector<ThumbModel::Item> items;
    items.reserve(static_cast<size_t>(paths.size()));
    std::vector<int> toDecode;
    QHash<QString, std::pair<FileStamp, QImage>> kept;
    for (const QString& path : paths) {
        ThumbModel::Item item{FileStamp::of(path), QFileInfo(path).fileName(), {}};
        const auto hit = cache_.constFind(path);
        if (hit != cache_.constEnd() && hit->first == item.stamp) {
            item.image = hit->second;
            kept.insert(path, *hit);
        } else {
            toDecode.push_back(static_cast<int>(items.size()));
        }
        items.push_back(std::move(item));
    }
    // The cache holds only what the strip shows, so it never outgrows it.
    cache_ = std::move(kept);
    model_->reset(std::move(items));
    if (model_->rowCount() > 0)
        selectRow(0);
    startDecoding(toDecode);
}

void ThumbStrip::clearStrip() {
    startDecoding({});
    model_->reset({});
}

// The files one refresh decodes. The pool's threads take them in strip
// order, so the cells a person sees first are filled first.
struct ThumbStrip::DecodeBatch {
    std::vector<std::pair<int, QString>> jobs; // row, path
    std::atomic<size_t> next{0};
    std::atomic<bool> cancelled{false};
};

void ThumbStrip::startDecoding(const std::vector<int>& rows) {
    stopDecoding();
    pending_ = static_cast<int>(rows.size());
    if (pending_ == 0) {
        finishBusy();
        emit thumbnailsFinished();
        return;
    }
    auto batch = std::make_shared<DecodeBatch>();
    batch->jobs.reserve(rows.size());
    for (int row : rows)
        batch->jobs.emplace_back(row, model_->items()[static_cast<size_t>(row)].stamp.path);
    batch_ = batch;
    const int threads = std::min(pool_.maxThreadCount(), pending_);
    for (int i = 0; i < threads; ++i)
        pool_.start([this, batch] { decodeFrom(batch); });
    busyTimer_.start();
}

// Drops the batch under way: its threads stop after the file each is
// decoding, and thumbnails they already sent are ignored on arrival.
void ThumbStrip::stopDecoding() {
    if (!batch_)
        return;
    batch_->cancelled = true;
    pool_.clear();
    pool_.waitForDone();
    batch_.reset();
}

// Runs on a pool thread. Each thumbnail is handed to the strip's own thread
// as it is made; results are not read through a QFuture, whose resultAt()
// in Qt 6.4 may pull the remaining work onto the waiting (window) thread.
void ThumbStrip::decodeFrom(const std::shared_ptr<DecodeBatch>& batch) {
    while (!batch->cancelled) {
        const size_t i = batch->next.fetch_add(1);
        if (i >= batch->jobs.size())
            return;
        const int row = batch->jobs[i].first;
        const QImage image = makeThumbnail(batch->jobs[i].second);
        QMetaObject::invokeMethod(
            this,
            [this, batch, row, image] {
                if (batch == batch_)
                    decoded(row, image);
            },
            Qt::QueuedConnection);
    }
}

void ThumbStrip::decoded(int row, const QImage& image) {
    const auto& item = model_->items()[static_cast<size_t>(row)];
    cache_.insert(item.stamp.path, {item.stamp, image});
    model_->setImage(row, image);
    if (--pending_ == 0) {
        batch_.reset();
        finishBusy();
        emit thumbnailsFinished();
    }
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
    const QModelIndexList rows = selectionModel()->selectedIndexes();
    return rows.isEmpty() ? QString() : rows.first().data(Qt::UserRole).toString();
}

void ThumbStrip::selectRow(int row) {
    const QModelIndex index = model_->index(row);
    setCurrentIndex(index);
    selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
    scrollTo(index);
}

QImage ThumbStrip::thumbnail(int row) const {
    return model_->data(model_->index(row), Qt::DecorationRole).value<QImage>();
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
    // Arrow keys move the selection along the row, also when none is selected.
    if ((event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) && count() > 0) {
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
