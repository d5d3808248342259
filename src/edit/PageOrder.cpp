#include "edit/PageOrder.h"

#include "platform/Error.h"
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

// Runs the steps of one command and undoes them when a later one fails.
class Journal {
public:
    explicit Journal(PageFileSystem& fs) : fs_(fs) {}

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
        if (stuck.isEmpty())
            throw Error(message + " No page was changed.");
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
    std::vector<Step> steps_;
};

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
    for (int n = 1; n <= count; ++n)
        requirePage(pagePath(folder, n));
    Journal journal(pageFileSystem());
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
}

} // namespace

int PageFileSystem::exchange(const QString& a, const QString& b) {
    const QByteArray from = QFile::encodeName(a), to = QFile::encodeName(b);
    return ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) == 0
               ? 0
               : errno;
}

int PageFileSystem::rename(const QString& from, const QString& to) {
    const QByteArray f = QFile::encodeName(from), t = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, f.constData(), AT_FDCWD, t.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without the no-replace rename: look first.
    if (QFileInfo::exists(to) || QFileInfo(to).isSymLink())
        return EEXIST;
    return ::rename(f.constData(), t.constData()) == 0 ? 0 : errno;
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
    Journal journal(pageFileSystem());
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
}

void swapPages(const QString& folder, int a, int b) {
    const QString first = pagePath(folder, a), second = pagePath(folder, b);
    requirePage(first);
    requirePage(second);
    if (a == b)
        return;
    Journal(pageFileSystem()).exchange(first, second);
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
    Journal journal(pageFileSystem());
    const int step = f < a ? -1 : 1;
    for (int n = a; n != f; n += step)
        journal.shift(pagePath(folder, n), pagePath(folder, n + step));
}

} // namespace corvidane
