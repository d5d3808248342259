#pragma once

#include "project/ProjectWindow.h"

#include <QMainWindow>
#include <array>
#include <functional>
#include <map>
#include <vector>

class QAction;
class QFileSystemWatcher;
class QTimer;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QShortcut;

namespace corvidane {

class PageViewer;
class ThumbStrip;

// The main window: the thumbnail strip over the project's page files, the
// status line, the five big buttons and the menus. It owns the settings
// (the option items show and change them) and the project-busy state, and
// is the ProjectWindow the commands work through.
class TFCorvidane : public QMainWindow, public ProjectWindow {
    Q_OBJECT
public:
    // Runs the start-up steps; `commandLineFile` is the program's first
    // argument (a project file or a picture to bring in), empty when none.
    explicit TFCorvidane(const QString& commandLineFile = {}, QWidget* parent = nullptr);
    ~TFCorvidane() override;

    // --- ProjectWindow
    void setStatus(const QString& text) override;
    QString status() const override;
    void showProgress(int done, int total) override;
    void hideProgress() override;
    void setProgressCancel(std::function<void()> cancel) override;
    void RefreshStrip() override;
    int pageCount() const override;
    QString selectedFile() const override;
    QStringList selectedFiles() const override;
    bool selectPage(const QString& file) override;
    void setButtonEnabled(WindowButton button, bool enabled) override;
    bool buttonEnabled(WindowButton button) const override;
    void IdleState() override;
    void onCommand(MenuCommand command, QObject* context, std::function<void()> handler) override;
    void chooseCommand(MenuCommand command) override;
    QObject* windowObject() override { return this; }

    // The menu or pop-up item called `name` (e.g. "Flip1"), as tests and
    // the help know it; throws corvidane::Error when there is none.
    QAction* action(const QString& name) const;

    void FlushProject();

    // Shows the help window at a context number (0: the contents).
    void showHelp(int context);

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
    // The menus and the strip's pop-up menu, from the rows of MenuCommands.
    void buildMenus();
    void connectStripMenu();
    void buildButtons();
    QAction* addItem(QMenu* menu, const QString& name, const QString& caption, int help);
    QMenu* addSubmenu(QMenu* menu, const MenuCommandRow& row);
    // The row's item in its menu (made there first for a submenu) and its
    // twin in the pop-up.
    void addRow(const MenuCommandRow& row, std::map<CommandMenu, QMenu*>& menus);
    // Check items of one group exclude each other.
    void groupCheckItems();
    // The menu item of a command, and its twin in the pop-up (nullptr when
    // it has none).
    QAction* itemOf(MenuCommand command) const;
    QAction* twinOf(MenuCommand command) const;
    void bindOptionItems();
    void showSettings();
    // The check items of the installed languages of the text layer.
    void buildOcrLanguageItems(QMenu* languageMenu, const MenuCommandRow& row);
    void showOcrLanguages();
    void ocrLanguageClicked(QAction* item);
    void ocrOptionClicked(bool checked);
    // Tells the background reading that the pages or its options changed.
    void ocrOptionsChanged();
    void checkQualityItem(int quality);
    void checkPdfSizeItem();
    void showBusyState();
    bool lacksPages(WindowButton button) const;
    QRect startPlace_; // where the window was put at its start
    // Why the button is disabled, empty while it is enabled.
    QString disabledReason(WindowButton button);
    // The reason as the button's tooltip, or its normal tooltip when enabled.
    void showButtonTip(WindowButton button);
    void showButtonTips();
    int helpContextOf(QObject* object) const;
    // Watches the work folder for pages changed by another program (a
    // corvidane-cli command, an editor) and shows them.
    void watchWorkFolder();
    // Opens the window where it last was, or at the first start's size.
    void placeWindow();
    void workFolderChanged();

    ThumbStrip* JvThumbView1 = nullptr;
    PageViewer* PageViewer1 = nullptr; // the selected page, large, below the strip
    QLabel* Panel1 = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QPushButton* ProgressCancel1 = nullptr; // beside the bar while work can be cancelled
    QShortcut* progressEscape_ = nullptr;   // Escape does the same
    std::function<void()> progressCancel_;
    QPushButton* Button1 = nullptr;   // "  Scan It"
    QPushButton* Button2 = nullptr;   // "Create It"
    QPushButton* dxButton3 = nullptr; // "Scan-Create (One-Step)"
    QPushButton* dxButton1 = nullptr; // "Flush All    (New Project)"
    QPushButton* dxButton2 = nullptr; // "     Exit"
    QMenu* PopupMenu1 = nullptr;
    QFileSystemWatcher* projectWatch_ = nullptr;
    QTimer* projectWatchSettle_ = nullptr;

    QPushButton* buttonOf(WindowButton button) const;
    // The enabled state each button's commands asked for, by WindowButton.
    std::array<bool, 5> buttonWanted_{true, true, true, true, true};

    // By MenuCommand: each command's item and its pop-up twin.
    std::vector<QAction*> items_;
    std::vector<QAction*> twins_;
    std::vector<QAction*> ocrLanguageItems_;
};

// Help context numbers are kept in the "helpContext" property of every menu
// item, button and dialog.
inline constexpr const char* kHelpContextProperty = "helpContext";

} // namespace corvidane
