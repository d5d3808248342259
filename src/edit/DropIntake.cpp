#include "edit/DropIntake.h"

#include "edit/PictureIntake.h"
#include "platform/BusyCursor.h"
#include "platform/CommandGuard.h"
#include "platform/Error.h"
#include "platform/Prompter.h"
#include "widgets/DialogParent.h"

#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QScopeGuard>
#include <QUrl>

namespace corvidane {
namespace {

QStringList localFiles(const QMimeData* data) {
    QStringList files;
    if (!data || !data->hasUrls())
        return files;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            files << url.toLocalFile();
    return files;
}

// The files are copied into the project, never moved: a drag that offers
// only a move (the source would delete the files afterwards) is refused.
bool acceptAsCopy(QDropEvent* event) {
    if (!(event->possibleActions() & Qt::CopyAction))
        return false;
    event->setDropAction(Qt::CopyAction);
    event->accept();
    return true;
}

// The import itself, for a caller that already holds the project.
void importFiles(ProjectWindow& window, const QStringList& files,
                 const CommandLineIntake& projectIntake) {
    const BusyCursor cursor;
    const auto showResult = qScopeGuard([&] {
        window.RefreshStrip();
        window.setStatus({});
    });
    QStringList failures;
    for (const QString& file : files) {
        try {
            if (projectIntake.accepts && projectIntake.accepts(file)) {
                projectIntake.bringIn(window, file);
            } else if (isAcceptedPicture(file)) {
                window.setStatus("Importing: " + file);
                ImportPictureAsPage(file, window.settings().pdfQuality);
            } else {
                failures << notAPictureText(QFileInfo(file).fileName());
            }
        } catch (const Error& e) {
            // The other files still come in; every failure is reported below.
            failures << e.text();
        }
    }
    if (!failures.isEmpty())
        throw Error(failures.join('\n'));
}

} // namespace

void importIntoWindow(ProjectWindow& window, const QStringList& files,
                      const CommandLineIntake& projectIntake) {
    if (files.isEmpty() || window.refuseWhileBusy())
        return;
    const ProjectBusy::Hold busy = window.projectBusy().hold(Activity::PageCommand);
    importFiles(window, files, projectIntake);
}

void registerPictureIntake() {
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    addCommandLineIntake(
        {isAcceptedPicture,
         // The start-up hand-off holds the project already.
         [](ProjectWindow& window, const QString& file) { importFiles(window, {file}, {}); }});
}

DropIntake::DropIntake(ProjectWindow& window, CommandLineIntake projectIntake)
    : QObject(window.windowObject()), window_(window), windowObject_(window.windowObject()),
      projectIntake_(std::move(projectIntake)) {}

bool DropIntake::eventFilter(QObject* watched, QEvent* event) {
    if (watched != windowObject_)
        return false;
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (localFiles(drag->mimeData()).isEmpty())
            return false;
        if (!acceptAsCopy(drag))
            drag->ignore();
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const QStringList files = localFiles(drop->mimeData());
        if (files.isEmpty())
            return false;
        if (!acceptAsCopy(drop)) {
            drop->ignore();
            return true;
        }
        // The import runs after the drop has ended: boxes shown inside a drop
        // would hold up the program the files came from.
        QMetaObject::invokeMethod(
            this,
            [this, files] {
                runCommand([&] { importIntoWindow(window_, files, projectIntake_); });
            },
            Qt::QueuedConnection);
        return true;
    }
    default:
        return false;
    }
}

DropIntake* installDropIntake(ProjectWindow& window, CommandLineIntake projectIntake) {
    QWidget* widget = dialogParent(window);
    if (auto* installed = widget->findChild<DropIntake*>(QString(), Qt::FindDirectChildrenOnly))
        return installed;
    auto* intake = new DropIntake(window, std::move(projectIntake));
    widget->installEventFilter(intake);
    widget->setAcceptDrops(true);
    return intake;
}

} // namespace corvidane
