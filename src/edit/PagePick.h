#pragma once

#include <QObject>
#include <QString>

#include <functional>

namespace corvidane {

class ProjectWindow;

// The wait of Swap and Move for the user's second page. The command starts
// it and returns to the window's event loop; the prompt stays on the status
// line until the pick ends:
// - the user selects another page in the strip: `picked` runs with its file,
//   from the event loop (not inside the strip's click);
// - with nothing done when no page is selected any more, the strip is read
//   again or emptied (the pages changed under the first pick), another
//   command takes the project, Escape or the Cancel button beside the
//   progress bar is pressed, or the window closes (hidden by the program, not
//   minimised) or goes.
// One pick waits at a time in a window.
class PagePick : public QObject {
    Q_OBJECT
public:
    using Picked = std::function<void(const QString& second)>;

    // Starts the wait for a page other than `first`, showing `prompt`.
    static void start(ProjectWindow& window, const QString& first, const QString& prompt,
                      Picked picked);
    // The pick waiting in `window`, or none.
    static PagePick* of(ProjectWindow& window);

    // Ends the wait with nothing done.
    void cancel();

signals:
    // The wait has ended and `picked`, when it ran, has returned.
    void ended();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    PagePick(ProjectWindow& window, QString first, QString prompt, Picked picked);
    void selectionChanged();
    // Ends the wait; with a page, `picked` runs for it from the event loop.
    void end(const QString& second = {});
    // The prompt and the Cancel button go.
    void release();
    void finish(const QString& second);

    ProjectWindow& window_;
    // The window as an object, kept apart: its events still come while it
    // is being destroyed, when it can no longer be asked.
    QObject* windowObject_;
    QString first_, prompt_;
    Picked picked_;
    bool ended_ = false;
    bool released_ = false;
};

} // namespace corvidane
