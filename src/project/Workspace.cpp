/*
 * Finds the program folder and its work folder of page files, and reads page numbers from file
 * names. programFolder picks a root from an override, the environment, the install layout or the
 * program file, and every other path here is built from it through workFolder. One private parser,
 * numberInPageName, feeds both pageNumberFromName and nextFreePageNumber. listProjectFiles fixes
 * the page order that pageCount, firstNumberingGap, numberingGapText and nthPageFile count
 * positions in. The only shared state is the folder override; ensureWorkFolder runs recovery
 * before it creates the folder.
 */
#include "project/Workspace.h"

#include "platform/Error.h"
#include "project/InstallLayout.h"
#include "project/WorkFolderSwap.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <climits>

namespace corvidane {
namespace {

// A function-local static, so it exists before first use. Empty means no override;
// setProgramFolderOverride writes it and programFolder reads it first.
QString& folderOverride() {
    static QString folder;
    return folder;
}

// A relative path is resolved against the current folder, and cleanPath drops a trailing separator
// and "." parts: "home/" becomes "<current>/home".
QString withoutTrailingSeparator(QString path) {
    path = QDir::cleanPath(QDir(path).absolutePath());
    return path;
}

} // namespace

QString programFolder() {
    if (!folderOverride().isEmpty())
        return withoutTrailingSeparator(folderOverride());
    // The first rule that gives a folder wins: override, CORVIDANE_HOME, the per-user folder of an
    // installed program, the program file's folder, then the current folder.
    const QString home = qEnvironmentVariable("CORVIDANE_HOME");
    if (!home.isEmpty())
        return withoutTrailingSeparator(home);
    // An installed program's folder is not the user's to write in: its
    // settings and project live in a folder of the user's own.
    if (!installLayout().dataFolder.isEmpty()) {
        const QString folder = perUserFolder();
        ensurePerUserFolder(folder);
        return withoutTrailingSeparator(folder);
    }
    // Without an application object, the current folder is used instead of the program file's
    // folder.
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

namespace {

// The digits of "Page<digits>.jpg" (any letter case) as a number, INT_MAX + 1
// for any number larger than a page number holds; nothing for other names.
std::optional<qint64> numberInPageName(QStringView fileName) {
    // The size check demands at least one character between prefix and suffix, so "Page.jpg" (8
    // characters) gives nothing.
    const QLatin1String prefix("page"), suffix(".jpg");
    if (fileName.size() <= prefix.size() + suffix.size() ||
        !fileName.startsWith(prefix, Qt::CaseInsensitive) ||
        !fileName.endsWith(suffix, Qt::CaseInsensitive))
        return std::nullopt;
    const QStringView digits =
        fileName.sliced(prefix.size(), fileName.size() - prefix.size() - suffix.size());
    qint64 n = 0;
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        // Capping after each digit keeps n at most INT_MAX + 1, so n * 10 never overflows qint64.
        // "Page007.jpg" gives 7, and "Page99999999999.jpg" gives INT_MAX + 1.
        n = std::min<qint64>(n * 10 + (c.unicode() - u'0'), qint64(INT_MAX) + 1);
    }
    return n;
}

} // namespace

std::optional<int> pageNumberFromName(QStringView fileName) {
    const std::optional<qint64> n = numberInPageName(fileName);
    // The capped INT_MAX + 1 lands here and is refused.
    if (!n || *n > INT_MAX)
        return std::nullopt;
    return static_cast<int>(*n);
}

int nextFreePageNumber(int atLeastAfter, const QStringList& takenNames) {
    // qint64 keeps the capped INT_MAX + 1, which then throws below. For Page3.jpg, notes.txt and
    // atLeastAfter 0 the result is 4.
    qint64 highest = atLeastAfter;
    for (const QString& name : takenNames)
        if (const std::optional<qint64> n = numberInPageName(QFileInfo(name).fileName()))
            highest = std::max(highest, *n);
    if (highest >= INT_MAX)
        throw Error("No new page can be numbered: the project already holds a page file with "
                    "the highest page number there is.");
    // highest is below INT_MAX here, so adding one cannot overflow.
    return static_cast<int>(highest) + 1;
}

int nextFreePageNumber(int atLeastAfter) {
    // Folders and links named like pages count too: their numbers are taken.
    return nextFreePageNumber(atLeastAfter, QDir(workFolder())
                                                .entryList(QDir::AllEntries | QDir::Hidden |
                                                               QDir::System | QDir::NoDotAndDotDot,
                                                           QDir::NoSort));
}

int pageNumberOf(const QString& path) {
    const QFileInfo info(path);
    if (const std::optional<int> n = pageNumberFromName(info.fileName()))
        return *n;
    throw Error("'" + info.completeBaseName().mid(4) + "' is not a valid integer value");
}

bool isProjectFileName(const QString& fileName) {
    return fileName.endsWith(".jpg", Qt::CaseInsensitive) && fileName.size() > 0;
}

QStringList listProjectFiles(const QString& folder) {
    QDir dir(folder);
    if (!dir.exists())
        return {};
    // Only files are listed, so a folder named like a page is not a page here, though
    // nextFreePageNumber still counts its number as taken.
    const QStringList names =
        dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort);
    struct Entry {
        int number; // -1: not a page name
        QString name;
    };
    std::vector<Entry> entries;
    entries.reserve(static_cast<size_t>(names.size()));
    for (const QString& name : names)
        if (isProjectFileName(name))
            entries.push_back({pageNumberFromName(name).value_or(-1), name});
    // Page02.jpg and Page2.jpg share number 2 and are ordered by name, so Page02.jpg, Page2.jpg,
    // Page10.jpg, cover.jpg is the result.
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

std::optional<int> firstNumberingGap(const QString& folder) {
    const QStringList files = listProjectFiles(folder);
    // For Page1, Page2 and Page4 the third entry is not Page3.jpg, so the result is 3. Page02.jpg
    // in second place is a gap too, because the exact name is required.
    for (qsizetype i = 0; i < files.size(); ++i) {
        const QString name = QFileInfo(files.at(i)).fileName();
        if (name != QString("Page%1.jpg").arg(i + 1))
            return static_cast<int>(i + 1);
    }
    return std::nullopt;
}

QString numberingGapText(const QString& folder, int gap) {
    const QStringList files = listProjectFiles(folder);
    // A gap past the list's end names no file and reads "missing".
    const QString name = gap >= 1 && gap <= files.size() ? QFileInfo(files.at(gap - 1)).fileName()
                                                         : QString("missing");
    return QString("The page numbers have a gap: there is no Page%1.jpg, and page %1 is the "
                   "file %2.")
        .arg(gap)
        .arg(name);
}

void requireWholeNumbering(const QString& remedy) {
    const QString folder = workFolder();
    if (const std::optional<int> gap = firstNumberingGap(folder))
        throw Error(numberingGapText(folder, *gap) + " " + remedy);
}

QString shownPageName(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    const std::optional<int> n = pageNumberFromName(name);
    // Only the exact canonical name is shortened; "page2.jpg" and "Page02.jpg" are shown as they
    // are.
    return n && name == QString("Page%1.jpg").arg(*n) ? QString("Page %1").arg(*n) : name;
}

QString nthPageFile(int n) {
    const QStringList files = listProjectFiles(workFolder());
    if (n < 1 || n > files.size())
        throw Error(
            QString("There is no page %1: the project has %2 pages").arg(n).arg(files.size()));
    return files.at(n - 1);
}

void deleteMatchingFiles(const QString& mask) {
    QDir dir(workFolder());
    // The unanchored conversion is anchored by hand, so "Page*.jpg" matches "page12.JPG" but not
    // "xPage1.jpg".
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
