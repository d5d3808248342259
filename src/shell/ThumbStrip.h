#pragma once

#include "platform/BusyCursor.h"
#include "project/Thumbnail.h"

#include <QHash>
#include <QListView>
#include <QThreadPool>
#include <QTimer>

#include <functional>

#include <memory>
#include <optional>
#include <vector>

namespace corvidane {

class ThumbModel;

inline constexpr int kThumbnailCacheSize = 400;

inline constexpr const char* kEmptyStripHint = "Scan It, or drop pictures here";

// The thumbnail strip: one horizontal row of 200 x 200 cells, one per
// "*.jpg" file of its folder, in page order. A refresh lists the folder at
// once (so count and selection are known immediately) and decodes the
// thumbnails on worker threads, the cells on screen first and then one
// screenful beyond each side. At most kThumbnailCacheSize thumbnails are kept
// (the ones nearest the view), so memory stays bounded however many pages
// there are; scrolling decodes what comes into view and forgets the farthest.
class ThumbStrip : public QListView {
    Q_OBJECT
public:
    explicit ThumbStrip(QWidget* parent = nullptr);
    ~ThumbStrip() override;

    // Points the strip at `folder` and refreshes it.
    void setFolder(const QString& folder);
    QString folder() const { return folder_; }

    // Lists the folder again and makes one thumbnail per file; the chosen
    // pages stay chosen (a chosen page that is gone gives its place to the
    // page that took its number, else the new last one; with none chosen
    // before, the first) and the view stays where it was scrolled to.
    void refresh();
    // Lists the folder again when a file was added, removed, renamed or
    // rewritten since the strip last listed it (another program at work), the
    // selected file and the scroll position staying where they are; thumbnails
    // of unchanged files are kept. True when something had changed.
    bool refreshIfChanged();
    // Forgets all thumbnails without reading the folder.
    void clearStrip();

    int count() const;
    QStringList files() const;
    // Full path of the selected thumbnail's file (of several, the one chosen
    // last), empty when none is selected.
    QString selectedFile() const;
    // Every selected thumbnail's file, in page order.
    QStringList selectedFiles() const;
    void selectRow(int row);

    // The text an empty strip shows in its middle; empty while it has pages.
    QString hint() const;

    // True when no thumbnail the strip wants (those on screen and the
    // nearest of the rest, up to the cache's size) is still being decoded.
    bool thumbnailsReady() const { return pending_ == 0; }
    // How long a refresh may be busy before the wait cursor shows (1 s).
    void setBusyCursorDelay(int ms) { busyTimer_.setInterval(ms); }
    // How many threads decode thumbnails (default: one per core). With one,
    // thumbnails arrive in the order they are wanted.
    void setDecodeThreads(int threads) { pool_.setMaxThreadCount(threads); }
    // What makes a page's thumbnail, on the decoding threads (default:
    // makeThumbnail). Tests put one here that notes the order of the asks.
    using ThumbnailMaker = std::function<QImage(const QString& path)>;
    void setThumbnailMaker(ThumbnailMaker maker) { maker_ = std::move(maker); }
    // While held, the strip plans what it wants decoded but starts no
    // decoding; releasing starts it from the plan for the view as it is
    // then.
    void setDecodingHeld(bool held);
    // The thumbnail of `row` when it is kept, else a null image.
    QImage thumbnail(int row) const;
    // How many thumbnails are kept now (at most kThumbnailCacheSize).
    int keptThumbnails() const;

signals:
    void thumbnailsFinished();
    void fileDoubleClicked(const QString& path);
    // A thumbnail was dragged to another place in the strip: the page file
    // `file` is to take the place of `target` (sent after the drag ended).
    void pageMoveRequested(const QString& file, const QString& target);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // Drag-reorder: a thumbnail dragged within the strip, the place it would
    // go shown as a bar between the cells.
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void updateGeometries() override;

private:
    struct DecodeQueue;

    // What the user chose and where the view stood, kept across a refresh.
    struct Choice {
        QStringList chosen;
        QString current;
        int row = 0;
        int scrolled = 0;
    };
    Choice rememberChoice() const;
    void restoreChoice(const Choice& choice);

    // Queues the wanted thumbnails that are not kept yet: the cells on
    // screen first, then outwards from them, as many as the cache holds.
    void planDecoding();
    void stopDecoding();
    static void decodeFrom(const std::shared_ptr<DecodeQueue>& queue, ThumbStrip* strip,
                           const ThumbnailMaker& make);
    void decoded(quint64 job, const FileStamp& stamp, const QImage& image);
    // Updates pending_ from the queue; sends thumbnailsFinished when it
    // drops to zero.
    void updatePending();
    void announceRefresh();
    void finishBusy();
    // The row of the strip's page a drag carries, or -1 for any other drag.
    int draggedRow(const QMimeData* mime) const;
    // The gap between cells nearest to `pos` (0: before the first, count():
    // after the last).
    int dropGap(const QPoint& pos) const;
    void setDropGap(int gap);

    QString folder_;
    ThumbModel* model_;
    // Thumbnails are decoded on threads of the strip's own. Qt 6.4's raster
    // painter hands large fills to the global pool and waits for them, so
    // decoding there would hold up every repaint of the window until the
    // whole batch is done.
    QThreadPool pool_;
    std::shared_ptr<DecodeQueue> queue_;
    int pending_ = 0;
    ThumbnailMaker maker_ = &makeThumbnail;
    bool held_ = false;
    std::optional<BusyCursor> busyCursor_;
    QTimer busyTimer_;
    int dropGap_ = -1; // where the dragged thumbnail would go, -1 when none
};

} // namespace corvidane
