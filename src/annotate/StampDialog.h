#pragma once

#include "annotate/NewestWork.h"
#include "annotate/StampPage.h"

#include <QDialog>
#include <QImage>
#include <QPoint>

#include <functional>

class QComboBox;
class QPushButton;

namespace corvidane {

class PagePreview;
class ProjectWindow;

// What the sticky-note and watermark dialogs share: the page list and the
// page loaded from it, the working copy, the preview with its clicks and
// drags, and writing the composed page. Each dialog is a tool window of the
// main window, shown without being modal and centred on it; the main window
// stays usable meanwhile.
//
// A composed page is written only to the page it was composed on, and only
// when the page list has not changed since (or the page was found unchanged
// when it did) and the page file still holds what was loaded. When the strip
// is rebuilt the page list follows it; a page that is gone drops the
// composition with a message, a page changed in the main window is loaded
// again.
//
// Loading a page (decoding it, the working copy, the preview) and composing
// a placement run on a worker, so the main window keeps answering; the
// result shows when it arrives, and one overtaken by a newer request (another
// page named, the stamp dragged further) is dropped. While a page loads, the
// preview and the write button wait for it; a write asked for while a
// placement is composed follows once it is there.
class StampDialog : public QDialog {
    Q_OBJECT
public:
    ~StampDialog() override;

    // The page's name, as "Page3"; empty when none is loaded.
    QString loadedPageName() const;
    // The page with the stamp at the last placement of this showing.
    const ComposedPage& composedPage() const { return composed_; }
    // The working copy's file (empty when no page is loaded).
    QString workingCopyFile() const { return workingCopy_.file(); }
    // Shows the dialog, or brings it to the front when it is open.
    void showDialog();
    // Whether the worker is loading a page or composing a placement for the
    // dialog (also one whose result will be dropped).
    bool isWorking() const { return work_.working(); }
    // For tests: runs on the worker before each load and placement, so a
    // test can hold it there. Set only while nothing is loaded or composed.
    void setWorkGate(std::function<void()> gate) { work_.setGate(std::move(gate)); }

    QComboBox* ComboBox1;   // "Select Page"
    PagePreview* Image1;    // the preview
    QPushButton* dxButton1; // writes the page, then closes
    QPushButton* dxButton2; // "Cancel"

signals:
    // A page loaded on the worker is shown.
    void pageShown(const QString& name);
    // The worker has nothing more to do for the dialog: the newest page or
    // placement asked for is shown (or its error), or was dropped.
    void workDone();

protected:
    // `tag` names the working copy's folder; `warnName` and `warnCaption` the
    // box shown when the project has no pages.
    StampDialog(ProjectWindow& window, QWidget* parent, const QString& tag, QString warnName,
                QString warnCaption);

    // Copies the settings into the controls (the dialog is being shown).
    virtual void FormShow() {}
    // A page was loaded; `dpi` is its EstimatedDpi.
    virtual void pageLoaded(double dpi) { Q_UNUSED(dpi); }
    // Draws the stamp into a page (the working copy); runs on the worker,
    // so it holds only values.
    using Stamp = std::function<QImage(QImage page)>;
    // The stamp at preview point `at` as the controls give it now; made on
    // the window's thread, which also draws its text (text drawn on another
    // thread may differ in the shades of its edges).
    virtual Stamp stamp(QPoint at, bool drag) = 0;
    // Whether a drag places the stamp again.
    virtual bool dragPlaces() const = 0;
    // "note" or "watermark", for messages.
    virtual QString stampName() const = 0;
    // The page was written.
    virtual void pageWritten() {}
    // The dialog closed: its own controls are emptied.
    virtual void FormClose() {}

    ProjectWindow& window() { return window_; }
    // The loaded page's EstimatedDpi.
    double pageDpi() const { return pageDpi_; }

    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A page loaded on the worker: its working copy and preview.
    struct Loaded;
    // A placement composed on the worker: the page and its preview.
    struct Placed;
    // The user named the page, or the loaded page is loaded again after it
    // changed: then no rescan message, and a failure drops the page.
    enum class Load { Asked, Again };
    struct LoadRequest {
        Load load = Load::Asked;
        quint64 generation = 0; // the page list's when it was asked for
        QString note;           // shown once the page is there
    };
    // What the worker is doing for the dialog, by the newest request.
    enum class Pending { Nothing, Page, Placement };

    void FormFirstPaint();
    void ComboBox1Change(const QString& name);
    void loadPage(const QString& name, Load load, QString note = {});
    void pageArrived(WorkOutcome<Loaded>& outcome, const LoadRequest& request);
    void Image1MouseDown(QPoint at);
    void Image1MouseMove(QPoint at);
    void place(QPoint at, bool drag);
    void placed(WorkOutcome<Placed>& outcome);
    // The preview and the write button wait while a page loads.
    void enablePageControls();
    void dxButton1Click();
    // The page job that wrote the composed page has ended.
    void pageWriteEnded(bool written);
    void stripRebuilt();
    void scheduleRebuildCheck();
    void checkPageAfterRebuild();
    void dropPage();
    // Replace the placement and the working copy; what they held is freed
    // on a worker.
    void setComposed(ComposedPage page);
    void setWorkingCopy(WorkingCopy copy);
    void fillPageList();

    ProjectWindow& window_;
    QString warnName_, warnCaption_;
    WorkingCopy workingCopy_;
    ComposedPage composed_;
    double pageDpi_ = 0;
    // Counts the rebuilds of the strip: the page list's generation.
    quint64 generation_ = 0;
    // The generation the working copy was last found to match its page in.
    quint64 copyGeneration_ = 0;
    NewestWork work_;
    Pending pending_ = Pending::Nothing;
    bool writeWhenPlaced_ = false;
    QString lastAsked_;
    bool dragging_ = false;
    bool firstPaintPending_ = false;
    bool rebuildCheckPending_ = false;
    bool writing_ = false;
};

// Connects the window's items to the two dialogs: "Add Sticky Note..." (and
// the Edit menu's item, which clicks it) shows `sticky`, "Add Watermark To
// Selected Page..." (and the pop-up's item, which clicks it) shows
// `watermark`.
void installAnnotateCommands(ProjectWindow& window, StampDialog& sticky, StampDialog& watermark);

} // namespace corvidane
