#include "shell/TFCorvidane.h"

#include "ocr/BackgroundReading.h"
#include "ocr/LanguageNames.h"
#include "ocr/Recognizer.h"
#include "pdf/PageCompression.h"
#include "platform/BusyCursor.h"
#include "platform/CommandGuard.h"
#include "platform/Error.h"
#include "platform/Prompter.h"
#include "project/Workspace.h"
#include "scan/ScanCommands.h"
#include "scan/ScanJob.h"
#include "shell/AboutBox.h"
#include "shell/ButtonIcons.h"
#include "shell/HelpWindow.h"
#include "shell/PageViewer.h"
#include "shell/ThumbStrip.h"
#include "shell/WindowPlacement.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSessionManager>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>
#include <map>

namespace corvidane {

namespace {

constexpr int kMainWindowHelp = 1;
const char* const kConfirmExitCaption = "Confirm Closing Corvidane";
const char* const kCloseWithPagesMessage =
    "Are you sure that you want to flush your current project and close Corvidane!";

// The PDF quality each quality item sets. A value read from the settings
// file checks the first item whose quality it reaches, else the last.
constexpr std::pair<MenuCommand, int> kQualities[] = {
    {MenuCommand::QualityBest, 100}, {MenuCommand::QualityBetter, 86},
    {MenuCommand::QualityGood, 65},  {MenuCommand::QualityFair, 48},
    {MenuCommand::QualityPoor, 28},
};
constexpr std::pair<MenuCommand, PdfSize> kPdfSizes[] = {
    {MenuCommand::SizeOriginal, PdfSize::Original},
    {MenuCommand::SizeCompact, PdfSize::Compact},
    {MenuCommand::SizeSmallest, PdfSize::Smallest},
};

constexpr WindowButton kAllButtons[] = {WindowButton::ScanIt, WindowButton::CreateIt,
                                        WindowButton::OneStep, WindowButton::FlushAll,
                                        WindowButton::Exit};

// The command each button runs, by WindowButton.
constexpr MenuCommand kButtonCommands[] = {MenuCommand::ScanIt, MenuCommand::CreateIt,
                                           MenuCommand::OneStep, MenuCommand::FlushAll,
                                           MenuCommand::Exit};
MenuCommand commandOf(WindowButton button) {
    return kButtonCommands[static_cast<size_t>(button)];
}

// Why a big button is disabled, in its tooltip.
const char* const kWaitScanning = "Wait: the scanner is still scanning";
const char* const kWaitOneStep = "Wait: One-Step is still scanning";
const char* const kWaitCreate = "Wait: Create It has not finished the PDF yet";

const char* const kCreateFirst = "Create It first: the pages scanned are not in a PDF yet";
const char* const kOneStepPending =
    "One-Step is still pending: Scan-Create (One-Step) scans again, Create It ends it";
// The tooltip a button shows while it is enabled.
constexpr const char* kNormalTipProperty = "normalToolTip";

} // namespace

TFCorvidane::TFCorvidane(const QString& commandLineFile, QWidget* parent) : QMainWindow(parent) {
    setObjectName("FCorvidane");
    setWindowTitle("Corvidane v1.7");
    setProperty(kHelpContextProperty, kMainWindowHelp);
    QFont font("MS Sans Serif", 8);
    font.setBold(true);
    setFont(font);

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);

    JvThumbView1 = new ThumbStrip(central);
    JvThumbView1->setObjectName("JvThumbView1");
    JvThumbView1->setProperty(kHelpContextProperty, kMainWindowHelp);
    layout->addWidget(JvThumbView1);
    StripEvents* events = &stripEvents();
    connect(JvThumbView1->selectionModel(), &QItemSelectionModel::selectionChanged, events,
            &StripEvents::selectionChanged);
    connect(JvThumbView1->model(), &QAbstractItemModel::modelReset, events, &StripEvents::rebuilt);
    connect(events, &StripEvents::rebuilt, this, [this] { showBusyState(); });
    connect(JvThumbView1, &ThumbStrip::pageMoveRequested, events, &StripEvents::pageMoveRequested);

    // The strip keeps the height of its one row of thumbnails; the selected
    // page is shown large in the room below it.
    JvThumbView1->setFixedHeight(JvThumbView1->gridSize().height() +
                                 JvThumbView1->horizontalScrollBar()->sizeHint().height() +
                                 2 * JvThumbView1->frameWidth());
    PageViewer1 = new PageViewer(*JvThumbView1, central);
    PageViewer1->setProperty(kHelpContextProperty, kMainWindowHelp);
    layout->addWidget(PageViewer1, 1);

    Panel1 = new QLabel(central);
    Panel1->setObjectName("Panel1");
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel1->setStyleSheet("QLabel { color: navy; font-weight: bold; }");
    Panel1->setMinimumHeight(Panel1->fontMetrics().height() + 6);
    Panel1->setTextInteractionFlags(Qt::TextSelectableByMouse);
    ProgressBar1 = new QProgressBar(central);
    ProgressBar1->setObjectName("ProgressBar1");
    ProgressBar1->setMaximumWidth(220);
    // A share of the work: Create counts its laying out and its writing.
    ProgressBar1->setFormat("%p%");
    ProgressBar1->hide();
    ProgressCancel1 = new QPushButton("Cancel", central);
    ProgressCancel1->setObjectName("ProgressCancel1");
    ProgressCancel1->setToolTip("Stop the work under way (Escape)");
    ProgressCancel1->hide();
    progressEscape_ = new QShortcut(Qt::Key_Escape, this);
    progressEscape_->setEnabled(false);
    connect(progressEscape_, &QShortcut::activated, ProgressCancel1, &QPushButton::click);
    connect(ProgressCancel1, &QPushButton::clicked, this, [this] {
        // A copy: the cancel may take the button away, and its function with it.
        if (const std::function<void()> cancel = progressCancel_)
            cancel();
    });
    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(4);
    statusRow->addWidget(Panel1, 1);
    statusRow->addWidget(ProgressBar1);
    statusRow->addWidget(ProgressCancel1);
    layout->addLayout(statusRow);

    auto* buttonRow = new QHBoxLayout;
    buttonRow->setSpacing(4);
    layout->addLayout(buttonRow);
    setCentralWidget(central);

    buildMenus();
    connectStripMenu();
    buildButtons();
    bindOptionItems();
    connect(&projectBusy(), &ProjectBusy::activityChanged, this, [this] { showBusyState(); });
    for (QPushButton* b : {Button1, Button2, dxButton3, dxButton1, dxButton2})
        buttonRow->addWidget(b);
    buttonRow->addStretch(1);

    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& manager) {
        // A log-off or shutdown asks the close question like every other way of closing.
        if (manager.allowsInteraction() && !close())
            manager.cancel();
    });

    FormCreate(commandLineFile);
    placeWindow();
}

void TFCorvidane::placeWindow() {
    // Where it was when it last closed, within the screen as it is now.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1000, 700);
    startPlace_ = startGeometry(settings_, available);
    setGeometry(startPlace_);
    if (settings_.windowMaximized)
        setWindowState(windowState() | Qt::WindowMaximized);
}

TFCorvidane::~TFCorvidane() = default;

// --- building the window -------------------------------------------------

QAction* TFCorvidane::addItem(QMenu* menu, const QString& name, const QString& caption, int help) {
    auto* item = new QAction(caption, this);
    item->setObjectName(name);
    item->setProperty(kHelpContextProperty, help);
    menu->addAction(item);
    return item;
}

QMenu* TFCorvidane::addSubmenu(QMenu* menu, const MenuCommandRow& row) {
    QMenu* submenu = menu->addMenu(row.caption);
    submenu->setObjectName(row.name);
    submenu->setProperty(kHelpContextProperty, row.help);
    submenu->menuAction()->setObjectName(row.name);
    submenu->menuAction()->setProperty(kHelpContextProperty, row.help);
    submenu->installEventFilter(this);
    return submenu;
}

void TFCorvidane::buildMenus() {
    QMenuBar* bar = menuBar();
    std::map<CommandMenu, QMenu*> menus;
    for (const MenuTitle& title : menuTitles()) {
        QMenu* menu = bar->addMenu(title.title);
        menu->setProperty(kHelpContextProperty, title.help);
        menu->installEventFilter(this);
        menu->setToolTipsVisible(true); // a disabled item says why
        menus[title.menu] = menu;
    }
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName("PopupMenu1");
    PopupMenu1->installEventFilter(this);
    menus[CommandMenu::Popup] = PopupMenu1;

    items_.assign(menuCommandRows().size(), nullptr);
    twins_.assign(menuCommandRows().size(), nullptr);
    for (const MenuCommandRow& row : menuCommandRows())
        addRow(row, menus);
    groupCheckItems();

    onCommand(MenuCommand::FlushAll, this, [this] { FlushProject(); });
    onCommand(MenuCommand::Exit, this, [this] { Exit1Click(); });
    onCommand(MenuCommand::Help, this, [this] { CorvidaneHelp1Click(); });
    onCommand(MenuCommand::About, this, [this] { About1Click(); });
    // F10 opens the first menu, as on the desktop's other programs.
    auto* toMenuBar = new QShortcut(QKeySequence(Qt::Key_F10), this);
    toMenuBar->setObjectName("MenuBarShortcut");
    connect(toMenuBar, &QShortcut::activated, this,
            [bar] { bar->setActiveAction(bar->actions().value(0)); });
}

void TFCorvidane::addRow(const MenuCommandRow& row, std::map<CommandMenu, QMenu*>& menus) {
    QMenu* menu = menus.at(row.menu);
    if (row.separatorBefore)
        menu->addSeparator();
    const auto index = static_cast<size_t>(row.command);
    switch (row.kind) {
    case ItemKind::Languages:
        buildOcrLanguageItems(menu, row);
        return;
    case ItemKind::Submenu: {
        QMenu* submenu = addSubmenu(menu, row);
        menus[row.opens.value()] = submenu;
        items_[index] = submenu->menuAction();
        return;
    }
    case ItemKind::Command:
    case ItemKind::Check:
        break;
    }
    QAction* item = addItem(menu, row.name, row.caption, row.help);
    item->setCheckable(row.kind == ItemKind::Check);
    if (hasShortcut(row))
        item->setShortcut(row.shortcut);
    items_[index] = item;
    if (row.popupName) {
        // The pop-up's twin runs the same command.
        if (row.separatorBefore)
            PopupMenu1->addSeparator();
        QAction* twin = addItem(PopupMenu1, row.popupName, row.popupCaption, row.help);
        connect(twin, &QAction::triggered, item, &QAction::trigger);
        twins_[index] = twin;
    }
}

void TFCorvidane::groupCheckItems() {
    std::map<int, QList<QAction*>> groups;
    for (const MenuCommandRow& row : menuCommandRows())
        if (row.group != 0)
            groups[row.group] << itemOf(row.command);
    // The clicked item becomes checked and the others unchecked, also when
    // the clicked one was checked already.
    for (const auto& [number, items] : groups) {
        for (QAction* clicked : items)
            connect(clicked, &QAction::triggered, this, [clicked, items] {
                for (QAction* item : items)
                    item->setChecked(item == clicked);
            });
    }
}

void TFCorvidane::connectStripMenu() {
    JvThumbView1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(JvThumbView1, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        PopupMenu1->popup(JvThumbView1->viewport()->mapToGlobal(pos));
    });
    connect(JvThumbView1, &ThumbStrip::fileDoubleClicked, itemOf(MenuCommand::PreviewPage),
            &QAction::trigger);
}

void TFCorvidane::buildButtons() {
    auto makeButton = [this](const QString& name, const QString& caption, int help,
                             ButtonPicture picture) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(name);
        b->setProperty(kHelpContextProperty, help);
        b->setFixedSize(125, 49);
        b->setIcon(buttonIcon(picture));
        b->setIconSize(QSize(32, 32));
        // Enter and Return press the focused button, as Space does.
        b->setAutoDefault(true);
        b->setProperty(kNormalTipProperty, b->toolTip());
        b->installEventFilter(this);
        return b;
    };
    Button1 = makeButton("Button1", "  Scan It", 7, ButtonPicture::Scan);
    Button2 = makeButton("Button2", "Create It", 8, ButtonPicture::Create);
    dxButton3 = makeButton("dxButton3", "Scan-Create (One-Step)", 9, ButtonPicture::OneStep);
    dxButton1 = makeButton("dxButton1", "Flush All    (New Project)", 10, ButtonPicture::Flush);
    dxButton2 = makeButton("dxButton2", "     Exit", 12, ButtonPicture::Exit);
    // Long captions wrap inside the button as they always have.
    dxButton3->setText("Scan-Create\n(One-Step)");
    dxButton3->setAccessibleName("Scan-Create (One-Step)");
    dxButton1->setText("Flush All\n(New Project)");
    dxButton1->setAccessibleName("Flush All    (New Project)");

    for (WindowButton b : {WindowButton::ScanIt, WindowButton::CreateIt, WindowButton::OneStep})
        connect(buttonOf(b), &QPushButton::clicked, itemOf(commandOf(b)), &QAction::trigger);
    connect(dxButton1, &QPushButton::clicked, this, guarded([this] { FlushProject(); }));
    connect(dxButton2, &QPushButton::clicked, this, [this] { close(); });
}

QAction* TFCorvidane::itemOf(MenuCommand command) const {
    return items_.at(static_cast<size_t>(command));
}

QAction* TFCorvidane::twinOf(MenuCommand command) const {
    return twins_.at(static_cast<size_t>(command));
}

void TFCorvidane::onCommand(MenuCommand command, QObject* context, std::function<void()> handler) {
    connect(itemOf(command), &QAction::triggered, context, guarded(std::move(handler)));
}

void TFCorvidane::chooseCommand(MenuCommand command) {
    itemOf(command)->trigger();
}

QAction* TFCorvidane::action(const QString& name) const {
    QAction* a = findChild<QAction*>(name);
    if (!a)
        throw Error("No menu item " + name);
    return a;
}

// --- start-up -------------------------------------------------------------

void TFCorvidane::FormCreate(const QString& commandLineFile) {
    // A reorder or project replacement a killed command left is finished
    // under the project's lock before the pages are shown. Should another
    // program's command hold the project past the wait, the box says so and
    // the window shows the pages as they are.
    runCommand([this] {
        const ProjectBusy::Hold busy = projectBusy().hold(Activity::Starting);
        ensureWorkFolder();
    });
    QDir().mkpath(workFolder());
    JvThumbView1->setFolder(workFolder());
    watchWorkFolder();
    settings_ = Settings::read(settingsFile());
    showSettings();
    RegisterTwainIdentity();
    if (!commandLineFile.isEmpty())
        runCommand([&] { bringInCommandLineFile(commandLineFile); });
}

void TFCorvidane::bringInCommandLineFile(const QString& file) {
    const BusyCursor busyCursor;
    const ProjectBusy::Hold busy = projectBusy().hold(Activity::Starting);
    // A project file or a picture is brought in by the kind that knows it;
    // any other file is ignored without a message.
    for (const CommandLineIntake& intake : commandLineIntakes()) {
        if (intake.accepts(file)) {
            intake.bringIn(*this, file);
            break;
        }
    }
    RefreshStrip();
    setStatus({});
}

void TFCorvidane::bindOptionItems() {
    // Each option item writes its check mark into its setting, whoever
    // changes it (a click, its group's handler, showSettings).
    for (const MenuCommandRow& row : menuCommandRows()) {
        if (row.setting)
            connect(itemOf(row.command), &QAction::toggled, this,
                    [this, setting = row.setting](bool checked) { settings_.*setting = checked; });
    }
    for (const auto& [command, value] : kQualities)
        connect(itemOf(command), &QAction::triggered, this,
                [this, value] { settings_.pdfQuality = value; });
    for (const auto& [command, size] : kPdfSizes)
        connect(itemOf(command), &QAction::triggered, this, [this, size] {
            settings_.pdfSize = pdfSizeName(size);
            checkPdfSizeItem();
        });
    // The Save PDF dialog changes the size too: the menu shows it as it is.
    connect(itemOf(MenuCommand::PdfSize)->menu(), &QMenu::aboutToShow, this,
            [this] { checkPdfSizeItem(); });
    connect(itemOf(MenuCommand::SearchablePdf), &QAction::triggered, this,
            [this](bool checked) { runCommand([this, checked] { ocrOptionClicked(checked); }); });
}

void TFCorvidane::showSettings() {
    const Settings shown = settings_;
    for (const MenuCommandRow& row : menuCommandRows())
        if (row.setting)
            itemOf(row.command)->setChecked(shown.*row.setting);
    checkQualityItem(shown.pdfQuality);
    checkPdfSizeItem();
    showOcrLanguages();
}

// --- searchable PDFs ----------------------------------------------------------

void TFCorvidane::buildOcrLanguageItems(QMenu* languageMenu, const MenuCommandRow& row) {
    // The installed languages by their names, in the order of the names;
    // each item's mnemonic is the first letter of its name not taken by an
    // item above it, else a number.
    const QStringList codes = installedLanguages();
    const QStringList names = languageCaptions(codes);
    std::vector<std::pair<QString, QString>> languages; // name, code
    for (qsizetype i = 0; i < codes.size(); ++i)
        languages.emplace_back(names.at(i), codes.at(i));
    std::sort(languages.begin(), languages.end());
    QString taken;
    int numbered = 0;
    for (const auto& [name, language] : languages) {
        QString caption = name;
        const qsizetype at = [&] {
            for (qsizetype i = 0; i < name.size(); ++i)
                if (name[i].isLetterOrNumber() && !taken.contains(name[i].toLower()))
                    return i;
            return qsizetype(-1);
        }();
        if (at >= 0) {
            taken += name[at].toLower();
            caption.insert(at, '&');
        } else {
            caption += QString(" (&%1)").arg(++numbered % 10);
        }
        QAction* item = addItem(languageMenu, row.name + language, caption, row.help);
        item->setCheckable(true);
        item->setData(language);
        ocrLanguageItems_.push_back(item);
        connect(item, &QAction::triggered, this, [this, item] { ocrLanguageClicked(item); });
    }
}

void TFCorvidane::showOcrLanguages() {
    const QStringList chosen = settings_.ocrLang.split('+');
    for (QAction* item : ocrLanguageItems_)
        item->setChecked(chosen.contains(item->data().toString()));
}

void TFCorvidane::ocrLanguageClicked(QAction* item) {
    // Several languages may be chosen, in the order they were chosen (the
    // first one leads); the last one stays.
    QStringList chosen = settings_.ocrLang.split('+', Qt::SkipEmptyParts);
    const QString language = item->data().toString();
    if (chosen.contains(language)) {
        if (chosen.size() > 1)
            chosen.removeAll(language);
    } else {
        chosen << language;
    }
    settings_.ocrLang = chosen.join('+');
    showOcrLanguages();
    ocrOptionsChanged();
}

void TFCorvidane::ocrOptionClicked(bool checked) {
    if (checked) {
        try {
            requireLanguages(settings_.ocrLang);
        } catch (const Error&) {
            // Not on without its languages: the box names the package.
            itemOf(MenuCommand::SearchablePdf)->setChecked(false);
            throw;
        }
    }
    ocrOptionsChanged();
}

void TFCorvidane::ocrOptionsChanged() {
    if (BackgroundReading* reading = BackgroundReading::of(*this))
        reading->pagesChanged();
}

void TFCorvidane::checkPdfSizeItem() {
    const PdfSize size = pdfSizeFromName(settings_.pdfSize);
    for (const auto& [command, itemSize] : kPdfSizes)
        itemOf(command)->setChecked(itemSize == size);
}

void TFCorvidane::checkQualityItem(int quality) {
    // The value read stays in force even when it is none of the items' own.
    bool found = false;
    for (size_t i = 0; i < std::size(kQualities); ++i) {
        const auto& [command, value] = kQualities[i];
        const bool last = i + 1 == std::size(kQualities);
        const bool match = !found && (quality >= value || last);
        itemOf(command)->setChecked(match);
        found = found || match;
    }
}

// --- the page workspace -----------------------------------------------------

void TFCorvidane::RefreshStrip() {
    JvThumbView1->setFolder(workFolder());
    watchWorkFolder();
}

void TFCorvidane::watchWorkFolder() {
    if (!projectWatch_) {
        projectWatch_ = new QFileSystemWatcher(this);
        projectWatchSettle_ = new QTimer(this);
        projectWatchSettle_->setSingleShot(true);
        // A command of another program renames many files in a burst: the
        // strip is read once it has settled.
        projectWatchSettle_->setInterval(300);
        connect(projectWatch_, &QFileSystemWatcher::directoryChanged, projectWatchSettle_,
                qOverload<>(&QTimer::start));
        connect(projectWatchSettle_, &QTimer::timeout, this, [this] { workFolderChanged(); });
    }
    // Armed anew each time: Open Project puts a new folder in the old one's
    // place, and a watch follows the folder it was set on.
    if (!projectWatch_->directories().isEmpty())
        projectWatch_->removePaths(projectWatch_->directories());
    projectWatch_->addPath(workFolder());
}

void TFCorvidane::workFolderChanged() {
    // The window's own commands show their pages when they end; while one
    // runs, no other program may change the pages (the project's lock).
    if (projectBusy().isBusy()) {
        watchWorkFolder();
        return;
    }
    watchWorkFolder();
    JvThumbView1->refreshIfChanged();
}

int TFCorvidane::pageCount() const {
    return JvThumbView1->count();
}

QString TFCorvidane::selectedFile() const {
    return JvThumbView1->selectedFile();
}

QStringList TFCorvidane::selectedFiles() const {
    return JvThumbView1->selectedFiles();
}

bool TFCorvidane::selectPage(const QString& file) {
    const QString wanted = QFileInfo(file).absoluteFilePath();
    const QStringList files = JvThumbView1->files();
    for (qsizetype row = 0; row < files.size(); ++row) {
        if (QFileInfo(files.at(row)).absoluteFilePath() == wanted) {
            JvThumbView1->selectRow(static_cast<int>(row));
            return true;
        }
    }
    return false;
}

void TFCorvidane::setStatus(const QString& text) {
    Panel1->setText(text);
    Panel1->repaint();
    emit statusChanged(text);
}

QString TFCorvidane::status() const {
    return Panel1->text();
}

void TFCorvidane::showProgress(int done, int total) {
    ProgressBar1->setRange(0, total);
    ProgressBar1->setValue(done);
    ProgressBar1->show();
    ProgressBar1->repaint();
}

void TFCorvidane::hideProgress() {
    ProgressBar1->hide();
}

void TFCorvidane::setProgressCancel(std::function<void()> cancel) {
    progressCancel_ = std::move(cancel);
    const bool offered = static_cast<bool>(progressCancel_);
    ProgressCancel1->setVisible(offered);
    progressEscape_->setEnabled(offered);
}

void TFCorvidane::FlushProject() {
    if (refuseWhileBusy() || refuseWithoutPages())
        return;
    if (!confirmWarning("ConfirmFlush", "Confirm Flsuh All Files",
                        "You are about to Flush (delete) all scanned documents."))
        return;
    const ProjectBusy::Hold busy = projectBusy().hold(Activity::PageCommand);
    setStatus({});
    deleteMatchingFiles("*.jpg");
    // The texts read from the pages go with them.
    if (BackgroundReading* reading = BackgroundReading::of(*this))
        reading->clear();
    // The strip is not read again: a file that could not be deleted comes
    // back at the next refresh.
    JvThumbView1->clearStrip();
    // A pending One-Step ends with its pages.
    if (ScanCommands* scan = scanCommandsOf(*this))
        scan->setOneStepPending(false);
    setButtonEnabled(WindowButton::OneStep, true);
}

QPushButton* TFCorvidane::buttonOf(WindowButton button) const {
    switch (button) {
    case WindowButton::ScanIt:
        return Button1;
    case WindowButton::CreateIt:
        return Button2;
    case WindowButton::OneStep:
        return dxButton3;
    case WindowButton::FlushAll:
        return dxButton1;
    case WindowButton::Exit:
        return dxButton2;
    }
    return nullptr;
}

void TFCorvidane::setButtonEnabled(WindowButton button, bool enabled) {
    buttonWanted_[static_cast<size_t>(button)] = enabled;
    buttonOf(button)->setEnabled(enabled && !isProjectBusy() && !lacksPages(button));
    showButtonTip(button);
}

QString TFCorvidane::disabledReason(WindowButton button) {
    if (buttonOf(button)->isEnabled())
        return {};
    switch (projectBusy().activity()) {
    case Activity::Scanning:
        return kWaitScanning;
    case Activity::OneStep:
        return kWaitOneStep;
    case Activity::Creating:
        return kWaitCreate;
    case Activity::Starting:
    case Activity::ProjectFile:
    case Activity::Exporting:
    case Activity::Printing:
    case Activity::PageCommand:
        return kProjectBusyText;
    case Activity::Idle:
        break;
    }
    if (lacksPages(button))
        return kNoPagesText;
    // Not busy: a button the last command left disabled.
    if (button == WindowButton::OneStep)
        return kCreateFirst; // a plain scan's pages wait for Create It
    const ScanCommands* scan = scanCommandsOf(*this);
    if (button == WindowButton::ScanIt && scan && scan->oneStepPending())
        return kOneStepPending; // a One-Step cut short
    return kProjectBusyText;
}

void TFCorvidane::showButtonTip(WindowButton button) {
    QPushButton* b = buttonOf(button);
    const QString reason = disabledReason(button);
    b->setToolTip(reason.isEmpty() ? b->property(kNormalTipProperty).toString() : reason);
}

void TFCorvidane::showButtonTips() {
    for (WindowButton b : kAllButtons)
        showButtonTip(b);
}

bool TFCorvidane::buttonEnabled(WindowButton button) const {
    return buttonWanted_[static_cast<size_t>(button)];
}

void TFCorvidane::IdleState() {
    // The normal cursor comes back with the commands' own BusyCursors.
    for (WindowButton b : kAllButtons)
        setButtonEnabled(b, true);
}

void TFCorvidane::showBusyState() {
    // Every button touches the pages (Exit flushes them); so do the page
    // items of the menus. Both come back as the commands last asked.
    const bool busy = isProjectBusy();
    for (WindowButton b : kAllButtons)
        buttonOf(b)->setEnabled(buttonEnabled(b) && !busy && !lacksPages(b));
    showButtonTips();
    const bool noPages = pageCount() == 0;
    for (const MenuCommandRow& row : menuCommandRows()) {
        if (row.pages == PageUse::None)
            continue;
        const bool lacking = noPages && row.pages == PageUse::NeedsPages;
        for (QAction* item : {itemOf(row.command), twinOf(row.command)}) {
            if (!item)
                continue;
            item->setEnabled(!busy && !lacking);
            item->setToolTip(lacking ? QString(kNoPagesText) : QString()); // empty: its text
        }
    }
}

bool TFCorvidane::lacksPages(WindowButton button) const {
    return menuCommandRow(commandOf(button)).pages == PageUse::NeedsPages && pageCount() == 0;
}

// --- closing -----------------------------------------------------------------

bool TFCorvidane::FormCloseQuery() {
    if (refuseWhileBusy())
        return false;
    // One question, and only when there are pages to lose. Enter keeps them:
    // flushing every page is never the default.
    Answer answer = Answer::KeepPages;
    if (pageCount() > 0) {
        answer = prompter().ask(Box{"ConfirmExit",
                                    BoxIcon::Warning,
                                    kConfirmExitCaption,
                                    kCloseWithPagesMessage,
                                    {},
                                    {Answer::Ok, Answer::KeepPages, Answer::Cancel},
                                    Answer::KeepPages});
        if (answer != Answer::Ok && answer != Answer::KeepPages)
            return false;
    }
    if (answer == Answer::Ok) {
        const ProjectBusy::Hold busy = projectBusy().hold(Activity::PageCommand);
        deleteMatchingFiles("*.jpg");
        // The texts read from the pages go with them; kept pages keep theirs.
        if (BackgroundReading* reading = BackgroundReading::of(*this))
            reading->clear();
        JvThumbView1->clearStrip();
    }
    // A window maximised since its start has no normal place of Qt's own yet.
    const QRect normal = normalGeometry();
    rememberGeometry(settings_, normal.isValid() ? normal : startPlace_, isMaximized());
    try {
        settings_.write(settingsFile());
    } catch (const Error& e) {
        showError(e.text());
        return false;
    }
    return true;
}

void TFCorvidane::closeEvent(QCloseEvent* event) {
    bool canClose = false;
    runCommand([&] { canClose = FormCloseQuery(); });
    if (canClose)
        event->accept();
    else
        event->ignore();
}

void TFCorvidane::Exit1Click() {
    // File > Exit and Ctrl+Q close the window, which asks the one close
    // question every way of closing asks.
    if (refuseWhileBusy())
        return;
    close();
}

// --- help and About -------------------------------------------------------

void TFCorvidane::About1Click() {
    AboutBox box(this);
    box.exec();
}

void TFCorvidane::CorvidaneHelp1Click() {
    showHelp(0);
}

void TFCorvidane::showHelp(int context) {
    HelpWindow::instance().showContext(context);
}

int TFCorvidane::helpContextOf(QObject* object) const {
    for (QObject* o = object; o; o = o->parent()) {
        const QVariant v = o->property(kHelpContextProperty);
        if (v.isValid() && v.toInt() > 0)
            return v.toInt();
    }
    return kMainWindowHelp;
}

void TFCorvidane::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1) {
        showHelp(helpContextOf(QApplication::focusWidget()));
        return;
    }
    QMainWindow::keyPressEvent(event);
}

bool TFCorvidane::eventFilter(QObject* watched, QEvent* event) {
    // A button's tooltip says why it is disabled as things stand when it shows.
    if (event->type() == QEvent::ToolTip) {
        for (WindowButton b : kAllButtons)
            if (watched == buttonOf(b))
                showButtonTip(b);
    }
    // F1 on a highlighted menu item opens that item's help.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F1) {
        if (auto* menu = qobject_cast<QMenu*>(watched)) {
            QAction* item = menu->activeAction();
            const int context = item ? helpContextOf(item) : helpContextOf(menu);
            menu->close();
            showHelp(context);
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

} // namespace corvidane
