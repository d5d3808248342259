#include "shell/TFCorvidane.h"

#include "create/CreateCommand.h"
#include "ocr/BackgroundReading.h"
#include "ocr/LanguageNames.h"
#include "ocr/Recognizer.h"
#include "pdf/PageCompression.h"
#include "platform/BusyCursor.h"
#include "platform/CommandGuard.h"
#include "platform/Error.h"
#include "platform/Prompter.h"
#include "project/Workspace.h"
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

namespace corvidane {

namespace {

constexpr int kMainWindowHelp = 1;
const char* const kConfirmExitCaption = "Confirm Closing Corvidane";
const char* const kCloseWithPagesMessage =
    "Are you sure that you want to flush your current project and close Corvidane!";

// The option items and the setting each one shows and changes.
struct OptionItem {
    const char* name;
    bool Settings::*setting;
};
constexpr OptionItem kOptionItems[] = {
    {"ADF1", &Settings::adf},
    {"SingleSheet1", &Settings::singleSheet},
    {"Letter", &Settings::letter},
    {"Legal", &Settings::legal},
    {"A4", &Settings::a4},
    {"ActualSize", &Settings::actualSize},
    {"ShowTWAIN1", &Settings::showTwain},
    {"ShowSelSrc1", &Settings::showSelectSource},
    {"AutoSave1", &Settings::autoName},
    {"UserSelectedFilename1", &Settings::userSelectsName},
    {"EditPDF", &Settings::editPdf},
    {"ViewPDF1", &Settings::viewPdf},
    {"ConvertColor", &Settings::forceGray},
    {"SkipBlank1", &Settings::skipBlank},
    {"OCR1", &Settings::ocr},
};

// The items of the quality menu: name, caption, the value it sets, and the
// lowest value read from the settings file for which it is checked.
struct QualityItem {
    const char* name;
    const char* caption;
    int value;
    int checkedFrom;
};
// The PDF size items, smallest last.
struct PdfSizeItem {
    const char* name;
    const char* caption;
    PdfSize size;
};
constexpr PdfSizeItem kPdfSizeItems[] = {
    {"PDFSizeOriginal", "&Original (the pages as scanned)", PdfSize::Original},
    {"PDFSizeCompact", "&Compact (text in black and white)", PdfSize::Compact},
    {"PDFSizeSmallest", "&Smallest (also fewer dots per inch)", PdfSize::Smallest},
};

constexpr QualityItem kQualityItems[] = {
    {"High2", "&Best", 100, 100}, {"High1", "Be&tter", 86, 86},     {"Medium1", "&Good", 65, 65},
    {"Low1", "&Fair", 48, 48},    {"Low2", "&Poor", 28, INT32_MIN},
};

// The keys of the menu items that have one. They are the Edit and File
// menus' items, so they work wherever the focus is in the main window.
struct ShortcutItem {
    const char* name;
    QKeySequence keys;
};
const ShortcutItem kShortcuts[] = {
    {"OpenProject1", QKeySequence(Qt::CTRL | Qt::Key_O)},
    {"SaveProject1", QKeySequence(Qt::CTRL | Qt::Key_S)},
    {"Print1", QKeySequence(Qt::CTRL | Qt::Key_P)},
    {"Exit1", QKeySequence(Qt::CTRL | Qt::Key_Q)},
    {"DeleteSelectedPage1", QKeySequence(Qt::Key_Delete)},
    {"Flip1", QKeySequence(Qt::CTRL | Qt::Key_R)},                  // clockwise
    {"RotateCCW2", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R)}, // counter-clockwise
};

constexpr WindowButton kAllButtons[] = {WindowButton::ScanIt, WindowButton::CreateIt,
                                        WindowButton::OneStep, WindowButton::FlushAll,
                                        WindowButton::Exit};

// Why a big button is disabled, in its tooltip.
const char* const kWaitScanning = "Wait: the scanner is still scanning";
const char* const kWaitOneStep = "Wait: One-Step is still scanning";
const char* const kWaitCreate = "Wait: Create It has not finished the PDF yet";

// The commands that make something of the pages: off while there are none.
bool needsPages(WindowButton button) {
    return button == WindowButton::CreateIt;
}
bool needsPages(const char* item) {
    for (const char* name : {"SaveasPDF1", "PrintPreview1", "Print1", "SavePagesasJPEGs1"})
        if (qstrcmp(item, name) == 0)
            return true;
    return false;
}
const char* const kCreateFirst = "Create It first: the pages scanned are not in a PDF yet";
const char* const kOneStepPending =
    "One-Step is still pending: Scan-Create (One-Step) scans again, Create It ends it";
// The tooltip a button shows while it is enabled.
constexpr const char* kNormalTipProperty = "normalToolTip";

} // namespace

const std::vector<const char*>& TFCorvidane::pageItemNames() {
    static const std::vector<const char*> names{
        "FlushAll1", "OpenProject1", "SaveProject1", "Scan1", "SaveasPDF1", "ScanandCreate1",
        "ImportandConvertPictureFiles1", "SavePagesasJPEGs1", "PrintPreview1", "Print1", "Exit1",
        // the Edit menu's page items and the strip's pop-up items
        "AddSticky", "AddWaterMark1", "SwapPages1", "MovePages1", "InterleavePages1",
        "ReversePages1", "Rotate1802", "Flip1", "RotateCCW2", "MirrorImage1", "ExportPage1",
        "DeleteSelectedPage1", "AddStickyNote1", "AddWatermark2", "Swap1", "Move1", "Rotate1801",
        "RotateCW901", "RotateCCW1", "Mirror1", "Save1", "DeleteBMP"};
    return names;
}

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

    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    Timer1->setInterval(700);

    buildMenus();
    buildPopupMenu();
    buildButtons();
    bindOptionItems();
    connect(&projectBusy(), &ProjectBusy::changed, this, [this] { showBusyState(); });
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

QAction* TFCorvidane::addOption(QMenu* menu, const QString& name, const QString& caption,
                                int help) {
    QAction* item = addItem(menu, name, caption, help);
    item->setCheckable(true);
    return item;
}

QMenu* TFCorvidane::addSubmenu(QMenu* menu, const QString& name, const QString& caption, int help) {
    QMenu* submenu = menu->addMenu(caption);
    submenu->setObjectName(name);
    submenu->setProperty(kHelpContextProperty, help);
    submenu->menuAction()->setObjectName(name);
    submenu->menuAction()->setProperty(kHelpContextProperty, help);
    submenu->installEventFilter(this);
    return submenu;
}

void TFCorvidane::makePair(QAction* a, QAction* b) {
    makeGroup({a, b});
}

void TFCorvidane::makeGroup(const QList<QAction*>& items) {
    // The clicked item becomes checked and the others unchecked, also when
    // the clicked one was checked already.
    for (QAction* clicked : items)
        connect(clicked, &QAction::triggered, this, [clicked, items] {
            for (QAction* item : items)
                item->setChecked(item == clicked);
        });
}

void TFCorvidane::buildMenus() {
    QMenuBar* bar = menuBar();
    auto makeMenu = [&](const QString& title, int help) {
        QMenu* menu = bar->addMenu(title);
        menu->setProperty(kHelpContextProperty, help);
        menu->installEventFilter(this);
        menu->setToolTipsVisible(true); // a disabled item says why
        return menu;
    };

    QMenu* file = makeMenu("&File", 2);
    QAction* flushAll = addItem(file, "FlushAll1", "&Flush All (New Project)", 10);
    file->addSeparator();
    addItem(file, "OpenProject1", "&Open Project..", 29);
    addItem(file, "SaveProject1", "&Save Project...", 30);
    file->addSeparator();
    addItem(file, "SelectSource1", "Select Sou&rce...", 5);
    addItem(file, "FilenameScheme1", "Select &Autosave Scheme...", 6);
    file->addSeparator();
    addItem(file, "Scan1", "Sca&n It...", 7);
    addItem(file, "SaveasPDF1", "&Create It (Save PDF)...", 8);
    addItem(file, "ScanandCreate1", "Scan It and Create It (One-S&tep)...", 9);
    file->addSeparator();
    addItem(file, "ImportandConvertPictureFiles1", "&Import and Convert Picture Files...", 38);
    addItem(file, "SavePagesasJPEGs1", "&Export Project...", 37);
    addItem(file, "PrintPreview1", "Print Pre&view...", 11);
    addItem(file, "Print1", "&Print Project...", 11);
    file->addSeparator();
    QAction* exit = addItem(file, "Exit1", "E&xit", 12);
    connect(flushAll, &QAction::triggered, this, guarded([this] { FlushProject(); }));
    connect(exit, &QAction::triggered, this, guarded([this] { Exit1Click(); }));

    QMenu* edit = makeMenu("&Edit", 0);
    addItem(edit, "AddSticky", "&Add Sticky Note To Selected Page...", 26);
    addItem(edit, "AddWaterMark1", "Add &Watermark To Selected Page...", 35);
    edit->addSeparator();
    addItem(edit, "SwapPages1", "&Swap Selected Page...", 31);
    addItem(edit, "MovePages1", "&Move Selected Page...", 33);
    addItem(edit, "InterleavePages1", "I&nterleave Pages (Manual Duplex)", 52);
    addItem(edit, "ReversePages1", "Re&verse Page Order", 53);
    edit->addSeparator();
    addItem(edit, "Rotate1802", "  Rotate Selected Page &180", 39);
    addItem(edit, "Flip1", "&Rotate Selected Page CW", 39);
    addItem(edit, "RotateCCW2", "Rotate Selected Page &CCW", 39);
    addItem(edit, "MirrorImage1", "  M&irror Page", 40);
    edit->addSeparator();
    addItem(edit, "PreviewPage1", "&Preview Selected Page...", 34);
    addItem(edit, "ExportPage1", "&Export Selected Page...", 37);
    addItem(edit, "DeleteSelectedPage1", "&Delete Selected Page...", 32);

    QMenu* options = makeMenu("&Options", 3);
    QAction* adf = addOption(options, "ADF1", "&Automatic Document Feed", 13);
    QAction* single = addOption(options, "SingleSheet1", "&Single Sheet - Manual Feed", 14);
    options->addSeparator();
    QAction* letter = addOption(options, "Letter", "US &Letter 8.5 X 11", 15);
    QAction* legal = addOption(options, "Legal", "US Le&gal 8.5 X 14", 15);
    QAction* a4 = addOption(options, "A4", "A&4 210 X 297 mm", 15);
    QAction* actual = addOption(options, "ActualSize", "Actual Si&ze (from scan resolution)", 15);
    options->addSeparator();
    addOption(options, "ShowTWAIN1", "Show &TWAIN Interface", 16);
    addOption(options, "ShowSelSrc1", "Show Select Sou&rce", 17);
    options->addSeparator();
    QAction* autoSave = addOption(options, "AutoSave1", "&Use Autosave Scheme", 24);
    QAction* userSel = addOption(options, "UserSelectedFilename1", "User Selects &Filename", 25);
    options->addSeparator();
    QMenu* quality = addSubmenu(options, "PDFQuality1", "PDF &Quality", 36);
    for (const QualityItem& q : kQualityItems) {
        QAction* item = addOption(quality, q.name, q.caption, 36);
        qualityItems_.push_back(item);
        connect(item, &QAction::triggered, this, [this, item, value = q.value] {
            for (QAction* other : qualityItems_)
                other->setChecked(other == item);
            settings_.pdfQuality = value;
        });
    }
    buildPdfSizeMenu(options);
    options->addSeparator();
    addOption(options, "EditPDF", "&Edit PDF File Properties", 18);
    addOption(options, "ViewPDF1", "&View PDF After Creation", 20);
    addOption(options, "ConvertColor", "&Convert Color To Grayscale", 0);
    addOption(options, "SkipBlank1", "Skip &Blank Pages", 51);
    buildOcrMenu(options);
    makePair(adf, single);
    makeGroup({letter, legal, a4, actual});
    makePair(userSel, autoSave);

    QMenu* help = makeMenu("&Help", 4);
    QAction* contents = addItem(help, "CorvidaneHelp1", "Corvidane &Help...", 21);
    QAction* about = addItem(help, "About", "&About...", 23);
    connect(contents, &QAction::triggered, this, guarded([this] { CorvidaneHelp1Click(); }));
    connect(about, &QAction::triggered, this, guarded([this] { About1Click(); }));

    for (const ShortcutItem& s : kShortcuts)
        action(s.name)->setShortcut(s.keys);
    // F10 opens the first menu, as on the desktop's other programs.
    auto* toMenuBar = new QShortcut(QKeySequence(Qt::Key_F10), this);
    toMenuBar->setObjectName("MenuBarShortcut");
    connect(toMenuBar, &QShortcut::activated, this,
            [bar] { bar->setActiveAction(bar->actions().value(0)); });
}

void TFCorvidane::buildPopupMenu() {
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName("PopupMenu1");
    PopupMenu1->installEventFilter(this);
    QAction* sticky = addItem(PopupMenu1, "AddStickyNote1", "&Add Sticky Note...", 26);
    QAction* watermark = addItem(PopupMenu1, "AddWatermark2", "Add &Watermark...", 35);
    PopupMenu1->addSeparator();
    QAction* swap = addItem(PopupMenu1, "Swap1", "&Swap...", 31);
    QAction* move = addItem(PopupMenu1, "Move1", "&Move...", 33);
    PopupMenu1->addSeparator();
    QAction* rotate180 = addItem(PopupMenu1, "Rotate1801", "  Rotate &180", 39);
    QAction* rotateCw = addItem(PopupMenu1, "RotateCW901", "&Rotate CW", 39);
    QAction* rotateCcw = addItem(PopupMenu1, "RotateCCW1", "Rotate &CCW", 39);
    QAction* mirror = addItem(PopupMenu1, "Mirror1", "  M&irror", 40);
    PopupMenu1->addSeparator();
    QAction* preview = addItem(PopupMenu1, "Preview1", "&Preview...", 34);
    QAction* exportPage = addItem(PopupMenu1, "Save1", "&Export...", 37);
    QAction* remove = addItem(PopupMenu1, "DeleteBMP", "&Delete...", 32);
    PopupMenu1->addSeparator();
    addItem(PopupMenu1, "Cancel1", "Ca&ncel", 0); // only closes the menu

    // The Edit menu's page items run the same commands as the pop-up items.
    const std::pair<const char*, QAction*> sameCommand[] = {
        {"AddSticky", sticky},           {"SwapPages1", swap},      {"MovePages1", move},
        {"Rotate1802", rotate180},       {"Flip1", rotateCw},       {"RotateCCW2", rotateCcw},
        {"MirrorImage1", mirror},        {"PreviewPage1", preview}, {"ExportPage1", exportPage},
        {"DeleteSelectedPage1", remove},
    };
    for (const auto& [editName, popupItem] : sameCommand)
        connect(action(editName), &QAction::triggered, popupItem, &QAction::trigger);
    // ...and the pop-up's watermark item clicks the Edit menu's.
    connect(watermark, &QAction::triggered, action("AddWaterMark1"), &QAction::trigger);

    JvThumbView1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(JvThumbView1, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        PopupMenu1->popup(JvThumbView1->viewport()->mapToGlobal(pos));
    });
    connect(JvThumbView1, &ThumbStrip::fileDoubleClicked, preview, &QAction::trigger);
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

    connect(Button2, &QPushButton::clicked, action("SaveasPDF1"), &QAction::trigger);
    connect(Button1, &QPushButton::clicked, action("Scan1"), &QAction::trigger);
    connect(dxButton3, &QPushButton::clicked, action("ScanandCreate1"), &QAction::trigger);
    connect(dxButton1, &QPushButton::clicked, this, guarded([this] { FlushProject(); }));
    connect(dxButton2, &QPushButton::clicked, this, [this] { close(); });
}

QAction* TFCorvidane::action(const QString& name) const {
    QAction* a = findChild<QAction*>(name);
    if (!a)
        throw Error("No menu item " + name);
    return a;
}

// --- start-up -------------------------------------------------------------

void TFCorvidane::FormCreate(const QString& commandLineFile) {
    CreateInProgress = false;
    OneStepPending = false;
    // A reorder or project replacement a killed command left is finished
    // under the project's lock before the pages are shown. Should another
    // program's command hold the project past the wait, the box says so and
    // the window shows the pages as they are.
    runCommand([this] {
        const ProjectBusy::Hold busy = projectBusy().hold();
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
    const ProjectBusy::Hold busy = projectBusy().hold();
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
    // changes it (a click, a pair's handler, showSettings).
    for (const OptionItem& option : kOptionItems) {
        connect(action(option.name), &QAction::toggled, this,
                [this, setting = option.setting](bool checked) { settings_.*setting = checked; });
    }
}

void TFCorvidane::showSettings() {
    const Settings shown = settings_;
    for (const OptionItem& option : kOptionItems)
        action(option.name)->setChecked(shown.*option.setting);
    checkQualityItem(shown.pdfQuality);
    checkPdfSizeItem();
    showOcrLanguages();
}

// --- searchable PDFs ----------------------------------------------------------

void TFCorvidane::buildOcrMenu(QMenu* options) {
    options->addSeparator();
    QAction* ocr = addOption(options, "OCR1", "&Make PDFs Searchable (OCR)", 41);
    connect(ocr, &QAction::triggered, this,
            [this](bool checked) { runCommand([this, checked] { ocrOptionClicked(checked); }); });
    QMenu* languageMenu = addSubmenu(options, "OCRLanguage1", "&OCR Language", 41);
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
        QAction* item = addOption(languageMenu, "OCRLang_" + language, caption, 41);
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
            action("OCR1")->setChecked(false);
            throw;
        }
    }
    ocrOptionsChanged();
}

void TFCorvidane::ocrOptionsChanged() {
    if (BackgroundReading* reading = BackgroundReading::of(*this))
        reading->pagesChanged();
}

void TFCorvidane::buildPdfSizeMenu(QMenu* options) {
    QMenu* sizes = addSubmenu(options, "PDFSize1", "&PDF Size", 36);
    for (const PdfSizeItem& s : kPdfSizeItems) {
        QAction* item = addOption(sizes, s.name, s.caption, 36);
        connect(item, &QAction::triggered, this, [this, size = s.size] {
            settings_.pdfSize = pdfSizeName(size);
            checkPdfSizeItem();
        });
    }
    // The Save PDF dialog changes the setting too: the menu shows it as it is.
    connect(sizes, &QMenu::aboutToShow, this, [this] { checkPdfSizeItem(); });
}

void TFCorvidane::checkPdfSizeItem() {
    const PdfSize size = pdfSizeFromName(settings_.pdfSize);
    for (const PdfSizeItem& s : kPdfSizeItems)
        action(s.name)->setChecked(s.size == size);
}

void TFCorvidane::checkQualityItem(int quality) {
    // The value read stays in force even when it is none of the items' own.
    bool found = false;
    for (size_t i = 0; i < qualityItems_.size(); ++i) {
        const bool match = !found && quality >= kQualityItems[i].checkedFrom;
        qualityItems_[i]->setChecked(match);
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
    const ProjectBusy::Hold busy = projectBusy().hold();
    setStatus({});
    deleteMatchingFiles("*.jpg");
    // The texts read from the pages go with them.
    if (BackgroundReading* reading = BackgroundReading::of(*this))
        reading->clear();
    // The strip is not read again: a file that could not be deleted comes
    // back at the next refresh.
    JvThumbView1->clearStrip();
    OneStepPending = false;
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

QString TFCorvidane::disabledReason(WindowButton button) const {
    if (!buttonOf(button)->isEnabled()) {
        if (Timer1 && Timer1->isActive()) // the scan job's blink runs while it scans
            return OneStepPending ? kWaitOneStep : kWaitScanning;
        const auto* create = findChild<const CreateCommand*>(QString(), Qt::FindDirectChildrenOnly);
        if (create && create->running())
            return kWaitCreate;
        if (isProjectBusy())
            return kProjectBusyText;
        if (lacksPages(button))
            return kNoPagesText;
        // Not busy: a button the last command left disabled.
        if (button == WindowButton::OneStep)
            return kCreateFirst; // a plain scan's pages wait for Create It
        if (button == WindowButton::ScanIt && OneStepPending)
            return kOneStepPending; // a One-Step cut short
        return kProjectBusyText;
    }
    return {};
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
    for (const char* name : pageItemNames()) {
        QAction* item = action(name);
        const bool lacking = noPages && needsPages(name);
        item->setEnabled(!busy && !lacking);
        item->setToolTip(lacking ? QString(kNoPagesText) : QString()); // empty: its text
    }
}

bool TFCorvidane::lacksPages(WindowButton button) const {
    return needsPages(button) && pageCount() == 0;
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
        const ProjectBusy::Hold busy = projectBusy().hold();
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
