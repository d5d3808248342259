// rotate, mirror, delete, swap, move, interleave and reverse: the page
// editing commands, through the same code as the window's, without questions.

#include "cli/CliCommand.h"
#include "edit/PageOrder.h"
#include "edit/PageTransforms.h"
#include "platform/Error.h"
#include "project/PageNumbering.h"
#include "project/Workspace.h"

#include <algorithm>

namespace corvidane::cli {
namespace {

// Base 10 only. Text that is not a number, or a number beyond int's range, leaves ok false and
// gives a UsageError (status 2).
int integer(const QString& text, const char* what) {
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (!ok)
        throw UsageError(std::string(what) + " must be a whole number, not '" + text.toStdString() +
                         "'");
    return value;
}

int pageNumber(const QString& text) {
    const int n = integer(text, "a page number");
    // Only the lower bound is checked here; a number beyond the last page is refused later,
    // against the page count.
    if (n < 1)
        throw UsageError("page numbers start at 1, not " + std::to_string(n));
    return n;
}

// The project's page count; a page number beyond it is a failure (status 1).
// The commands that rename pages go by their names: the numbering must be
// whole.
int requireExisting(int n) {
    // The numbering check comes first, so a project with a gap is refused even when n is in range.
    requireWholeNumbering();
    const int count = pageCount();
    if (n > count)
        throw Error(QString("There is no page %1: the project has %2 pages").arg(n).arg(count));
    return count;
}

// The pages of --page N, --pages LIST ("1,3-5") or --all (exactly one of
// them), as numbers in page order without repeats. A page beyond the last
// is a failure (status 1) before any page changes.
std::vector<int> pagesOption(Args& args, const char* command) {
    const std::optional<QString> one = args.option("--page");
    const std::optional<QString> list = args.option("--pages");
    const bool all = args.flag("--all");
    // All three are taken out of args before the count is checked, so none is left over for
    // noMore; giving two of them, or none, is refused.
    if (int(one.has_value()) + int(list.has_value()) + int(all) != 1)
        throw UsageError(std::string(command) + " needs one of --page N, --pages LIST or --all");
    const int count = pageCount();
    std::vector<int> pages;
    if (all) {
        for (int n = 1; n <= count; ++n)
            pages.push_back(n);
    } else if (one) {
        pages.push_back(pageNumber(*one));
    } else {
        // Each comma part is one number or one range: "1,3-5" gives 1, 3, 4, 5. A part without a
        // dash splits into one element, so its first and last are the same number. "3-" or "-3"
        // leaves an empty end, which pageNumber refuses.
        for (const QString& part : list->split(',')) {
            const QStringList ends = part.split('-');
            if (ends.size() > 2 || part.isEmpty())
                throw UsageError("--pages takes numbers and ranges such as 1,3-5, not '" +
                                 list->toStdString() + "'");
            const int from = pageNumber(ends.first()), to = pageNumber(ends.last());
            if (to < from)
                throw UsageError("--pages: the range " + part.toStdString() + " runs backwards");
            for (int n = from; n <= to; ++n)
                pages.push_back(n);
        }
    }
    // Sorted and without repeats, so each page is changed once: "3,1-4" becomes 1, 2, 3, 4.
    std::sort(pages.begin(), pages.end());
    pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
    // Only --all on an empty project gets here, since --page and --pages always add at least one
    // number.
    if (pages.empty())
        throw Error("The project has no pages; nothing was changed.");
    // The list is sorted, so checking the last number checks them all.
    if (pages.back() > count)
        throw Error(QString("There is no page %1: the project has %2 pages; nothing was changed.")
                        .arg(pages.back())
                        .arg(count));
    return pages;
}

// The files of `pages` (page numbers in page order), all named before the
// first one changes.
QStringList filesOf(const std::vector<int>& pages) {
    QStringList files;
    for (const int n : pages)
        files << nthPageFile(n);
    return files;
}

void noMore(const Args& args, const char* command) {
    if (!args.rest().isEmpty())
        throw UsageError(std::string(command) + ": unexpected " +
                         args.rest().first().toStdString());
}

int rotate(const QStringList& list) {
    Args args(list);
    const std::optional<QString> angle = args.option("--angle");
    const std::vector<int> pages = pagesOption(args, "rotate");
    // Checked after the pages, so a wrong page selection is reported before a missing angle.
    if (!angle)
        throw UsageError("rotate needs --angle DEG");
    // Any whole number is taken; integer() puts no range on the angle.
    const int degrees = integer(*angle, "the angle");
    noMore(args, "rotate");
    // Each page written whole before the next; a failure stops there.
    for (const QString& file : filesOf(pages))
        rotatePageFile(file, degrees);
    return 0;
}

int mirror(const QStringList& list) {
    Args args(list);
    const std::vector<int> pages = pagesOption(args, "mirror");
    noMore(args, "mirror");
    for (const QString& file : filesOf(pages))
        mirrorPageFile(file);
    return 0;
}

int remove(const QStringList& list) {
    Args args(list);
    std::vector<int> pages = pagesOption(args, "delete");
    noMore(args, "delete");
    // The pages are already known to be in range; this call adds the numbering check and gives the
    // count before any deletion.
    const int count = requireExisting(pages.back());
    // The highest first, so the numbers still to go do not move; each
    // deletion is whole on its own.
    std::reverse(pages.begin(), pages.end());
    // The third argument is the count before this deletion. Removing pages 2 and 5 of 6 calls
    // deletePage for 5 with 6, then for 2 with 5.
    for (size_t i = 0; i < pages.size(); ++i)
        deletePage(workFolder(), pages[i], count - static_cast<int>(i));
    return 0;
}

// The two page numbers of swap and move.
std::pair<int, int> twoPages(const QStringList& list, const char* command) {
    const QStringList rest = Args(list).rest();
    // Only the plain words count: there must be exactly two, and each must be a page number of 1
    // or more.
    if (rest.size() != 2)
        throw UsageError(std::string(command) + " needs two page numbers");
    const int a = pageNumber(rest[0]), b = pageNumber(rest[1]);
    // Both numbers are at least 1, so checking the larger one against the page count covers both.
    requireExisting(std::max(a, b));
    return {a, b};
}

int swap(const QStringList& list) {
    const auto [a, b] = twoPages(list, "swap");
    swapPages(workFolder(), a, b);
    return 0;
}

int move(const QStringList& list) {
    const auto [a, b] = twoPages(list, "move");
    movePage(workFolder(), a, b);
    return 0;
}

int interleave(const QStringList& list) {
    noMore(Args(list), "interleave");
    // These commands go by page names, so a gap in the numbering is refused before any file
    // changes.
    requireWholeNumbering();
    interleavePages(workFolder(), pageCount());
    return 0;
}

int reverse(const QStringList& list) {
    noMore(Args(list), "reverse");
    requireWholeNumbering();
    reversePages(workFolder(), pageCount());
    return 0;
}

int renumber(const QStringList& list) {
    noMore(Args(list), "renumber");
    // There is no numbering check here: the gapped numbering that the other commands refuse is the
    // case this command handles.
    const int renamed = renumberPages(workFolder());
    out(renamed == 0 ? QString("The page numbers have no gap; nothing was renamed.")
                     : QString("%1 page files renamed.").arg(renamed));
    return 0;
}

// Each registration gives only four fields, so these commands run without a GUI application and
// while holding the ProjectLock.
const Registration
    rotateCommand({"rotate", "rotate (--page N | --pages LIST | --all) --angle DEG",
                   "turns the pages (LIST: 1,3-5) by DEG degrees (counter-clockwise; "
                   "-90 turns clockwise), each written again at JPEG quality 90",
                   rotate});
const Registration mirrorCommand({"mirror", "mirror (--page N | --pages LIST | --all)",
                                  "mirrors the pages left to right, each written again at JPEG "
                                  "quality 90",
                                  mirror});
const Registration deleteCommand({"delete", "delete (--page N | --pages LIST | --all)",
                                  "deletes the pages; the pages above them move down", remove});
const Registration swapCommand({"swap", "swap A B", "exchanges pages A and B", swap});
const Registration moveCommand({"move", "move A B",
                                "moves page A to the place of page B; the pages between shift "
                                "by one towards A's place",
                                move});
const Registration interleaveCommand(
    {"interleave", "interleave",
     "puts a manual-duplex scan in order: of 2N pages, 1..N are the fronts and N+1..2N the "
     "backs, last back first; afterwards front 1, back 1, front 2, ... (an odd count is refused)",
     interleave});
const Registration renumberCommand(
    {"renumber", "renumber",
     "closes gaps in the page numbers (a page deleted or a file put in the folder from outside): "
     "the n-th page in page order becomes Page<n>.jpg",
     renumber});
const Registration reverseCommand({"reverse", "reverse",
                                   "puts the pages in the opposite order: the last page becomes "
                                   "the first",
                                   reverse});

} // namespace
} // namespace corvidane::cli
