#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace corvidane {

class FolderEdit;
class PdfSizeField;
class ProjectWindow;

// The Save PDF dialog: the user picks a volume and folder, sees the PDFs
// already there, names the new one and may ask for it to be mailed. It
// writes nothing; Create reads its results after it closed. Lives for the
// whole run and is shown without being modal.
class TFSaveandMail : public QDialog {
    Q_OBJECT
public:
    // The window's settings hold PDFDir, which the dialog starts in and
    // updates.
    TFSaveandMail(ProjectWindow& window, QWidget* parent);

    // Results read by Create.
    bool SaveDialogClosed = false;
    bool SaveAccepted = false;
    bool MailRequested = false;
    QString ChosenPdfPath;

    FolderEdit* LMDBrowseEdit1;
    QListWidget* JvDriveList1;
    QListWidget* FileListBox1;
    QLineEdit* FileNameEdit;
    QComboBox* ComboBox1;
    PdfSizeField* SizeField; // the PDF size and its estimate
    QCheckBox* CheckBox1;
    QLineEdit* EmailTo;
    QLineEdit* EmailCC;
    QLineEdit* EmailBCC;
    QLineEdit* EmailSubject;
    QPushButton* dxButton1; // "Save"
    QPushButton* dxButton2; // "Cancel"

    // The two texts of the type list; the first selects "*.pdf".
    static constexpr const char* kPdfFiles = "Adobe Acrobat Files  [*.pdf]";
    static constexpr const char* kAnyFile = "Any File   [*.*]";

    // The names the file list shows now, in its order.
    QStringList listedFiles() const;

    void Save();

signals:
    // Emitted whenever the dialog closes, by any means.
    void dialogClosed();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fillDriveList();
    void selectDriveOf(const QString& folder);
    void readFileList();
    void folderChanged();

    ProjectWindow& window_;
    QString mask_ = "*.pdf";
};

// The name Save uses: `name` with ".pdf" appended when its last component
// has no extension.
QString completedPdfName(const QString& name);

// Why `name` typed into the dialog cannot name a new PDF in `folder`, as a
// sentence for the user; empty when it can. Refused: a "/" or a zero
// character, "." and "..", a folder that does not exist, a folder standing
// under the completed name, a file in the project's working folder
// (OutputPlace.h), and a name too long for the folder's file system (its
// NAME_MAX in bytes of the encoded name, less the room the temporary name of
// the write needs).
QString pdfNameProblem(const QString& folder, const QString& name);

} // namespace corvidane
