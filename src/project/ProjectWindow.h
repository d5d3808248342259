#pragma once

#include "project/MenuCommands.h"
#include "project/ProjectBusy.h"
#include "project/Settings.h"

#include <QObject>
#include <QString>

#include <functional>
#include <vector>

namespace corvidane {

// What happens in the window's thumbnail strip, for commands that wait for
// the user's next pick or take a page dragged to another place.
class StripEvents : public QObject {
    Q_OBJECT
signals:
    // The selected page changed (or no page is selected any more).
    void selectionChanged();
    // The strip was read again from the folder, or emptied.
    void rebuilt();
    // A thumbnail was dragged onto the place of `target`.
    void pageMoveRequested(const QString& file, const QString& target);
};

// What the window says when a command needs pages and there are none.
inline constexpr const char* kNoPagesText = "The project has no pages";

// The five big buttons of the main window.
enum class WindowButton { ScanIt, CreateIt, OneStep, FlushAll, Exit };

// What the commands of the feature folders need of the main window: the
// status line, the page workspace, the buttons' state, the menu commands,
// the options and the project-busy state. The window implements it; the
// commands never see its widgets.
class ProjectWindow {
public:
    ProjectWindow() = default;
    virtual ~ProjectWindow();
    ProjectWindow(const ProjectWindow&) = delete;
    ProjectWindow& operator=(const ProjectWindow&) = delete;

    // --- the status line and the progress bar beside it
    // Writes one line to the status line and paints it at once.
    virtual void setStatus(const QString& text) = 0;
    virtual QString status() const = 0;
    // `done` of `total` steps.
    virtual void showProgress(int done, int total) = 0;
    virtual void hideProgress() = 0;
    // While `cancel` is set, a Cancel button beside the progress bar and the
    // Escape key call it; an empty function takes the button away.
    virtual void setProgressCancel(std::function<void()> cancel) = 0;

    // --- the page workspace, as the thumbnail strip shows it
    virtual void RefreshStrip() = 0;
    virtual int pageCount() const = 0;
    // The selected page's file, empty when no page is selected.
    virtual QString selectedFile() const = 0;
    // Every selected page's file, in page order (several with Ctrl or Shift).
    virtual QStringList selectedFiles() const = 0;
    // Selects the page `file` (a full path) and scrolls it into view; false
    // when the strip does not show that file.
    virtual bool selectPage(const QString& file) = 0;

    // --- the five buttons. A command sets the state it wants; while the
    // project is busy the buttons show disabled whatever was asked.
    virtual void setButtonEnabled(WindowButton button, bool enabled) = 0;
    // The state commands asked for last.
    virtual bool buttonEnabled(WindowButton button) const = 0;
    // All five buttons enabled.
    virtual void IdleState() = 0;

    // --- the commands of the menus (project/MenuCommands.h)
    // Runs `handler` through runCommand whenever `command` is chosen: its
    // menu item, its twin in the strip's pop-up menu, its keys or the button
    // that runs it. The connection ends with `context`.
    virtual void onCommand(MenuCommand command, QObject* context,
                           std::function<void()> handler) = 0;
    // Chooses `command` as its menu item does: nothing while it is disabled.
    virtual void chooseCommand(MenuCommand command) = 0;
    // The window as an object: the parent of commands and dialogs.
    virtual QObject* windowObject() = 0;

    // --- state shared by the commands
    // The options and remembered values; the option items of the menus show
    // and change the boolean ones.
    Settings& settings() { return settings_; }
    const Settings& settings() const { return settings_; }

    StripEvents& stripEvents() { return stripEvents_; }

    ProjectBusy& projectBusy() { return busy_; }
    bool isProjectBusy() const { return busy_.isBusy(); }
    // When the project is busy, says so on the status line and returns true:
    // the command must not start.
    bool refuseWhileBusy();
    // When the project has no pages, says so on the status line and returns
    // true: a command that needs pages must not start.
    bool refuseWithoutPages();

    // A page's width in pixels divided by 8.5, as the last scan or
    // annotation computed it.
    double EstimatedDpi = 0;
    // Document texts of the next PDF (the author is settings().pdfAuthor).
    QString DocTitle, DocSubject, DocKeywords;

protected:
    Settings settings_;

private:
    ProjectBusy busy_;
    StripEvents stripEvents_;
};

// Something the program can bring in from its command line: `accepts` is
// asked with the argument, `bringIn` does it (throwing corvidane::Error on
// failure). Kinds register themselves before the window is created.
struct CommandLineIntake {
    std::function<bool(const QString& file)> accepts;
    std::function<void(ProjectWindow& window, const QString& file)> bringIn;
};
void addCommandLineIntake(CommandLineIntake intake);
const std::vector<CommandLineIntake>& commandLineIntakes();

} // namespace corvidane
