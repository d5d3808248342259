#pragma once

#include "project/Settings.h"

#include <QMainWindow>
#include <functional>
#include <vector>

class QAction;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QTimer;

namespace corvidane {

class ThumbStrip;

// The main window: the thumbnail strip over the project's page files, the
// status line, the five big buttons and the menus. It owns the options (as
// menu check marks) and the values read from the settings file.
class TFCorvidane : public QMainWindow {
    Q_OBJECT
public:
    // Runs the start-up steps; `commandLineFile` is the program's first
    // argument (a project file or a picture to bring in), empty when none.
    explicit TFCorvidane(const QString& commandLineFile = {}, QWidget* parent = nullptr);
    ~TFCorvidane() override;

    // Something the program can bring in from its command line: `accepts` is
    // asked with the argument, `bringIn` does it (throwing corvidane::Error on
    // failure). Kinds register themselves before the window is created.
    struct CommandLineIntake {
        std::function<bool(const QString& file)> accepts;
        std::function<void(TFCorvidane& window, const QString& file)> bringIn;
    };
    static void addCommandLineIntake(CommandLineIntake intake);

    // --- the page workspace
    void RefreshStrip();
    void FlushProject();
    void IdleState();
    int pageCount() const;
    QString selectedFile() const;
    // Writes one line to the status line and paints it at once.
    void setStatus(const QString& text);
    QString status() const;
    // The progress bar beside the status line: `done` of `total` steps.
    void showProgress(int done, int total);
    void hideProgress();

    // The options and values as the settings file would receive them now.
    Settings currentSettings() const;
    void applySettings(const Settings& s);
    int pdfQuality() const { return PdfQuality; }

    // Shows the help window at a context number (0: the contents).
    void showHelp(int context);

    // Controls, named as in the rest of the program.
    ThumbStrip* JvThumbView1 = nullptr;
    QLabel* Panel1 = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QPushButton* Button1 = nullptr;   // "  Scan It"
    QPushButton* Button2 = nullptr;   // "Create It"
    QPushButton* dxButton3 = nullptr; // "Scan-Create (One-Step)"
    QPushButton* dxButton1 = nullptr; // "Flush All    (New Project)"
    QPushButton* dxButton2 = nullptr; // "     Exit"
    QMenu* PopupMenu1 = nullptr;

    // Flags shared with the scan and create commands.
    bool CreateInProgress = false;
    bool OneStepPending = false;
    // The 700 ms status-line blink of a running scan job: the scan job
    // connects and starts it, Create stops it.
    QTimer* Timer1 = nullptr;
    // A page's width in pixels divided by 8.5, as the last scan or
    // annotation computed it.
    double EstimatedDpi = 0;

    // Values read from the settings file and kept while the program runs.
    QString PDFDir, PDFAutoDir, SaveScheme, DocAuthor, ProjectDir;
    int StickyColor = 65535;
    int WMColor = 255;
    QString WMFont, WMAngle, WMLastUsed;
    int WMSize = 56, WMDegrees = 35;
    int PdfQuality = 86;
    // Document texts of the next PDF.
    QString DocTitle, DocSubject, DocKeywords;

    // The menu item or control called `name` (e.g. "ADF1", "Exit1").
    QAction* action(const QString& name) const;

    // Held by a command while it writes or reads the project's page files
    // (a scan job, Create). Flush All and closing wait for it: letting them
    // delete the pages half-way would leave a project with gaps in its
    // numbering, or pages written after the project was flushed.
    class ProjectBusy {
    public:
        explicit ProjectBusy(TFCorvidane& window) : window_(window) { ++window_.projectBusy_; }
        ~ProjectBusy() { --window_.projectBusy_; }
        ProjectBusy(const ProjectBusy&) = delete;
        ProjectBusy& operator=(const ProjectBusy&) = delete;

    private:
        TFCorvidane& window_;
    };
    bool projectBusy() const { return projectBusy_ > 0; }

    // The message the close question's box holds now.
    QString confirmExitMessage() const { return confirmExitMessage_; }

signals:
    // Every text put on the status line, in order.
    void statusChanged(const QString& text);

public slots:
    void Exit1Click();
    void About1Click();
    void CorvidaneHelp1Click();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate(const QString& commandLineFile);
    void bringInCommandLineFile(const QString& file);
    bool FormCloseQuery();
    void buildMenus();
    void buildButtons();
    void buildPopupMenu();
    QAction* addItem(QMenu* menu, const QString& name, const QString& caption, int help);
    QAction* addOption(QMenu* menu, const QString& name, const QString& caption, int help);
    void makePair(QAction* a, QAction* b);
    void checkQualityItem(int quality);
    int helpContextOf(QObject* object) const;

    bool refuseWhileProjectBusy();

    QString confirmExitMessage_;
    int projectBusy_ = 0;
    std::vector<QAction*> qualityItems_;
};

// Help context numbers are kept in the "helpContext" property of every menu
// item, button and dialog.
inline constexpr const char* kHelpContextProperty = "helpContext";

} // namespace corvidane
