/*
 * Runs the wait for a second page as a child object of the window. start creates it: it listens to
 * the strip's selection and rebuild signals, to the project's activity, to application quit and to
 * the window's Hide event, and it shows the prompt and the Cancel button. Each way out marks the
 * pick ended and queues finish. finish runs `picked` under runCommand, emits ended and deletes the
 * pick.
 */
#include "edit/PagePick.h"

#include "platform/CommandGuard.h"
#include "project/ProjectWindow.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>

namespace corvidane {

void PagePick::start(ProjectWindow& window, const QString& first, const QString& prompt,
                     Picked picked) {
    // The pick is owned by the window object as its parent and deletes itself in finish.
    new PagePick(window, first, prompt, std::move(picked));
}

PagePick* PagePick::of(ProjectWindow& window) {
    // Picks that have ended but are not yet deleted are skipped, so a new pick can start while an
    // old finish is still queued.
    for (PagePick* pick :
         window.windowObject()->findChildren<PagePick*>(QString(), Qt::FindDirectChildrenOnly))
        if (!pick->ended_)
            return pick;
    return nullptr;
}

PagePick::PagePick(ProjectWindow& window, QString first, QString prompt, Picked picked)
    : QObject(window.windowObject()), window_(window), windowObject_(window.windowObject()),
      first_(std::move(first)), prompt_(std::move(prompt)), picked_(std::move(picked)) {
    StripEvents& strip = window.stripEvents();
    connect(&strip, &StripEvents::selectionChanged, this, &PagePick::selectionChanged);
    connect(&strip, &StripEvents::rebuilt, this, [this] { end(); });
    connect(&window.projectBusy(), &ProjectBusy::activityChanged, this, [this](Activity now) {
        if (now != Activity::Idle)
            end();
    });
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { end(); });
    windowObject_->installEventFilter(this);
    window.setStatus(prompt_);
    window.setProgressCancel([pick = QPointer<PagePick>(this)] {
        if (pick)
            pick->cancel();
    });
}

void PagePick::cancel() {
    end();
}

void PagePick::selectionChanged() {
    const QString now = window_.selectedFile();
    // Selecting the first page again keeps the wait going.
    if (now.isEmpty())
        end();
    else if (now != first_)
        end(now);
}

bool PagePick::eventFilter(QObject* watched, QEvent* event) {
    // The window closing: nothing of it is touched from here, as it may be
    // on its way out; the rest is done from the event loop, while it still
    // stands.
    if (watched == windowObject_ && event->type() == QEvent::Hide && !event->spontaneous() &&
        !ended_) {
        ended_ = true;
        QMetaObject::invokeMethod(
            this, [this] { finish({}); }, Qt::QueuedConnection);
    }
    // Always false: the window still gets its Hide event.
    return false;
}

void PagePick::end(const QString& second) {
    if (ended_)
        return;
    ended_ = true;
    // At once: the command that ended the wait may offer its own Cancel next.
    release();
    QMetaObject::invokeMethod(
        this, [this, second] { finish(second); }, Qt::QueuedConnection);
}

void PagePick::release() {
    if (released_)
        return;
    released_ = true;
    // The status is cleared only while it still shows the prompt, so a message set since then
    // stays.
    if (window_.status() == prompt_)
        window_.setStatus({});
    window_.setProgressCancel({});
}

void PagePick::finish(const QString& second) {
    release();
    // An empty second page means the wait was cancelled, and `picked` does not run.
    if (!second.isEmpty())
        runCommand([&] { picked_(second); });
    emit ended();
    // Deleted later rather than at once, because this object is still inside its own queued call.
    deleteLater();
}

} // namespace corvidane
