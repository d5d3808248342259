#pragma once

#include "ocr/RecognizedText.h"
#include "platform/Error.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>

namespace corvidane {

// A language whose recognition data is not installed. Its text names the
// Debian package that brings it; corvidane-cli exits with status 2 for it.
class MissingLanguage : public Error {
public:
    using Error::Error;
};

// Recognition was stopped through its cancel flag.
class RecognitionCancelled : public std::runtime_error {
public:
    RecognitionCancelled() : std::runtime_error("text recognition cancelled") {}
};

// The folder of the installed recognition data (*.traineddata):
// TESSDATA_PREFIX when set, else the system's tessdata folder.
QString recognitionDataFolder();

// The installed languages, sorted: the data files of the folder without the
// orientation data ("osd"), which is no language.
QStringList installedLanguages();

// The Debian package that installs a language's data: "deu" ->
// "tesseract-ocr-deu", "chi_sim" -> "tesseract-ocr-chi-sim".
QString languagePackage(const QString& language);

// Checks a language choice such as "eng" or "eng+deu": each part a language
// name (letters, digits, "_") whose data is installed. Throws MissingLanguage
// naming the package of the first missing one, corvidane::Error for a choice
// that is no language name at all.
void requireLanguages(const QString& languages);

// Reads the text of one page picture (the page file's JPEG bytes) in the
// given languages: its words in reading order with their boxes, baselines,
// confidences and line numbers, in the picture's pixels. Runs on the calling
// thread and on it alone (the library's own parallel loops are kept to that
// one thread), so pages are read in parallel by calling it from several
// threads. Each thread keeps its engine for the languages it read last.
// Throws RecognitionCancelled when `cancel` becomes true, MissingLanguage
// and corvidane::Error (a picture that cannot be decoded, naming `source`).
RecognizedPage recognizePage(const QByteArray& jpeg, const QString& languages,
                             const std::atomic<bool>* cancel = nullptr, const QString& source = {});

// The text of a page as lines: the words of each line joined by spaces.
QString pageText(const RecognizedPage& page);

} // namespace corvidane
