#include "edit/PageOrder.h"

#include "platform/Error.h"
#include "platform/SafeFile.h"
#include "project/PageOrderJournal.h"
#include "project/Workspace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace corvidane {
namespace {

PageFileSystem realFileSystem;
PageFileSystem* current = nullptr;

QString reason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

QString pagePath(const QString& folder, int n) {
    return QDir(folder).filePath(QString("Page%1.jpg").arg(n));
}

bool exists(const QString& path) {
    return QFileInfo::exists(path);
}

// One step of a command: the name change it made, so it can be undone.
struct Step {
    enum Kind { Exchange, Rename } kind;
    QString a, b; // Exchange: the two names; Rename: from a to b
};

// Runs the steps of one command and undoes them when a later one fails. The
// command's outcome is on disk (PageOrderJournal) until the last step is done
// or every step is undone, so a kill in between is finished at the next start.
class Journal {
public:
    Journal(PageFileSystem& fs, const QString& folder, const std::vector<PagePlacement>& outcome,
            const std::vector<FileIdentity>& deleted = {})
        : fs_(fs), outcome_(folder, outcome, deleted) {}

    // Every step is done.
    void done() { outcome_.finish(); }

    // Puts the picture of `from` under `to`: the two names are exchanged when
    // `to` exists, else `from` is renamed to `to`.
    void shift(const QString& from, const QString& to) {
        if (exists(to))
            exchange(from, to);
        else
            rename(from, to);
    }

    void exchange(const QString& a, const QString& b) {
        int error = fs_.exchange(a, b);
        if (error == EINVAL || error == ENOSYS) {
            exchangeByRenames(a, b);
            return;
        }
        if (error != 0)
            fail("Cannot exchange the files " + a + " and " + b + ". " + reason(error));
        steps_.push_back({Step::Exchange, a, b});
    }

    void rename(const QString& from, const QString& to) {
        if (const int error = fs_.rename(from, to); error != 0)
            fail("Cannot rename file " + from + " to " + to + ". " + reason(error));
        steps_.push_back({Step::Rename, from, to});
    }

    // Undoes every step done, newest first, and throws `message`.
    [[noreturn]] void fail(const QString& message) {
        QStringList stuck;
        while (!steps_.empty()) {
            const Step s = steps_.back();
            steps_.pop_back();
            const int error =
                s.kind == Step::Exchange ? fs_.exchange(s.a, s.b) : fs_.rename(s.b, s.a);
            if (error != 0)
                stuck << QFileInfo(s.b).fileName();
        }
        if (stuck.isEmpty()) {
            outcome_.finish();
            throw Error(message + " No page was changed.");
        }
        // The journal stays: the next start finishes the command instead.
        throw Error(message + " Some pages could not be put back in their former order (" +
                    stuck.join(", ") + ").");
    }

private:
    // The same exchange where the file system has none: three renames through
    // a hidden name that the strip never shows.
    void exchangeByRenames(const QString& a, const QString& b) {
        const QString parked = parkingName(a);
        rename(a, parked);
        rename(b, a);
        rename(parked, b);
    }

    QString parkingName(const QString& a) const {
        const QFileInfo info(a);
        for (int i = 0;; ++i) {
            const QString name = info.dir().filePath(
                "." + info.fileName() + (i ? QString(".%1").arg(i) : QString()) + ".reorder");
            if (!QFileInfo(name).exists() && !QFileInfo(name).isSymLink())
                return name;
        }
    }

    PageFileSystem& fs_;
    PageOrderJournal outcome_;
    std::vector<Step> steps_;
};

// Page `to` gets the picture page `from` has now.
PagePlacement placement(const QString& folder, int from, int to) {
    return {fileIdentity(pagePath(folder, from)), QString("Page%1.jpg").arg(to)};
}

void requirePage(const QString& path) {
    if (!exists(path))
        throw Error("Cannot open file " + path + ". The page does not exist.");
}

// Gives page t the picture page from[t - 1] has now, for every t of the
// project (`from` holds each of 1..from.size() once). Each cycle of the
// arrangement takes one exchange of names less than its length, so no
// picture is ever outside a page file and none is copied.
void arrangePages(const QString& folder, const std::vector<int>& from) {
    const int count = static_cast<int>(from.size());
    std::vector<PagePlacement> outcome;
    for (int n = 1; n <= count; ++n) {
        requirePage(pagePath(folder, n));
        if (from[static_cast<size_t>(n) - 1] != n)
            outcome.push_back(placement(folder, from[static_cast<size_t>(n) - 1], n));
    }
    if (outcome.empty())
        return;
    Journal journal(pageFileSystem(), folder, outcome);
    std::vector<bool> placed(static_cast<size_t>(count) + 1, false);
    for (int start = 1; start <= count; ++start) {
        // Along the cycle: `at` takes its picture from where it lies, which
        // then holds the picture `at` had, wanted further on in the cycle.
        int at = start;
        while (!placed[static_cast<size_t>(at)]) {
            placed[static_cast<size_t>(at)] = true;
            const int source = from[static_cast<size_t>(at) - 1];
            if (source == start)
                break;
            journal.exchange(pagePath(folder, at), pagePath(folder, source));
            at = source;
        }
    }
    journal.done();
}

} // namespace

int PageFileSystem::exchange(const QString& a, const QString& b) {
    const QByteArray from = QFile::encodeName(a), to = QFile::encodeName(b);
    return ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) == 0
               ? 0
               : errno;
}

int PageFileSystem::rename(const QString& from, const QString& to) {
    return renameWithoutReplacing(from, to);
}

int PageFileSystem::remove(const QString& path) {
    return ::unlink(QFile::encodeName(path).constData()) == 0 ? 0 : errno;
}

PageFileSystem& pageFileSystem() {
    return current ? *current : realFileSystem;
}

void setPageFileSystem(PageFileSystem* fs) {
    current = fs;
}

int pageNumberOfPageFile(const QString& path) {
    // Exactly the name the project gives its page n, nothing the parser
    // merely reads as n (page7.jpg, Page007.jpg).
    const QString name = QFileInfo(path).fileName();
    const std::optional<int> n = pageNumberFromName(name);
    if (!n || *n < 1 || name != QFileInfo(pageFile(*n)).fileName())
        throw Error(name + " is not a page of the project (Page1.jpg, Page2.jpg, ...)");
    return *n;
}

void deletePage(const QString& folder, int a, int count) {
    const QString target = pagePath(folder, a);
    requirePage(target);
    std::vector<PagePlacement> outcome;
    // The pages above come one number down; a gap in the numbering moves
    // down with them.
    int below = a;
    for (int n = a + 1; n <= count; ++n) {
        if (exists(pagePath(folder, n)))
            outcome.push_back(placement(folder, n, below));
        below = n;
    }
    Journal journal(pageFileSystem(), folder, outcome, {fileIdentity(target)});
    // The deleted picture climbs to the top of the project, each page above
    // it coming one number down (a gap in the numbering moves down with
    // them), and leaves from there.
    int at = a;
    for (int n = a + 1; n <= count; ++n) {
        journal.shift(pagePath(folder, at), pagePath(folder, n));
        at = n;
    }
    const QString last = pagePath(folder, at);
    if (const int error = pageFileSystem().remove(last); error != 0)
        journal.fail("Cannot delete file " + target + ". " + reason(error));
    journal.done();
}

void swapPages(const QString& folder, int a, int b) {
    const QString first = pagePath(folder, a), second = pagePath(folder, b);
    requirePage(first);
    requirePage(second);
    if (a == b)
        return;
    Journal journal(pageFileSystem(), folder, {placement(folder, a, b), placement(folder, b, a)});
    journal.exchange(first, second);
    journal.done();
}

void interleavePages(const QString& folder, int count) {
    if (count % 2 != 0)
        throw Error(QString("Interleave needs an even number of pages: the fronts first, then "
                            "the backs. The project has %1 pages; nothing was changed.")
                        .arg(count));
    const int n = count / 2;
    std::vector<int> from;
    from.reserve(static_cast<size_t>(count));
    for (int i = 1; i <= n; ++i) {
        from.push_back(i);             // front i
        from.push_back(count + 1 - i); // its back
    }
    arrangePages(folder, from);
}

void reversePages(const QString& folder, int count) {
    std::vector<int> from;
    from.reserve(static_cast<size_t>(std::max(count, 0)));
    for (int t = 1; t <= count; ++t)
        from.push_back(count + 1 - t);
    arrangePages(folder, from);
}

void movePage(const QString& folder, int a, int f) {
    requirePage(pagePath(folder, a));
    requirePage(pagePath(folder, f));
    if (a == f)
        return;
    const int step = f < a ? -1 : 1;
    std::vector<PagePlacement> outcome{placement(folder, a, f)};
    for (int n = a + step; n != f + step; n += step)
        if (exists(pagePath(folder, n)))
            outcome.push_back(placement(folder, n, n - step));
    Journal journal(pageFileSystem(), folder, outcome);
    for (int n = a; n != f; n += step)
        journal.shift(pagePath(folder, n), pagePath(folder, n + step));
    journal.done();
}

} // namespace corvidane
