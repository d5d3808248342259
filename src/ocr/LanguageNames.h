#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace corvidane {

// The name a user knows a recognition language by: "eng" -> "English",
// "chi_sim" -> "Chinese - Simplified". A code the program does not know is
// its own name.
QString languageDisplayName(const QString& code);

// The captions of a list of languages, in its order: each language's name
// (`nameOf`, by default languageDisplayName), with its code in brackets where
// two of the list share a name.
QStringList languageCaptions(const QStringList& codes,
                             const std::function<QString(const QString&)>& nameOf = {});

} // namespace corvidane
