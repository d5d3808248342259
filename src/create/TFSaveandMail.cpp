/*
 * Runs the non-modal Save PDF dialog: places to save in (home and mounted user volumes), the
 * chosen folder's files under the type mask, the file name, the PDF size with its estimate, and
 * mail fields. A non-spontaneous show starts a new use: the folder comes from the settings'
 * pdfDir, the mail fields and flags are cleared, and the size is set and estimated. Save checks
 * the name with pdfNameProblem, completes it, asks before replacing a file, sets ChosenPdfPath and
 * SaveAccepted and closes. The hide that follows stops the estimate, sets SaveDialogClosed and
 * emits dialogClosed. Minimising and restoring leave all of this alone.
 */
#include "create/TFSaveandMail.h"

#include "create/PdfRendering.h"
#include "create/PdfSizeField.h"
#include "platform/Prompter.h"
#include "project/OutputPlace.h"
#include "project/ProjectWindow.h"
#include "project/Workspace.h"
#include "widgets/FolderEdit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QStorageInfo>
#include <QVBoxLayout>

#include <climits>
#include <unistd.h>

namespace corvidane {

namespace {

// The height, in pixels, of each row of the places list, set through its style sheet.
constexpr int kDriveRowHeight = 53;
// What the temporary name the PDF is written under adds to its name: a dot
// and six characters.
constexpr qsizetype kTemporaryNameExtra = 7;

// File systems that hold no user files: not offered as places to save to.
bool isUserVolume(const QStorageInfo& volume) {
    // Compared with the volume's file system type exactly, read as Latin-1 text.
    static const QStringList pseudo{"tmpfs",      "devtmpfs",    "proc",     "sysfs",     "cgroup",
                                    "cgroup2",    "devpts",      "mqueue",   "debugfs",   "tracefs",
                                    "securityfs", "pstore",      "bpf",      "autofs",    "fusectl",
                                    "configfs",   "hugetlbfs",   "efivarfs", "squashfs",  "nsfs",
                                    "overlay",    "binfmt_misc", "ramfs",    "rpc_pipefs"};
    // A volume must also be valid and ready, and roots under /boot or /snap are left out by path
    // prefix.
    return volume.isValid() && volume.isReady() &&
           !pseudo.contains(QString::fromLatin1(volume.fileSystemType())) &&
           !volume.rootPath().startsWith("/boot") && !volume.rootPath().startsWith("/snap");
}

} // namespace

TFSaveandMail::TFSaveandMail(ProjectWindow& window, QWidget* parent)
    : QDialog(parent), window_(window) {
    setObjectName("FSaveandMail");
    setWindowTitle("Save PDF");
    setProperty("helpContext", 8);
    setWindowFlag(Qt::WindowStaysOnTopHint);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    // Not modal: the caller learns of the end through dialogClosed and the flags.
    setModal(false);

    LMDBrowseEdit1 = new FolderEdit(this);
    LMDBrowseEdit1->setObjectName("LMDBrowseEdit1");
    JvDriveList1 = new QListWidget(this);
    JvDriveList1->setObjectName("JvDriveList1");
    JvDriveList1->setIconSize(QSize(32, 32));
    JvDriveList1->setStyleSheet(
        QString("QListWidget { background: silver; } QListWidget::item { height: %1px; }")
            .arg(kDriveRowHeight));
    FileListBox1 = new QListWidget(this);
    FileListBox1->setObjectName("FileListBox1");
    FileNameEdit = new QLineEdit(this);
    FileNameEdit->setObjectName("FileNameEdit");
    // Lets eventFilter see mouse presses on the name field.
    FileNameEdit->installEventFilter(this);
    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName("ComboBox1");
    ComboBox1->setEditable(true);
    // The box is editable, but only the exact kPdfFiles text gives the *.pdf mask; any other text,
    // typed ones too, lists all files.
    ComboBox1->addItems({kPdfFiles, kAnyFile});
    CheckBox1 = new QCheckBox("Send As An Email Attachment ", this);
    CheckBox1->setObjectName("CheckBox1");
    EmailTo = new QLineEdit(this);
    EmailTo->setObjectName("EmailTo");
    EmailCC = new QLineEdit(this);
    EmailCC->setObjectName("EmailCC");
    EmailBCC = new QLineEdit(this);
    EmailBCC->setObjectName("EmailBCC");
    EmailSubject = new QLineEdit(this);
    EmailSubject->setObjectName("EmailSubject");
    dxButton1 = new QPushButton("Save", this);
    dxButton1->setObjectName("dxButton1");
    dxButton1->setDefault(true);
    dxButton2 = new QPushButton("Cancel", this);
    dxButton2->setObjectName("dxButton2");

    // Layout: places on the left, the folder's files on the right, the name
    // and type under them, the mail fields in their own group, buttons last.
    auto* places = new QHBoxLayout;
    places->addWidget(JvDriveList1, 2);
    places->addWidget(FileListBox1, 3);
    // The three labels above and below the lists share one width, so their
    // fields line up.
    const int labelWidth = fontMetrics().horizontalAdvance("Save as Type") + 12;
    auto label = [this, labelWidth](const QString& text, QWidget* buddy) {
        auto* l = new QLabel(text, this);
        l->setFixedWidth(labelWidth);
        l->setBuddy(buddy);
        return l;
    };
    auto* naming = new QFormLayout;
    naming->addRow(label("Save In", LMDBrowseEdit1), LMDBrowseEdit1);
    auto* fileForm = new QFormLayout;
    fileForm->addRow(label("Filename", FileNameEdit), FileNameEdit);
    fileForm->addRow(label("Save as Type", ComboBox1), ComboBox1);
    SizeField = new PdfSizeField(this);
    fileForm->addRow(label("PDF Size", SizeField->SizeBox), SizeField);
    auto* mailGroup = new QGroupBox(this);
    auto* mailForm = new QFormLayout(mailGroup);
    mailForm->addRow(CheckBox1);
    mailForm->addRow("To:", EmailTo);
    mailForm->addRow("CC:", EmailCC);
    mailForm->addRow("BCC:", EmailBCC);
    mailForm->addRow("Subject", EmailSubject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(dxButton1);
    buttons->addWidget(dxButton2);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(naming);
    layout->addLayout(places, 1);
    layout->addLayout(fileForm);
    layout->addWidget(mailGroup);
    layout->addLayout(buttons);
    resize(482, 489);

    setTabOrder(LMDBrowseEdit1, JvDriveList1);
    setTabOrder(JvDriveList1, FileListBox1);
    setTabOrder(FileListBox1, FileNameEdit);
    setTabOrder(FileNameEdit, ComboBox1);
    setTabOrder(ComboBox1, SizeField->SizeBox);
    setTabOrder(SizeField->SizeBox, CheckBox1);
    setTabOrder(CheckBox1, EmailTo);
    setTabOrder(EmailTo, EmailCC);
    setTabOrder(EmailCC, EmailBCC);
    setTabOrder(EmailBCC, EmailSubject);
    setTabOrder(EmailSubject, dxButton1);
    setTabOrder(dxButton1, dxButton2);

    connect(LMDBrowseEdit1, &FolderEdit::pathChanged, this, [this] { folderChanged(); });
    // Choosing a place empties the name and moves Save In to the place's root, kept in the item's
    // UserRole data.
    connect(JvDriveList1, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        FileNameEdit->clear();
        LMDBrowseEdit1->setPath(item->data(Qt::UserRole).toString());
    });
    // item is null when the list is cleared or loses its current row; the name is then left as it
    // is.
    connect(FileListBox1, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        if (item)
            FileNameEdit->setText(item->text());
    });
    // A double-click has already made the file current, so its name is in the field when Save
    // runs.
    connect(FileListBox1, &QListWidget::itemDoubleClicked, this, [this] { Save(); });
    connect(ComboBox1, &QComboBox::currentTextChanged, this, [this](const QString& text) {
        mask_ = text == kPdfFiles ? "*.pdf" : "*.*";
        readFileList();
    });
    connect(SizeField, &PdfSizeField::sizeChosen, this,
            [this](PdfSize size) { window_.settings().pdfSize = pdfSizeName(size); });
    // clicked comes only from the user, so showEvent resets MailRequested itself.
    connect(CheckBox1, &QCheckBox::clicked, this, [this](bool ticked) { MailRequested = ticked; });
    connect(dxButton1, &QPushButton::clicked, this, [this] { Save(); });
    // Cancel closes with SaveAccepted false; hideEvent then marks the dialog closed.
    connect(dxButton2, &QPushButton::clicked, this, &QDialog::close);

    fillDriveList();
    // A first folder until showEvent replaces it with the settings' pdfDir.
    LMDBrowseEdit1->setPath(programFolder());
}

void TFSaveandMail::fillDriveList() {
    JvDriveList1->clear();
    QFileIconProvider icons;
    auto add = [&](const QString& label, const QString& root, QFileIconProvider::IconType icon) {
        auto* item = new QListWidgetItem(icons.icon(icon), label, JvDriveList1);
        item->setData(Qt::UserRole, root);
        item->setToolTip(root);
    };
    add("Home (" + QDir::homePath() + ")", QDir::homePath(), QFileIconProvider::Folder);
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        if (!isUserVolume(volume))
            continue;
        const QString root = volume.rootPath();
        // A volume whose display name is its root path is listed by the path alone, such as "/".
        const QString name =
            volume.displayName() == root ? root : volume.displayName() + " (" + root + ")";
        add(name, root, QFileIconProvider::Drive);
    }
}

void TFSaveandMail::selectDriveOf(const QString& folder) {
    // The place whose root is the longest prefix of the folder.
    const QString path = QDir::cleanPath(QDir(folder).absolutePath());
    int best = -1;
    qsizetype bestLength = -1;
    for (int i = 0; i < JvDriveList1->count(); ++i) {
        const QString root = QDir::cleanPath(JvDriveList1->item(i)->data(Qt::UserRole).toString());
        // A root without a trailing slash gets one before the prefix test, so /home does not take
        // /homework; "/" already ends with one.
        const bool inside = path == root || path.startsWith(root.endsWith('/') ? root : root + '/');
        if (inside && root.size() > bestLength) {
            best = i;
            bestLength = root.size();
        }
    }
    // best stays -1 when no place contains the folder, which leaves no row current.
    JvDriveList1->setCurrentRow(best);
}

void TFSaveandMail::folderChanged() {
    readFileList();
    selectDriveOf(LMDBrowseEdit1->path());
    // The name is emptied after each change of folder, so a name typed for another folder is not
    // kept.
    FileNameEdit->clear();
}

void TFSaveandMail::readFileList() {
    FileListBox1->clear();
    QDir dir(LMDBrowseEdit1->path());
    // An empty path is refused before QDir is used, as QDir takes an empty path as the current
    // directory.
    if (LMDBrowseEdit1->path().isEmpty() || !dir.exists())
        return;
    QFileIconProvider icons;
    // Only readable files matching mask_ are listed, by name without regard to case.
    const QFileInfoList files =
        dir.entryInfoList({mask_}, QDir::Files | QDir::Readable, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& file : files)
        new QListWidgetItem(icons.icon(file), file.fileName(), FileListBox1);
}

QStringList TFSaveandMail::listedFiles() const {
    QStringList names;
    for (int i = 0; i < FileListBox1->count(); ++i)
        names << FileListBox1->item(i)->text();
    return names;
}

void TFSaveandMail::showEvent(QShowEvent* event) {
    // The window system shows a minimised dialog again when it is restored:
    // that is the same use going on, so nothing is reset.
    if (event->spontaneous()) {
        QDialog::showEvent(event);
        return;
    }
    {
        // Set without its change signal: the folder is read once, below,
        // also when it is the one shown before.
        const QSignalBlocker quiet(LMDBrowseEdit1);
        LMDBrowseEdit1->setPath(window_.settings().pdfDir);
    }
    // Reads the file list, marks the place and empties the name for the folder just set.
    folderChanged();
    // Each new use starts neither accepted nor closed nor with mail asked for.
    SaveAccepted = SaveDialogClosed = MailRequested = false;
    CheckBox1->setChecked(false);
    for (QLineEdit* field : {EmailTo, EmailCC, EmailBCC, EmailSubject})
        field->clear();
    FileListBox1->setCurrentRow(-1);
    FileNameEdit->setFocus();
    {
        const QSignalBlocker quiet(SizeField); // as set, not chosen
        SizeField->setSize(pdfSizeFromName(window_.settings().pdfSize));
    }
    // The estimate covers every page of the project, at the size taken from the settings.
    SizeField->estimate(projectPageFiles(window_.pageCount()));
    QDialog::showEvent(event);
}

void TFSaveandMail::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    // Minimising hides the dialog without closing it; Create keeps waiting.
    if (event->spontaneous())
        return;
    // Asks the background estimate to end before the caller acts on dialogClosed.
    SizeField->stop();
    SaveDialogClosed = true;
    emit dialogClosed();
}

bool TFSaveandMail::eventFilter(QObject* watched, QEvent* event) {
    // A click into the name field takes the name of the file selected in the
    // list, or empties the field when none is selected.
    if (watched == FileNameEdit && event->type() == QEvent::MouseButtonPress) {
        // The selection, not the current item, decides the name.
        const QList<QListWidgetItem*> selected = FileListBox1->selectedItems();
        FileNameEdit->setText(selected.isEmpty() ? QString() : selected.first()->text());
    }
    // The press is not swallowed: the field still gets it.
    return QDialog::eventFilter(watched, event);
}

// Only the last path part is looked at: "report" becomes "report.pdf", while "scan.jpg" and
// "archive.tar" stay as typed.
QString completedPdfName(const QString& name) {
    // A name without an extension gets ".pdf"; one with any extension is
    // used as typed.
    return QFileInfo(name).fileName().contains('.') ? name : name + ".pdf";
}

QString pdfNameProblem(const QString& folder, const QString& name) {
    // The name's own checks come first, so a bad name is reported even when the folder is also
    // wrong.
    if (name.contains('/'))
        return "A file name cannot contain \"/\". Choose the folder in Save In and type the "
               "file's name alone.";
    if (name.contains(QChar(0)))
        return "A file name cannot contain a zero character.";
    if (name == "." || name == "..")
        return "\"" + name + "\" names a folder, not a file. Please type a name for the PDF.";
    const QFileInfo place(folder);
    // An empty Save In is refused with the same message as a missing folder.
    if (folder.isEmpty() || !place.exists())
        return "The folder \"" + folder + "\" does not exist. Choose another in Save In.";
    if (!place.isDir())
        return "\"" + folder + "\" is not a folder. Choose a folder in Save In.";
    const QString completed = completedPdfName(name);
    // The completed name is tested, since that is the one written: "docs" is refused when a folder
    // docs.pdf stands there.
    if (QFileInfo(QDir(folder).filePath(completed)).isDir())
        return "\"" + completed + "\" is a folder in " + folder + ". Please type another name.";
    // A path inside the project's working folder is refused here with the message
    // workFolderOutputProblem gives.
    if (QString inside = workFolderOutputProblem(QDir(folder).filePath(completed));
        !inside.isEmpty())
        return inside;
    // The PDF is written under a temporary name beside its own (the name and
    // a dot and six characters) and renamed: both must fit.
    const QByteArray folderBytes = QFile::encodeName(folder);
    // pathconf asks the folder's own file system for its longest name; when it gives 0 or -1,
    // NAME_MAX is used.
    const long nameMax = pathconf(folderBytes.constData(), _PC_NAME_MAX);
    // With 255 the limit is 248 bytes, leaving room for the temporary name's dot and six
    // characters.
    const qsizetype limit = (nameMax > 0 ? nameMax : NAME_MAX) - kTemporaryNameExtra;
    // Counted in bytes of the file-name encoding, so a letter that encodes to several bytes counts
    // for each.
    const qsizetype length = QFile::encodeName(completed).size();
    if (length > limit)
        return QString("The file name is too long: the folder %1 takes names of up to %2 bytes "
                       "here, and \"%3\" has %4. Please type a shorter name.")
            .arg(folder)
            .arg(limit)
            .arg(completed)
            .arg(length);
    return {};
}

void TFSaveandMail::Save() {
    // Cleared first, so a save that is refused leaves no path behind.
    ChosenPdfPath.clear();
    QString name = FileNameEdit->text();
    if (name.isEmpty()) {
        prompter().ask(Box{"ProInfoDialog1",
                           BoxIcon::Information,
                           "PDF Filename Needed",
                           "You did not enter a pdf filename so your file cannot be created!",
                           {},
                           {Answer::Ok}});
        // The dialog stays open for a name to be typed.
        return;
    }
    const QString folder = LMDBrowseEdit1->path();
    // Refused here, before any page is rendered; the dialog stays open and
    // the folder is not remembered.
    if (const QString problem = pdfNameProblem(folder, name); !problem.isEmpty()) {
        prompter().ask(Box{"BadPdfName",
                           BoxIcon::Information,
                           "PDF Filename Not Possible",
                           problem,
                           {},
                           {Answer::Ok}});
        FileNameEdit->setFocus();
        return;
    }
    // The folder is remembered only once the name has passed every check.
    window_.settings().pdfDir = folder;
    name = completedPdfName(name);
    // The field shows the name as it will be written, extension included.
    FileNameEdit->setText(name);
    ChosenPdfPath = QDir(folder).filePath(name);

    // Whatever stands on disk under the name counts, listed under the mask
    // or not (a dangling link too: writing would replace it).
    const QFileInfo chosen(ChosenPdfPath);
    // exists() is false for a link whose target is missing, so isSymLink is asked too.
    if (chosen.exists() || chosen.isSymLink()) {
        const QString shownName = chosen.fileName();
        const Answer answer =
            prompter().ask(Box{"ProConfirmDialog1",
                               BoxIcon::Question,
                               "PDF File Exists",
                               "Already Exists!",
                               "The File... " + shownName + "\nDo you want to overwrite the file?",
                               {Answer::Yes, Answer::No, Answer::Cancel}});
        // No keeps the dialog open for another name.
        if (answer == Answer::No)
            return;
        // Yes closes to write over the file; Cancel closes with SaveAccepted false, as the Cancel
        // button does.
        SaveAccepted = answer == Answer::Yes;
        close();
        return;
    }
    // Nothing stands under the name, so the save goes ahead without asking.
    SaveAccepted = true;
    close();
}

} // namespace corvidane
