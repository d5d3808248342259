/*
 * Runs Tesseract on one page picture and turns its result into RecognizedPage words. recognizePage
 * checks the language choice, decodes the JPEG to grey and estimates the scan resolution. It then
 * recognises inside a one-thread OpenMP region, carrying any exception out of it. The engine comes
 * from a per-thread cache keyed by the language string, so a thread reading pages in the same
 * languages reuses the loaded data.
 */
#include "ocr/Recognizer.h"

#include "platform/JpegCodec.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>

namespace corvidane {

namespace {

// Where Debian's packages put the data, newest layout first.
const char* const kSystemDataFolders[] = {
    "/usr/share/tesseract-ocr/5/tessdata",
    "/usr/share/tesseract-ocr/4.00/tessdata",
    "/usr/share/tessdata",
};

const QRegularExpression& languageName() {
    static const QRegularExpression re("^[A-Za-z0-9_]+$");
    return re;
}

// The resolution the page was scanned at: the JFIF header's density when it
// gives one in dots per inch or per centimetre, else the width of a letter
// page (the program's own estimate, width / 8.5) taken on the shorter side.
int pageResolution(const QByteArray& jpeg, int width, int height) {
    const auto byte = [&](qsizetype i) { return static_cast<unsigned char>(jpeg.at(i)); };
    // A JFIF file has the APP0 marker at bytes 2–3 and its identifier at 6–10. Its units are at
    // byte 13 and its big-endian horizontal density at 14–15.
    if (jpeg.size() >= 18 && byte(2) == 0xFF && byte(3) == 0xE0 &&
        jpeg.mid(6, 5) == QByteArray("JFIF\0", 5)) {
        const int units = byte(13);
        const int density = (byte(14) << 8) | byte(15);
        // Units 1 mean dots per inch and 2 dots per centimetre, so 118 per cm gives 118*254/100 =
        // 299 dpi. Units 0 (aspect ratio only) falls through to the estimate.
        const int dpi = units == 1 ? density : units == 2 ? density * 254 / 100 : 0;
        if (dpi >= 70 && dpi <= 2400)
            return dpi;
    }
    // A 2550 by 3300 picture gives 2550 / 8.5 = 300 dpi; the result is kept within 70..2400.
    return std::clamp(static_cast<int>(std::min(width, height) / 8.5), 70, 2400);
}

struct EngineDeleter {
    void operator()(tesseract::TessBaseAPI* api) const {
        api->End();
        delete api;
    }
};
using Engine = std::unique_ptr<tesseract::TessBaseAPI, EngineDeleter>;

// One engine per thread, kept for the languages it was made for: loading the
// data costs more than reading a small page.
struct ThreadEngine {
    Engine engine;
    QString languages;
};

tesseract::TessBaseAPI& engineFor(const QString& languages) {
    thread_local ThreadEngine cached;
    if (cached.engine && cached.languages == languages)
        return *cached.engine;
    // The old engine is freed before the new one loads, so this thread never holds two sets of
    // language data at once.
    cached.engine.reset();
    Engine engine(new tesseract::TessBaseAPI);
    // The library's diagnostics are not the program's output.
    engine->SetVariable("debug_file", "/dev/null");
    const QByteArray folder = QFile::encodeName(recognitionDataFolder());
    // On failure `engine` goes out of scope and the deleter ends it, leaving the cache empty so
    // the next call tries again.
    if (engine->Init(folder.constData(), languages.toUtf8().constData(), tesseract::OEM_DEFAULT) !=
        0)
        throw Error("The text recognition could not load the languages " + languages + " from " +
                    recognitionDataFolder() + ".");
    cached.engine = std::move(engine);
    cached.languages = languages;
    return *cached.engine;
}

bool cancelRequested(void* flag, int) {
    return static_cast<const std::atomic<bool>*>(flag)->load(std::memory_order_relaxed);
}

RecognizedPage readWords(tesseract::TessBaseAPI& api, int width, int height) {
    RecognizedPage page;
    page.width = width;
    page.height = height;
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (!it)
        return page;
    // Line numbers start at 0 with the first non-empty word and advance at each text-line start,
    // also for words dropped below, so numbers can skip.
    int line = -1;
    constexpr auto word = tesseract::RIL_WORD;
    do {
        if (it->Empty(word))
            continue;
        if (line < 0 || it->IsAtBeginningOf(tesseract::RIL_TEXTLINE))
            ++line;
        const std::unique_ptr<char[]> utf8(it->GetUTF8Text(word));
        const QString text = QString::fromUtf8(utf8.get()).trimmed();
        if (text.isEmpty())
            continue;
        int left = 0, top = 0, right = 0, bottom = 0;
        if (!it->BoundingBox(word, &left, &top, &right, &bottom))
            continue;
        RecognizedWord w;
        w.text = text;
        // The library's right and bottom are exclusive while QRect's corner points are inclusive,
        // hence the −1.
        w.box = QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
        int x1 = 0, y1 = bottom, x2 = 0, y2 = bottom;
        if (it->Baseline(tesseract::RIL_TEXTLINE, &x1, &y1, &x2, &y2) && x2 != x1) {
            // The line's baseline where the word's middle stands.
            const double mid = (left + right) / 2.0;
            // A baseline from (100,500) to (900,508) at a word centred on x=500 gives 500 +
            // 8*400/800 = 504, rounded by +0.5.
            w.baseline = static_cast<int>(y1 + (y2 - y1) * (mid - x1) / double(x2 - x1) + 0.5);
        } else {
            // A vertical baseline, or none, gives y1: the word's bottom unless the library set it.
            w.baseline = y1;
        }
        w.confidence = std::clamp(static_cast<int>(it->Confidence(word) + 0.5f), 0, 100);
        w.line = line;
        page.words.push_back(std::move(w));
    } while (it->Next(word));
    return page;
}

RecognizedPage recognizeOnThisThread(const QImage& grey, int dpi, const QString& languages,
                                     const std::atomic<bool>* cancel) {
    tesseract::TessBaseAPI& api = engineFor(languages);
    api.SetPageSegMode(tesseract::PSM_AUTO);
    // One byte per pixel: the picture is taken as 8-bit grey, with bytesPerLine giving its padded
    // row stride.
    api.SetImage(grey.constBits(), grey.width(), grey.height(), 1,
                 static_cast<int>(grey.bytesPerLine()));
    api.SetSourceResolution(dpi);
    tesseract::ETEXT_DESC monitor;
    if (cancel) {
        monitor.cancel = &cancelRequested;
        monitor.cancel_this = const_cast<std::atomic<bool>*>(cancel);
    }
    const int status = api.Recognize(&monitor);
    // Checked before the status, so a cancelled run is reported as RecognitionCancelled rather
    // than as an Error.
    if (cancel && cancel->load())
        throw RecognitionCancelled();
    if (status != 0)
        throw Error("The text of the page could not be recognised.");
    RecognizedPage page = readWords(api, grey.width(), grey.height());
    // Drops the image and results but keeps the loaded languages for the thread's next page.
    api.Clear();
    return page;
}

} // namespace

QString recognitionDataFolder() {
    const QString prefix = qEnvironmentVariable("TESSDATA_PREFIX");
    if (!prefix.isEmpty())
        return QDir::cleanPath(prefix);
    for (const char* folder : kSystemDataFolders)
        if (QFileInfo(folder).isDir())
            return folder;
    return kSystemDataFolders[0];
}

QStringList installedLanguages() {
    QStringList languages;
    const QDir folder(recognitionDataFolder());
    for (const QFileInfo& file :
         folder.entryInfoList({"*.traineddata"}, QDir::Files | QDir::Readable, QDir::Name)) {
        const QString name = file.completeBaseName();
        if (name != "osd" && languageName().match(name).hasMatch())
            languages << name;
    }
    return languages;
}

QString languagePackage(const QString& language) {
    return "tesseract-ocr-" + language.toLower().replace('_', '-');
}

void requireLanguages(const QString& languages) {
    const QStringList parts = languages.split('+');
    for (const QString& part : parts)
        if (!languageName().match(part).hasMatch())
            throw Error("\"" + languages +
                        "\" is not a text recognition language; give language names such as "
                        "eng or eng+deu.");
    // All names are checked before any file, so a malformed choice gives Error rather than
    // MissingLanguage.
    for (const QString& part : parts) {
        const QFileInfo data(QDir(recognitionDataFolder()).filePath(part + ".traineddata"));
        if (!data.isFile())
            throw MissingLanguage("The text recognition language " + part +
                                  " is not installed. Install the package " +
                                  languagePackage(part) + " (apt-get install " +
                                  languagePackage(part) + ") or choose another language.");
    }
}

RecognizedPage recognizePage(const QByteArray& jpeg, const QString& languages,
                             const std::atomic<bool>* cancel, const QString& source) {
    requireLanguages(languages);
    if (cancel && cancel->load())
        throw RecognitionCancelled();
    const QImage grey = decodeJpegGrey(jpeg, source);
    const int dpi = pageResolution(jpeg, grey.width(), grey.height());
    std::optional<RecognizedPage> page;
    // An exception may not leave the OpenMP region, so it is caught inside and rethrown after it.
    std::exception_ptr failure;
    // The library runs parts of its work as parallel loops of its own; in a
    // one-team region whose thread limit is 1 they run on this thread only,
    // so that N pages on N threads use N cores and no more.
#ifdef _OPENMP
#pragma omp teams num_teams(1) thread_limit(1)
#endif
    {
        try {
            page = recognizeOnThisThread(grey, dpi, languages, cancel);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
    return std::move(*page);
}

QString pageText(const RecognizedPage& page) {
    QStringList lines;
    int line = -1;
    for (const RecognizedWord& word : page.words) {
        if (lines.isEmpty() || word.line != line) {
            lines << word.text;
            line = word.line;
        } else {
            lines.last() += ' ' + word.text;
        }
    }
    return lines.join('\n');
}

} // namespace corvidane
