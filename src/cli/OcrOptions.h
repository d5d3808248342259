#pragma once

#include "cli/CliCommand.h"
#include "ocr/RecognizedText.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace corvidane {
struct Settings;
}

namespace corvidane::cli {

// The languages of --lang LANGS, else the settings' OCRLang. LANGS that is
// empty, no language name or not installed is a UsageError.
QString ocrLanguages(const std::optional<QString>& lang, const Settings& settings);

// The texts of the page files, read on as many threads as the machine has
// cores and kept in the program's text cache. A language that is not
// installed is said on stderr and gives nullopt (the command then exits
// with status 2); other failures throw corvidane::Error.
std::optional<PageTexts> readPageTexts(const QStringList& pages, const QString& languages);

} // namespace corvidane::cli
