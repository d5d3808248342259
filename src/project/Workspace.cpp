#include "project/Workspace.h"

#include "platform/Error.h"
#include "project/WorkFolderSwap.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace corvidane {
namespace {

QString& folderOverride() {
    static QString folder;
    return folder;
}

QString withoutTrailingSeparator(QString path) {
    path = QDir::cleanPath(QDir(path).absolutePath());
    return path;
}

// The number of a name of the form Page<digits>.jpg, or -1.
long long pageNumberForSort(const QString& fileName) {
    static const QRegularExpression pattern("^page([0-9]{1,18})\\.jpg$",
                                            QRegularExpression::CaseInsensitiveOption);
    const auto match = pattern.match(fileName);
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

} // namespace

QString programFolder() {
    if (!folderOverride().isEmpty())
        return withoutTrailingSeparator(folderOverride());
    const QString home = qEnvironmentVariable("CORVIDANE_HOME");
    if (!home.isEmpty())
        return withoutTrailingSeparator(home);
    if (QCoreApplication::instance())
        return withoutTrailingSeparator(QCoreApplication::applicationDirPath());
    return withoutTrailingSeparator(QDir::currentPath());
}

void setProgramFolderOverride(const QString& folder) {
    folderOverride() = folder;
}

QString workFolder() {
    return QDir(programFolder()).filePath("Temp");
}

bool ensureWorkFolder() {
    // A project replacement killed part-way is finished or undone first, so
    // that its folders are never taken for the project.
    recoverWorkFolder();
    return QDir().mkpath(workFolder());
}

QString pageFile(int n) {
    return QDir(workFolder()).filePath(QString("Page%1.jpg").arg(n));
}

int pageNumberOf(const QString& path) {
    const QString base = QFileInfo(path).completeBaseName();
    const QString digits = base.mid(4);
    bool ok = false;
    const int n = digits.toInt(&ok, 10);
    if (!ok)
        throw Error("'" + digits + "' is not a valid integer value");
    return n;
}

bool isProjectFileName(const QString& fileName) {
    return fileName.endsWith(".jpg", Qt::CaseInsensitive) && fileName.size() > 0;
}

QStringList listProjectFiles(const QString& folder) {
    QDir dir(folder);
    if (!dir.exists())
        return {};
    const QStringList names =
        dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort);
    struct Entry {
        long long number;
        QString name;
    };
    std::vector<Entry> entries;
    entries.reserve(static_cast<size_t>(names.size()));
    for (const QString& name : names)
        if (isProjectFileName(name))
            entries.push_back({pageNumberForSort(name), name});
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        const bool aPage = a.number >= 0, bPage = b.number >= 0;
        if (aPage != bPage)
            return aPage; // page files first
        if (aPage && a.number != b.number)
            return a.number < b.number;
        return a.name < b.name;
    });
    QStringList paths;
    paths.reserve(static_cast<qsizetype>(entries.size()));
    for (const Entry& e : entries)
        paths << dir.filePath(e.name);
    return paths;
}

int pageCount() {
    return static_cast<int>(listProjectFiles(workFolder()).size());
}

void deleteMatchingFiles(const QString& mask) {
    QDir dir(workFolder());
    const QRegularExpression pattern(QRegularExpression::wildcardToRegularExpression(
                                         mask, QRegularExpression::UnanchoredWildcardConversion)
                                         .prepend('^')
                                         .append('$'),
                                     QRegularExpression::CaseInsensitiveOption);
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names)
        if (pattern.match(name).hasMatch())
            dir.remove(name); // a file that cannot be deleted stays, without a message
}

} // namespace corvidane
