/*
 * Builds the file names of automatically named PDFs for the chosen autosave scheme, from a
 * captured moment, the computer and user names, and the locale. NamingContext::current gathers
 * those inputs in one call, and autoName turns them into a stamp and a path. An unknown scheme
 * throws corvidane::Error.
 */
#include "create/PdfNaming.h"

#include "platform/Error.h"

#include <QFileInfo>
#include <QSysInfo>

#include <pwd.h>
#include <unistd.h>

namespace corvidane {
namespace {

QString twoDigits(int n) {
    // Pads to at least two digits: 7 gives "07", and 123 stays "123".
    return QString::number(n).rightJustified(2, '0');
}

QString timeStamp(const QTime& t) {
    return twoDigits(t.hour()) + twoDigits(t.minute()) + twoDigits(t.second());
}

QString dateTimeStamp(const QDateTime& when, const QLocale& locale) {
    const QDate d = when.date();
    // Joins the locale's short month name, the two-digit day, the four-digit year and the time
    // stamp as month-day-year_time.
    return locale.monthName(d.month(), QLocale::ShortFormat) + "-" + twoDigits(d.day()) + "-" +
           QString::number(d.year()).rightJustified(4, '0') + "_" + timeStamp(when.time());
}

QString inFolder(const QString& folder, const QString& fileName) {
    // Adds a separator only when the folder lacks a trailing one, so "/out" and "/out/" both give
    // "/out/x.pdf".
    if (folder.endsWith('/'))
        return folder + fileName;
    return folder + "/" + fileName;
}

} // namespace

NamingContext NamingContext::current() {
    // The date and the time of a name both come from this single reading of the clock.
    return {QDateTime::currentDateTime(), corvidane::computerName(), corvidane::userName(),
            QLocale::system()};
}

AutoName autoName(const QString& scheme, const QString& folder, const NamingContext& context) {
    QString stamp;
    QString prefix;
    if (scheme == kSchemeDateTime) {
        stamp = dateTimeStamp(context.when, context.locale);
    } else if (scheme == kSchemePcName) {
        stamp = timeStamp(context.when.time());
        prefix = context.computerName;
    } else if (scheme == kSchemeUserName) {
        stamp = timeStamp(context.when.time());
        prefix = context.userName;
    } else {
        throw Error(QString("Cannot create file for the autosave scheme \"%1\": there is no such "
                            "scheme. Choose \"%2\", \"%3\" or \"%4\" under File > Select "
                            "Autosave Scheme...")
                        .arg(scheme, kSchemeDateTime, kSchemePcName, kSchemeUserName));
    }
    // The prefix is empty for the date-time scheme. For computer name "host" at 14:30:00 the stamp
    // is "143000" and the file is "host143000.pdf" in the folder.
    return {stamp, inFolder(folder, prefix + stamp + ".pdf")};
}

QString computerName() {
    return QSysInfo::machineHostName();
}

QString userName() {
    // The account's name from the user database; the environment when the
    // account has no entry there (containers with arbitrary user ids).
    const long bufferSize = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when the limit is unknown, and a fixed 16384 bytes is used then.
    QByteArray buffer(bufferSize > 0 ? static_cast<qsizetype>(bufferSize) : 16384, '\0');
    passwd entry{};
    passwd* found = nullptr;
    // A zero return with a null result means the account has no entry, and an empty name also
    // falls through to the environment.
    if (getpwuid_r(geteuid(), &entry, buffer.data(), static_cast<size_t>(buffer.size()), &found) ==
            0 &&
        found && found->pw_name && *found->pw_name)
        return QString::fromLocal8Bit(found->pw_name);
    return qEnvironmentVariable("USER");
}

QString defaultTitle(const QString& pdfPath) {
    // The title is the file name with its extension, so "/a/report.pdf" gives "report.pdf".
    return QFileInfo(pdfPath).fileName();
}

} // namespace corvidane
