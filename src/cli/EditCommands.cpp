// rotate, mirror, delete, swap, move, interleave and reverse: the page
// editing commands, through the same code as the window's, without questions.

#include "cli/CliCommand.h"
#include "edit/PageOrder.h"
#include "edit/PageTransforms.h"
#include "platform/Error.h"
#include "project/PageNumbering.h"
#include "project/Workspace.h"

namespace corvidane::cli {
namespace {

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
    if (n < 1)
        throw UsageError("page numbers start at 1, not " + std::to_string(n));
    return n;
}

// The project's page count; a page number beyond it is a failure (status 1).
// The commands that rename pages go by their names: the numbering must be
// whole.
int requireExisting(int n) {
    requireWholeNumbering();
    const int count = pageCount();
    if (n > count)
        throw Error(QString("There is no page %1: the project has %2 pages").arg(n).arg(count));
    return count;
}

int pageOption(Args& args, const char* command) {
    const std::optional<QString> page = args.option("--page");
    if (!page)
        throw UsageError(std::string(command) + " needs --page N");
    return pageNumber(*page);
}

void noMore(const Args& args, const char* command) {
    if (!args.rest().isEmpty())
        throw UsageError(std::string(command) + ": unexpected " +
                         args.rest().first().toStdString());
}

int rotate(const QStringList& list) {
    Args args(list);
    const std::optional<QString> angle = args.option("--angle");
    const int n = pageOption(args, "rotate");
    if (!angle)
        throw UsageError("rotate needs --angle DEG");
    const int degrees = integer(*angle, "the angle");
    noMore(args, "rotate");
    rotatePageFile(nthPageFile(n), degrees);
    return 0;
}

int mirror(const QStringList& list) {
    Args args(list);
    const int n = pageOption(args, "mirror");
    noMore(args, "mirror");
    mirrorPageFile(nthPageFile(n));
    return 0;
}

int remove(const QStringList& list) {
    Args args(list);
    const int n = pageOption(args, "delete");
    noMore(args, "delete");
    const int count = requireExisting(n);
    deletePage(workFolder(), n, count);
    return 0;
}

// The two page numbers of swap and move.
std::pair<int, int> twoPages(const QStringList& list, const char* command) {
    const QStringList rest = Args(list).rest();
    if (rest.size() != 2)
        throw UsageError(std::string(command) + " needs two page numbers");
    const int a = pageNumber(rest[0]), b = pageNumber(rest[1]);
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
    const int renamed = renumberPages(workFolder());
    out(renamed == 0 ? QString("The page numbers have no gap; nothing was renamed.")
                     : QString("%1 page files renamed.").arg(renamed));
    return 0;
}

const Registration rotateCommand({"rotate", "rotate --page N --angle DEG",
                                  "turns page N by DEG degrees (counter-clockwise; -90 turns "
                                  "clockwise), written again at JPEG quality 90",
                                  rotate});
const Registration mirrorCommand({"mirror", "mirror --page N",
                                  "mirrors page N left to right, written again at JPEG quality 90",
                                  mirror});
const Registration deleteCommand({"delete", "delete --page N",
                                  "deletes page N; the pages above it move one number down",
                                  remove});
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
