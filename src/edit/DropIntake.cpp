#include "edit/DropIntake.h"

#include "edit/PictureIntake.h"
#include "platform/BusyCursor.h"
#include "platform/CommandGuard.h"
#include "platform/Error.h"
#include "platform/Prompter.h"
#include "project/PageJob.h"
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

// Brings one file in as the next page. What cannot be brought in is added
// to `failures`: the files after it still come in.
void importPicture(const QString& file, int quality, QStringList& failures) {
    try {
        if (isAcceptedPicture(file))
            ImportPictureAsPage(file, quality);
        else
            failures << notAPictureText(QFileInfo(file).fileName());
    } catch (const Error& e) {
        failures << e.text();
    }
}

// Brings files in, in their order, holding the project from the first to
// the last: each run of pictures on the window's page job, a project file
// (as `projectIntake` accepts) on the window's thread between them, as it
// asks its question. The strip, the status line and every failure come
// at the end.
class FileImport : public QObject {
public:
    FileImport(ProjectWindow& window, QStringList files, CommandLineIntake projectIntake,
               ProjectBusy::Hold hold)
        : QObject(window.windowObject()), window_(window), files_(std::move(files)),
          projectIntake_(std::move(projectIntake)), hold_(std::move(hold)) {}

    // Brings in the project files that come next, then starts the run of
    // pictures after them; at the end of the files, finishes.
    void next() {
        runCommand([this] {
            while (!files_.isEmpty() && isProject(files_.first())) {
                const QString file = files_.takeFirst();
                try {
                    projectIntake_.bringIn(window_, file);
                } catch (const Error& e) {
                    failures_->append(e.text());
                }
            }
            if (files_.isEmpty()) {
                finish();
                return;
            }
            QStringList run;
            while (!files_.isEmpty() && !isProject(files_.first()))
                run << files_.takeFirst();
            startRun(run);
        });
    }

private:
    bool isProject(const QString& file) const {
        return projectIntake_.accepts && projectIntake_.accepts(file);
    }

    void startRun(const QStringList& run) {
        const int quality = window_.settings().pdfQuality;
        const auto total = static_cast<int>(run.size());
        PageJob::of(window_).start(
            window_.projectBusy().hold(Activity::PageCommand),
            [run](int page, int) {
                const QString& file = run[page - 1];
                return isAcceptedPicture(file) ? "Importing: " + file : QString();
            },
            [run, total, quality, failures = failures_](const PageJob::Step& step) {
                for (int i = 0; i < total; ++i) {
                    step(i + 1, total);
                    importPicture(run[i], quality, *failures);
                }
            },
            [this](bool imported) {
                if (!imported)
                    files_.clear(); // its error is shown; the others wait for no more
                if (files_.isEmpty()) {
                    finish();
                    return;
                }
                // A project file comes next, once this job has ended.
                QMetaObject::invokeMethod(this, &FileImport::next, Qt::QueuedConnection);
            });
    }

    void finish() {
        deleteLater();
        hold_.release();
        window_.RefreshStrip();
        window_.setStatus({});
        if (!failures_->isEmpty())
            throw Error(failures_->join('\n'));
    }

    ProjectWindow& window_;
    QStringList files_; // still to come
    CommandLineIntake projectIntake_;
    ProjectBusy::Hold hold_;
    // Written by the worker while a run goes, read once it has ended.
    std::shared_ptr<QStringList> failures_ = std::make_shared<QStringList>();
};

} // namespace

void importIntoWindow(ProjectWindow& window, const QStringList& files,
                      const CommandLineIntake& projectIntake) {
    if (files.isEmpty() || window.refuseWhileBusy())
        return;
    auto* import = new FileImport(window, files, projectIntake,
                                  window.projectBusy().hold(Activity::PageCommand));
    import->next();
}

void registerPictureIntake() {
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    // At start-up, before the window shows: the picture comes in here, from
    // start to end. The start-up hand-off holds the project already.
    addCommandLineIntake({isAcceptedPicture, [](ProjectWindow& window, const QString& file) {
                              const BusyCursor cursor;
                              const auto showResult = qScopeGuard([&] {
                                  window.RefreshStrip();
                                  window.setStatus({});
                              });
                              window.setStatus("Importing: " + file);
                              ImportPictureAsPage(file, window.settings().pdfQuality);
                          }});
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
