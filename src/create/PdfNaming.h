#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace corvidane {

// The autosave schemes (SaveScheme), compared exactly.
inline constexpr const char* kSchemeDateTime = "Date + Time";
inline constexpr const char* kSchemePcName = "PC Name + Time";
inline constexpr const char* kSchemeUserName = "User Name + Time";

// What an automatic name is made of.
struct NamingContext {
    QDateTime when;
    QString computerName;
    QString userName;
    QLocale locale;

    // Now, this computer's and this user's names, the user's locale.
    static NamingContext current();
};

// An automatic PDF name: `stamp` labels the progress lines, `path` is the file.
struct AutoName {
    QString stamp;
    QString path;
};

// The name a scheme gives in `folder` (PDFAutoDir):
//   "Date + Time"      folder/mmm-dd-yyyy_hhnnss.pdf (the locale's short month name)
//   "PC Name + Time"   folder/<computer name>hhnnss.pdf
//   "User Name + Time" folder/<user name>hhnnss.pdf
// Any other scheme (schemes are compared exactly) throws corvidane::Error
// naming it: "Cannot create file for the autosave scheme "..." ...".
AutoName autoName(const QString& scheme, const QString& folder,
                  const NamingContext& context = NamingContext::current());

// The name of this computer, and of the user running the program.
QString computerName();
QString userName();

// The title a PDF gets by default: the file name of its path, extension
// included, folder left out.
QString defaultTitle(const QString& pdfPath);

} // namespace corvidane
