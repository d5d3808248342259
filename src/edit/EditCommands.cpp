/*
 * Carries out the page-editing commands on the window's project: rotate, mirror, delete, swap,
 * move, interleave and reverse, plus moving a page by dragging it in the strip. Most commands
 * check for pages and a free project, ask a question, then check for a busy project again, since
 * other work can start while the box is open. File changes run inside changePages, which holds the
 * project and refreshes the strip even when a step throws. Rotation and mirroring run on the
 * window's page job instead. installEditCommands connects all of them to the window once.
 */
#include "edit/EditCommands.h"

#include "edit/PageOrder.h"
#include "edit/PagePick.h"
#include "edit/PageTransforms.h"
#include "platform/BusyCursor.h"
#include "platform/CommandGuard.h"
#include "platform/Prompter.h"
#include "project/PageJob.h"
#include "project/PageNumbering.h"
#include "project/ProjectWindow.h"
#include "project/Workspace.h"

#include <QFileInfo>
#include <QScopeGuard>

#include <algorithm>
#include <functional>
#include <optional>

namespace corvidane {
namespace {

// Passed to PagePick::start while it waits for the second click of a swap or a move.
const char* const kSwapPrompt = "Click the page to swap with...";
const char* const kMovePrompt = "Click the place to move the page to...";

// The page a command starts from, or nothing when there is none.
std::optional<QString> selectedPage(ProjectWindow& window) {
    if (window.refuseWithoutPages())
        return std::nullopt;
    const QString file = window.selectedFile();
    // No selected file also ends the command, with no message given here.
    if (file.isEmpty())
        return std::nullopt;
    return file;
}

// A question box with Yes, No and Cancel; only Yes goes on.
bool confirmPage(const char* name, const char* caption, const char* condition,
                 const QString& description, const char* question) {
    // The description is followed by the question on a new line, so one box carries both.
    const Box box{name,
                  BoxIcon::Question,
                  caption,
                  condition,
                  description + "\n" + question,
                  {Answer::Yes, Answer::No, Answer::Cancel}};
    return prompter().ask(box) == Answer::Yes;
}

QString folderOf(const QString& file) {
    // The folder part of a page path, which the page functions work in; for example
    // "/w/p/0003.bmp" gives "/w/p".
    return QFileInfo(file).absolutePath();
}

// Holds the project while page files change, and shows the folder as it is
// afterwards, also when a step failed.
template <typename Work> void changePages(ProjectWindow& window, Work work) {
    // The guards are destroyed in reverse order: the strip is refreshed first, then the cursor is
    // restored, then the hold is released. If work throws, the refresh still runs and the
    // exception goes on to the caller.
    const ProjectBusy::Hold busy = window.projectBusy().hold(Activity::PageCommand);
    const BusyCursor cursor;
    const auto refresh = qScopeGuard([&] { window.RefreshStrip(); });
    work();
}

// The pages a command on the selection acts on, in page order; none when
// there is nothing to act on (the status line then says so).
QStringList selectedPages(ProjectWindow& window) {
    if (window.refuseWithoutPages())
        return {};
    return window.selectedFiles();
}

// Turns or mirrors every selected page on the window's page job, one whole
// page after the other; a failure stops there, naming the page, and the
// pages before it stay done. The strip shows the pages as they are at the
// end, whatever the result.
void transformSelected(ProjectWindow& window, std::function<void(const QString&)> transform) {
    const QStringList pages = selectedPages(window);
    if (pages.isEmpty() || window.refuseWhileBusy())
        return;
    const auto total = static_cast<int>(pages.size());
    // One page is turned without a line of its own; several are counted.
    const PageJob::StepText line = [pages](int page, int count) {
        // Page numbers are 1-based, hence pages[page - 1]. With three pages, step 2 gives "Page 2
        // of 3: " followed by the second file's name.
        return count == 1 ? QString()
                          : QString("Page %1 of %2: %3")
                                .arg(page)
                                .arg(count)
                                .arg(QFileInfo(pages[page - 1]).fileName());
    };
    // The pages and the transform are captured by copy, so the job does not depend on this
    // function's locals.
    PageJob::of(window).start(
        window.projectBusy().hold(Activity::PageCommand), line,
        [pages, total, transform = std::move(transform)](const PageJob::Step& step) {
            for (int i = 0; i < total; ++i) {
                // The step is announced before its page is transformed, so the status line names
                // the page being worked on.
                step(i + 1, total);
                transform(pages[i]);
            }
        },
        [&window, total](bool done) {
            window.RefreshStrip();
            if (done && total > 1)
                window.setStatus(QString("%1 pages done").arg(total));
        });
}

// Deletes several chosen pages after one question, the highest first so
// that the numbers of the others do not change under the command. Each
// deletion is whole; a failure stops there, naming the page.
void deleteSeveral(ProjectWindow& window, const QStringList& pages) {
    if (window.refuseWhileBusy())
        return;
    QStringList names;
    std::vector<int> numbers;
    for (const QString& page : pages) {
        names << QFileInfo(page).fileName();
        // The numbers are taken from the file names before the question, while the selection is
        // still the one the user confirms.
        numbers.push_back(pageNumberOfPageFile(page));
    }
    if (!confirmPage(
            "ProConfirmDialog1", "Delete Scanned Document", "You are about to delete...",
            QString("%1 pages (%2) from your project!").arg(pages.size()).arg(names.join(", ")),
            "Are you sure that you want to delete these files?"))
        return;
    // Checked again because the project may have become busy while the question was open.
    if (window.refuseWhileBusy())
        return;
    // Descending order, for example 7, 5, 2: deleting 7 leaves 5 and 2 where they were, whereas
    // deleting 2 first would renumber 5 and 7.
    std::sort(numbers.begin(), numbers.end(), std::greater<>());
    changePages(window, [&] {
        // The progress bar is hidden also when a deletion throws partway.
        const auto progress = qScopeGuard([&] { window.hideProgress(); });
        for (size_t i = 0; i < numbers.size(); ++i) {
            window.showProgress(static_cast<int>(i), static_cast<int>(numbers.size()));
            // The last argument is the page count before this deletion; with 10 pages and three to
            // delete, it passes 10, then 9, then 8. Every page is taken to share the folder of the
            // first.
            deletePage(folderOf(pages.first()), numbers[i],
                       window.pageCount() - static_cast<int>(i));
        }
        // Reached only when every deletion returned.
        window.setStatus(QString("%1 pages deleted").arg(numbers.size()));
    });
}

} // namespace

void RotateIt(ProjectWindow& window, int angle) {
    // The angle goes through unchanged; installEditCommands passes 90 for counterclockwise, -90
    // for clockwise and 180 for a half turn.
    transformSelected(window, [angle](const QString& page) { rotatePageFile(page, angle); });
}

void Mirror1Click(ProjectWindow& window) {
    transformSelected(window, [](const QString& page) { mirrorPageFile(page); });
}

void DeleteBMPClick(ProjectWindow& window) {
    const QStringList pages = selectedPages(window);
    // Several selected pages take the one-question path; one page or none goes on to the
    // single-page path below.
    if (pages.size() > 1) {
        deleteSeveral(window, pages);
        return;
    }
    const std::optional<QString> page = selectedPage(window);
    if (!page || window.refuseWhileBusy())
        return;
    // The number and the page count are read before the question and used unchanged afterwards.
    const int a = pageNumberOfPageFile(*page);
    const int count = window.pageCount();
    if (!confirmPage("ProConfirmDialog1", "Delete Scanned Document", "You are about to delete...",
                     QFileInfo(*page).fileName() + " from your project!",
                     "Are you sure that you want to delete this file?"))
        return;
    if (window.refuseWhileBusy())
        return;
    changePages(window, [&] { deletePage(folderOf(*page), a, count); });
}

void Swap1Click(ProjectWindow& window) {
    const std::optional<QString> first = selectedPage(window);
    // When a pick is already waiting for this window, a second swap does nothing.
    if (!first || PagePick::of(window) || window.refuseWhileBusy())
        return;
    // a is captured by value, because the callback runs later, when the user clicks the second
    // page.
    const int a = pageNumberOfPageFile(*first);
    if (!confirmPage("ProConfirmDialog2", "First Swap Page", "The first page chosen to swap is...",
                     QFileInfo(*first).completeBaseName(),
                     "Are you sure this is the page you want to swap?"))
        return;
    PagePick::start(window, *first, kSwapPrompt,
                    [&window, first = *first, a](const QString& second) {
                        if (!confirmPage("ProConfirmDialog3", "Second Swap Page",
                                         "The page you chose to swap with the first is..",
                                         QFileInfo(second).completeBaseName(),
                                         "Do you want to swap these pages?"))
                            return;
                        // Read only after the second confirmation, from the page actually clicked.
                        const int b = pageNumberOfPageFile(second);
                        if (window.refuseWhileBusy())
                            return;
                        changePages(window, [&] { swapPages(folderOf(first), a, b); });
                        window.selectPage(second); // the page chosen first, now in its new place
                    });
}

void Move1Click(ProjectWindow& window) {
    const std::optional<QString> first = selectedPage(window);
    if (!first || PagePick::of(window) || window.refuseWhileBusy())
        return;
    const int a = pageNumberOfPageFile(*first);
    if (!confirmPage("ProConfirmDialog4", "Move Page", "The page you chose to move is...",
                     QFileInfo(*first).completeBaseName(),
                     "Are you sure this is the page you want to move?"))
        return;
    PagePick::start(
        window, *first, kMovePrompt, [&window, first = *first, a](const QString& second) {
            if (!confirmPage(
                    "ProConfirmDialog5", "Move Page", "The placement you chose for this move is...",
                    QFileInfo(second).completeBaseName(), "Do you want to move the pages?"))
                return;
            // The number of the clicked page, where the first page is to go.
            const int f = pageNumberOfPageFile(second);
            if (window.refuseWhileBusy())
                return;
            changePages(window, [&] { movePage(folderOf(first), a, f); });
            window.selectPage(second); // the moved page, now in its new place
        });
}

void InterleavePages1Click(ProjectWindow& window) {
    // Interleave and reverse also need offerRenumber to agree. They act on every page in the work
    // folder, not on the selection.
    if (window.refuseWithoutPages() || window.refuseWhileBusy() || !offerRenumber(window))
        return;
    const int count = window.pageCount();
    changePages(window, [&] { interleavePages(workFolder(), count); });
}

void ReversePages1Click(ProjectWindow& window) {
    if (window.refuseWithoutPages() || window.refuseWhileBusy() || !offerRenumber(window))
        return;
    const int count = window.pageCount();
    changePages(window, [&] { reversePages(workFolder(), count); });
}

void movePageByDrag(ProjectWindow& window, const QString& file, const QString& target) {
    // Dropping a page on itself does nothing. Unlike the menu move, no question is asked.
    if (file == target || window.refuseWhileBusy())
        return;
    const int a = pageNumberOfPageFile(file);
    const int f = pageNumberOfPageFile(target);
    changePages(window, [&] { movePage(folderOf(file), a, f); });
    // After the move, the dragged page stands at the target's place, so the target file is
    // selected.
    window.selectPage(target);
}

void installEditCommands(ProjectWindow& window) {
    QObject* object = window.windowObject();
    if (object->property("editCommandsInstalled").toBool())
        return; // connected once, however often this is called
    // The flag lives on the window object, so a later call for the same window returns above.
    object->setProperty("editCommandsInstalled", true);
    ProjectWindow* w = &window;
    w->onCommand(MenuCommand::Rotate180, object, [w] { RotateIt(*w, 180); });
    w->onCommand(MenuCommand::RotateClockwise, object, [w] { RotateIt(*w, -90); });
    w->onCommand(MenuCommand::RotateCounterClockwise, object, [w] { RotateIt(*w, 90); });
    w->onCommand(MenuCommand::MirrorPage, object, [w] { Mirror1Click(*w); });
    w->onCommand(MenuCommand::DeletePage, object, [w] { DeleteBMPClick(*w); });
    w->onCommand(MenuCommand::SwapPage, object, [w] { Swap1Click(*w); });
    w->onCommand(MenuCommand::MovePage, object, [w] { Move1Click(*w); });
    w->onCommand(MenuCommand::InterleavePages, object, [w] { InterleavePages1Click(*w); });
    w->onCommand(MenuCommand::ReversePages, object, [w] { ReversePages1Click(*w); });
    // The window object is the context, so this connection ends with it. The move runs inside
    // runCommand, as the drop import does.
    QObject::connect(&w->stripEvents(), &StripEvents::pageMoveRequested, object,
                     [w](const QString& file, const QString& target) {
                         runCommand([&] { movePageByDrag(*w, file, target); });
                     });
}

} // namespace corvidane
