#include "annotate/StampDialog.h"

#include "annotate/StampWidgets.h"
#include "platform/CommandGuard.h"
#include "platform/Error.h"
#include "platform/Prompter.h"
#include "project/PageJob.h"
#include "project/ProjectWindow.h"
#include "widgets/DialogParent.h"

#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QHideEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QShowEvent>
#include <QTimer>

namespace corvidane {

struct StampDialog::Loaded {
    WorkingCopy copy;
    QSize size; // the page's
    QImage preview;
    // The page was read but its working copy could not be written.
    std::exception_ptr storeFailure;
};

struct StampDialog::Placed {
    QImage page;
    QImage preview;
};

StampDialog::StampDialog(ProjectWindow& window, QWidget* parent, const QString& tag,
                         QString warnName, QString warnCaption)
    : QDialog(parent), window_(window), warnName_(std::move(warnName)),
      warnCaption_(std::move(warnCaption)), workingCopy_(tag) {
    // A tool window of the main window: above it, not modal, no task bar
    // entry of its own.
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setModal(false);
    // The dialog's own plain font, not the main window's bold one.
    setFont(QApplication::font());

    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName("ComboBox1");
    ComboBox1->setEditable(true);
    ComboBox1->setInsertPolicy(QComboBox::NoInsert);
    Image1 = new PagePreview(this);
    Image1->setObjectName("Image1");
    dxButton1 = new QPushButton(this);
    dxButton1->setObjectName("dxButton1");
    dxButton2 = new QPushButton("Cancel", this);
    dxButton2->setObjectName("dxButton2");
    dxButton2->setAutoDefault(false);

    // A page picked from the list, or a name typed and confirmed.
    connect(ComboBox1, &QComboBox::textActivated, this, &StampDialog::ComboBox1Change);
    connect(ComboBox1->lineEdit(), &QLineEdit::editingFinished, this,
            [this] { ComboBox1Change(ComboBox1->currentText()); });
    ComboBox1->lineEdit()->installEventFilter(this);
    connect(Image1, &PagePreview::pressed, this, &StampDialog::Image1MouseDown);
    connect(Image1, &PagePreview::moved, this, &StampDialog::Image1MouseMove);
    connect(Image1, &PagePreview::released, this, [this] { dragging_ = false; });
    connect(dxButton1, &QPushButton::clicked, this, guarded([this] { dxButton1Click(); }));
    connect(dxButton2, &QPushButton::clicked, this, &QDialog::reject);
    connect(&window_.stripEvents(), &StripEvents::rebuilt, this, &StampDialog::stripRebuilt);
    connect(&work_, &NewestWork::settled, this, &StampDialog::workDone);
}

StampDialog::~StampDialog() {
    // The controls go after this part of the dialog: what they report while
    // they go (the page field losing the focus) must not reach it. The main
    // window may be gone already, so nothing of it is touched here.
    ComboBox1->lineEdit()->removeEventFilter(this);
    for (QObject* control : findChildren<QObject*>())
        control->disconnect(this);
}

QString StampDialog::loadedPageName() const {
    return workingCopy_.page().name;
}

void StampDialog::showDialog() {
    show();
    raise();
    activateWindow();
}

bool StampDialog::eventFilter(QObject* watched, QEvent* event) {
    // Enter in the page field loads the page named there; it does not press
    // the dialog's default button.
    if (watched == ComboBox1->lineEdit() && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            ComboBox1Change(ComboBox1->currentText());
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void StampDialog::showEvent(QShowEvent* event) {
    if (!event->spontaneous()) {
        if (QWidget* main = parentWidget())
            move(main->frameGeometry().center() - QPoint(width() / 2, height() / 2));
        FormShow();
        // The page list is filled once the dialog is on the screen, so that
        // a box it shows stands over the dialog.
        firstPaintPending_ = true;
        QTimer::singleShot(0, this, &StampDialog::FormFirstPaint);
    }
    QDialog::showEvent(event);
}

void StampDialog::FormFirstPaint() {
    if (!firstPaintPending_ || !isVisible())
        return;
    firstPaintPending_ = false;
    const int count = window_.pageCount();
    if (count == 0) {
        const Box box{warnName_,    BoxIcon::Warning,
                      warnCaption_, "You Have Not Scanned Any Forms Yet!",
                      {},           {Answer::Ok, Answer::Cancel}};
        if (prompter().ask(box) == Answer::Ok)
            close();
        return;
    }
    fillPageList();
    // The selected page, by its file name without folder and extension; with
    // no page selected the dialog opens without a page until one is picked.
    const QString selected = window_.selectedFile();
    if (selected.isEmpty())
        return;
    const QString name = QFileInfo(selected).completeBaseName();
    ComboBox1->setEditText(name);
    runCommand([&] { loadPage(name, Load::Asked); });
}

void StampDialog::fillPageList() {
    const QSignalBlocker quiet(ComboBox1);
    const QString text = ComboBox1->currentText();
    ComboBox1->clear();
    ComboBox1->addItems(projectPageNames(window_.pageCount()));
    ComboBox1->setEditText(text);
}

void StampDialog::ComboBox1Change(const QString& name) {
    // A name confirmed twice (Enter, then leaving the field) is asked for once.
    if (name == lastAsked_)
        return;
    runCommand([&] { loadPage(name, Load::Asked); });
}

void StampDialog::loadPage(const QString& name, Load load, QString note) {
    lastAsked_ = name;
    // A name that is not a page ends here, and a file that cannot be read
    // when it arrives: the preview keeps what it showed.
    const ProjectPage page = projectPage(name, window_.pageCount());
    // A placement on its way was made on the page shown until now.
    pending_ = Pending::Page;
    writeWhenPlaced_ = false;
    enablePageControls();
    const LoadRequest request{load, generation_, std::move(note)};
    work_.run<Loaded>(
        [page, tag = workingCopy_.tag()] {
            const LoadedPage read = corvidane::loadPage(page);
            Loaded loaded{WorkingCopy(tag), read.image.size(), PagePreview::fitted(read.image), {}};
            try {
                loaded.copy.store(read);
            } catch (const Error&) {
                loaded.storeFailure = std::current_exception();
            }
            return loaded;
        },
        [this, request](WorkOutcome<Loaded>& outcome) {
            runCommand([&] { pageArrived(outcome, request); });
        });
}

void StampDialog::pageArrived(WorkOutcome<Loaded>& outcome, const LoadRequest& request) {
    pending_ = Pending::Nothing;
    enablePageControls();
    Loaded* loaded = nullptr;
    try {
        loaded = &outcome.get();
    } catch (...) {
        if (request.load == Load::Again)
            dropPage(); // what was loaded no longer matches the page
        throw;
    }
    const double dpi = estimatedDpi(loaded->size.width());
    window_.EstimatedDpi = dpi;
    const bool rescan = request.load == Load::Asked && wantsRescan(dpi);
    setComposed({});
    dragging_ = false;
    if (loaded->storeFailure) {
        if (rescan)
            showMessage(kRescanText);
        dropPage();
        std::rethrow_exception(loaded->storeFailure);
    }
    setWorkingCopy(std::move(loaded->copy));
    copyGeneration_ = request.generation;
    pageDpi_ = dpi;
    pageLoaded(dpi);
    Image1->setPicture(std::move(loaded->preview));
    emit pageShown(workingCopy_.page().name);
    // The strip was rebuilt while the page loaded: it is looked at again.
    if (generation_ != request.generation)
        scheduleRebuildCheck();
    if (rescan)
        showMessage(kRescanText);
    if (!request.note.isEmpty())
        showMessage(request.note);
}

void StampDialog::enablePageControls() {
    const bool ready = pending_ != Pending::Page;
    Image1->setEnabled(ready);
    dxButton1->setEnabled(ready);
}

void StampDialog::Image1MouseDown(QPoint at) {
    dragging_ = true;
    // A rebuild of the strip not looked at yet is looked at first.
    if (rebuildCheckPending_)
        checkPageAfterRebuild();
    if (workingCopy_.isEmpty() || pending_ == Pending::Page)
        return;
    runCommand([&] { place(at, false); });
}

void StampDialog::Image1MouseMove(QPoint at) {
    if (!dragging_ || workingCopy_.isEmpty() || pending_ == Pending::Page || !dragPlaces())
        return;
    runCommand([&] { place(at, true); });
}

void StampDialog::place(QPoint at, bool drag) {
    pending_ = Pending::Placement;
    // Every placement starts again from the page as loaded.
    work_.run<Placed>(
        [file = workingCopy_.file(), size = workingCopy_.size(), draw = stamp(at, drag)] {
            QImage page = draw(WorkingCopy::read(file, size));
            QImage preview = PagePreview::fitted(page);
            return Placed{std::move(page), std::move(preview)};
        },
        [this](WorkOutcome<Placed>& outcome) { runCommand([&] { placed(outcome); }); });
}

void StampDialog::placed(WorkOutcome<Placed>& outcome) {
    pending_ = Pending::Nothing;
    const bool write = std::exchange(writeWhenPlaced_, false);
    Placed* result = nullptr;
    try {
        result = &outcome.get();
    } catch (...) {
        Image1->clear();
        throw;
    }
    setComposed({std::move(result->page), workingCopy_.page().name, copyGeneration_});
    Image1->setPicture(std::move(result->preview));
    if (write)
        dxButton1Click();
}

void StampDialog::dxButton1Click() {
    // A page on its way: the button waits for it (it is disabled meanwhile).
    if (pending_ == Pending::Page)
        return;
    // Pressed right after a click on the preview: the placement is written
    // once it is composed.
    if (pending_ == Pending::Placement) {
        writeWhenPlaced_ = true;
        return;
    }
    if (rebuildCheckPending_)
        checkPageAfterRebuild();
    const ProjectPage page = workingCopy_.page();
    // Nothing placed in this showing, or placed on a page list that has
    // changed since: nothing is written.
    if (workingCopy_.isEmpty() || !composed_.belongsTo(page.name, generation_)) {
        close();
        return;
    }
    if (window_.refuseWhileBusy())
        return;
    ProjectBusy::Hold busy = window_.projectBusy().hold(Activity::PageCommand);
    if (pageDigest(page.path) != workingCopy_.digest()) {
        // Changed on disk behind the strip's back: the stamp would undo
        // that change. The page is loaded again for a new placement.
        setComposed({});
        loadPage(page.name, Load::Again);
        throw Error(page.name + " was changed since it was loaded here, so the " + stampName() +
                    " was not written. " + page.name + " has been loaded again; place the " +
                    stampName() + " again.");
    }
    // Written on the window's page job; the dialog takes no input meanwhile
    // and closes once the page is written. A failure leaves it open with
    // the placement, as the error box says why.
    setEnabled(false);
    PageJob::of(window_).start(
        std::move(busy), QString(),
        [image = composed_.image, path = page.path](const PageJob::Step& step) {
            step(1, 1);
            writeStampedPage(image, path);
        },
        [dialog = QPointer<StampDialog>(this), &window = window_](bool written) {
            if (dialog)
                dialog->pageWriteEnded(written);
            else
                window.RefreshStrip();
        });
}

void StampDialog::pageWriteEnded(bool written) {
    setEnabled(true);
    if (!written)
        return;
    setComposed({});
    pageWritten();
    {
        writing_ = true;
        const auto done = qScopeGuard([this] { writing_ = false; });
        window_.RefreshStrip();
    }
    close();
}

void StampDialog::hideEvent(QHideEvent* event) {
    if (!event->spontaneous()) {
        firstPaintPending_ = false;
        dropPage();
        {
            const QSignalBlocker quiet(ComboBox1);
            ComboBox1->clear();
            ComboBox1->setEditText({});
        }
        lastAsked_.clear();
        FormClose();
    }
    QDialog::hideEvent(event);
}

void StampDialog::dropPage() {
    // Nothing on its way is shown any more.
    work_.drop();
    pending_ = Pending::Nothing;
    writeWhenPlaced_ = false;
    enablePageControls();
    setComposed({});
    setWorkingCopy(WorkingCopy(workingCopy_.tag()));
    dragging_ = false;
    pageDpi_ = 0;
    Image1->clear();
}

void StampDialog::setComposed(ComposedPage page) {
    if (ComposedPage before = std::exchange(composed_, std::move(page)); !before.isNull())
        freeOnWorker(std::move(before));
}

void StampDialog::setWorkingCopy(WorkingCopy copy) {
    if (WorkingCopy before = std::exchange(workingCopy_, std::move(copy)); !before.isEmpty())
        freeOnWorker(std::move(before));
}

void StampDialog::stripRebuilt() {
    ++generation_;
    if (writing_)
        return;
    scheduleRebuildCheck();
}

void StampDialog::scheduleRebuildCheck() {
    if (!isVisible() || firstPaintPending_ || rebuildCheckPending_)
        return;
    // Checked once the command that rebuilt the strip has finished: a box
    // must not stand in the middle of it.
    rebuildCheckPending_ = true;
    QTimer::singleShot(0, this, &StampDialog::checkPageAfterRebuild);
}

void StampDialog::checkPageAfterRebuild() {
    if (!rebuildCheckPending_)
        return;
    rebuildCheckPending_ = false;
    if (!isVisible())
        return;
    fillPageList();
    // A page on its way is looked at once it is there.
    if (workingCopy_.isEmpty() || pending_ == Pending::Page)
        return;
    const ProjectPage page = workingCopy_.page();
    const bool gone = page.number > window_.pageCount();
    const QByteArray now = gone ? QByteArray() : pageDigest(page.path);
    if (now.isEmpty()) {
        dropPage();
        lastAsked_.clear();
        showMessage(page.name + " is no longer a page of the project, so the " + stampName() +
                    " was dropped. Pick a page again.");
        return;
    }
    if (now == workingCopy_.digest()) {
        // The page is as it was loaded: the placement (also one on its way)
        // stays good.
        copyGeneration_ = generation_;
        if (!composed_.isNull())
            composed_.generation = generation_;
        return;
    }
    // Changed in the main window (turned, or another page moved to its
    // place): a placement made on the former picture is dropped, and said so
    // once the page is there again.
    const bool placed = !composed_.isNull() || pending_ == Pending::Placement;
    setComposed({});
    const QString note = placed ? page.name +
                                      " was changed in the main window and has been loaded "
                                      "again; place the " +
                                      stampName() + " again."
                                : QString();
    try {
        loadPage(page.name, Load::Again, note);
    } catch (const Error& e) {
        dropPage();
        showError(e.text());
    }
}

void installAnnotateCommands(ProjectWindow& window, StampDialog& sticky, StampDialog& watermark) {
    window.onCommand(MenuCommand::AddStickyNote, &sticky, [&sticky] { sticky.showDialog(); });
    window.onCommand(MenuCommand::AddWatermark, &watermark,
                     [&watermark] { watermark.showDialog(); });
}

} // namespace corvidane
