/*
 * Closes gaps in the page numbering by renames alone. renumberPages plans a new name for every
 * file not already named by its place, records that plan in a journal, applies it and then drops
 * the journal. offerRenumber asks the user first, then holds the project busy while the renames
 * run and refreshes the strip afterwards.
 */
#include "project/PageNumbering.h"

#include "platform/Prompter.h"
#include "project/PageOrderJournal.h"
#include "project/ProjectBusy.h"
#include "project/ProjectWindow.h"
#include "project/Workspace.h"

#include <QFileInfo>

#include <vector>

namespace corvidane {

int renumberPages(const QString& folder) {
    const QStringList files = listProjectFiles(folder);
    std::vector<PagePlacement> outcome;
    // Example: Page1.jpg, Page3.jpg and Page4.jpg give two placements, to Page2.jpg and Page3.jpg;
    // Page1.jpg already matches its place and stays out of the plan.
    for (qsizetype i = 0; i < files.size(); ++i) {
        const QString name = QString("Page%1.jpg").arg(i + 1);
        if (QFileInfo(files.at(i)).fileName() != name)
            outcome.push_back({fileIdentity(files.at(i)), name});
    }
    if (outcome.empty())
        return 0;
    PageOrderJournal journal(folder, outcome, {});
    applyPageOrder(folder, outcome, {});
    // Reached only when applyPageOrder returned, so a throw leaves the journal for the next start
    // to finish.
    journal.finish();
    return static_cast<int>(outcome.size());
}

bool offerRenumber(ProjectWindow& window) {
    const QString folder = workFolder();
    const std::optional<int> gap = firstNumberingGap(folder);
    if (!gap)
        return true;
    const Answer answer = prompter().ask(
        Box{"RenumberPages",
            BoxIcon::Question,
            "Renumber pages?",
            numberingGapText(folder, *gap),
            "Renumber the pages so that each is named by its place (Page1.jpg, Page2.jpg, ...)? "
            "Only the names change.",
            {Answer::Yes, Answer::No}});
    if (answer != Answer::Yes) {
        window.setStatus("Nothing was done: the page numbers have a gap.");
        return false;
    }
    {
        const ProjectBusy::Hold busy = window.projectBusy().hold(Activity::PageCommand);
        renumberPages(folder);
    }
    window.RefreshStrip();
    return true;
}

} // namespace corvidane
