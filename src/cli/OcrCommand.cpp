// ocr: the recognised text of one page, through the same reading and cache
// as the window's searchable PDFs.

#include "cli/CliCommand.h"
#include "cli/OcrOptions.h"
#include "ocr/Recognizer.h"
#include "ocr/TextCache.h"
#include "ocr/TextReader.h"
#include "platform/Error.h"
#include "project/Settings.h"
#include "project/Workspace.h"

#include <cstdio>

namespace corvidane::cli {

QString ocrLanguages(const std::optional<QString>& lang, const Settings& settings) {
    if (!lang)
        return settings.ocrLang;
    if (lang->isEmpty())
        throw UsageError("--lang needs language names such as eng or eng+deu");
    // A language named on the command line that is no name or not installed
    // is the command's wrong use, like any other bad value.
    try {
        requireLanguages(*lang);
    } catch (const Error& e) {
        throw UsageError(e.what());
    }
    return *lang;
}

std::optional<PageTexts> readPageTexts(const QStringList& pages, const QString& languages) {
    TextCache cache;
    TextReader reader(cache, TextReader::Priority::Normal);
    try {
        return reader.texts(pages, languages);
    } catch (const MissingLanguage& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return std::nullopt;
    }
}

namespace {

int ocr(const QStringList& arguments) {
    Args args(arguments);
    const std::optional<QString> page = args.option("--page");
    const std::optional<QString> lang = args.option("--lang");
    if (!args.rest().isEmpty())
        throw UsageError("ocr: unexpected " + args.rest().first().toStdString());
    if (!page)
        throw UsageError("ocr needs --page N");
    bool ok = false;
    const int n = page->toInt(&ok);
    if (!ok || n < 1)
        throw UsageError("--page needs a page number from 1");
    const int count = pageCount();
    if (n > count)
        throw Error(QString("There is no page %1: the project has %2 pages").arg(n).arg(count));
    const Settings settings = Settings::read(settingsFile());
    const std::optional<PageTexts> texts =
        readPageTexts({nthPageFile(n)}, ocrLanguages(lang, settings));
    if (!texts)
        return 2;
    const QString text = pageText(texts->front().value_or(RecognizedPage{}));
    if (!text.isEmpty())
        out(text);
    return 0;
}

const Registration ocrCommand({"ocr", "ocr --page N [--lang eng+deu]",
                               "prints the text recognised on page N", ocr});

} // namespace
} // namespace corvidane::cli
