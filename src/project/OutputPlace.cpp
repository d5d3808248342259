#include "project/OutputPlace.h"

#include "platform/Error.h"
#include "project/Workspace.h"

#include <QDir>
#include <QFile>

#include <climits>
#include <cstdlib>
#include <memory>
#include <optional>
#include <unistd.h>

namespace corvidane {
namespace {

// The most links followed while a path is resolved, as the system's own bound.
constexpr int kMaxLinks = 40;

// The system's resolution of a path that exists; nothing when it does not.
std::optional<QString> realPath(const QString& path) {
    const std::unique_ptr<char, decltype(&std::free)> real(
        ::realpath(QFile::encodeName(path).constData(), nullptr), &std::free);
    if (!real)
        return std::nullopt;
    return QFile::decodeName(real.get());
}

// Where a link at `path` points, as written in it; nothing for no link.
std::optional<QString> linkText(const QString& path) {
    char target[PATH_MAX];
    const ssize_t length = ::readlink(QFile::encodeName(path).constData(), target, sizeof target);
    if (length <= 0)
        return std::nullopt;
    return QFile::decodeName(QByteArray(target, length));
}

QString joined(const QString& folder, const QString& rest) {
    return rest.isEmpty() ? folder : folder + '/' + rest;
}

} // namespace

QString resolvedPath(const QString& path) {
    QString at = QDir::isAbsolutePath(path) ? path : QDir::currentPath() + '/' + path;
    QString missing; // the part below `at` that does not exist, as written
    int links = 0;
    while (true) {
        if (const std::optional<QString> real = realPath(at))
            return QDir::cleanPath(joined(*real, missing));
        // A dangling link counts as where it points: writing would go there.
        if (const std::optional<QString> target = linkText(at); target && links++ < kMaxLinks) {
            at = QDir::isAbsolutePath(*target) ? *target
                                               : at.left(at.lastIndexOf('/') + 1) + *target;
            continue;
        }
        const qsizetype slash = at.lastIndexOf('/');
        if (slash <= 0)
            return QDir::cleanPath(joined(at, missing));
        missing = joined(at.mid(slash + 1), missing);
        at = at.left(slash);
    }
}

bool isInsideWorkFolder(const QString& path) {
    const QString work = resolvedPath(workFolder());
    const QString place = resolvedPath(path);
    return place == work || place.startsWith(work + '/');
}

QString workFolderOutputProblem(const QString& path) {
    if (path.isEmpty() || !isInsideWorkFolder(path))
        return {};
    return path + " is inside the project's working folder; choose another place";
}

void refuseOutputInWorkFolder(const QString& path) {
    if (const QString problem = workFolderOutputProblem(path); !problem.isEmpty())
        throw Error(problem);
}

} // namespace corvidane
