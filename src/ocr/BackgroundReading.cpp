#include "ocr/BackgroundReading.h"

#include "ocr/Recognizer.h"
#include "project/ProjectWindow.h"
#include "project/Workspace.h"

#include <QFile>

#include <sys/stat.h>

namespace corvidane {

namespace {

constexpr const char* kObjectName = "BackgroundReading";

} // namespace

BackgroundReading::BackgroundReading(ProjectWindow& window)
    : QObject(window.windowObject()), window_(window), reader_(cache_, TextReader::Priority::Low) {
    setObjectName(kObjectName);
    connect(&reader_, &TextReader::pageRead, this, &BackgroundReading::pageRead,
            Qt::QueuedConnection);
    connect(&window.stripEvents(), &StripEvents::rebuilt, this, &BackgroundReading::pagesChanged);
    settle_.setSingleShot(true);
    settle_.setInterval(250);
    connect(&settle_, &QTimer::timeout, this, &BackgroundReading::pagesChanged);
    connect(&folderWatch_, &QFileSystemWatcher::directoryChanged, &settle_,
            qOverload<>(&QTimer::start));
}

BackgroundReading::~BackgroundReading() {
    cancelAll();
}

BackgroundReading* BackgroundReading::of(ProjectWindow& window) {
    return window.windowObject()->findChild<BackgroundReading*>(kObjectName,
                                                                Qt::FindDirectChildrenOnly);
}

void BackgroundReading::cancelAll() {
    for (const TextReader::Ticket& ticket : std::as_const(reading_))
        TextReader::cancel(ticket);
    reading_.clear();
}

void BackgroundReading::cancelUnfinished() {
    for (auto it = reading_.begin(); it != reading_.end();) {
        if (reader_.done(it.value())) {
            ++it;
        } else {
            TextReader::cancel(it.value());
            it = reading_.erase(it);
        }
    }
}

void BackgroundReading::watchWorkFolder() {
    // Again at every look: Open Project puts a new folder in the old one's
    // place, and a watch follows the folder, not its name.
    if (!folderWatch_.directories().isEmpty())
        folderWatch_.removePaths(folderWatch_.directories());
    if (window_.settings().ocr)
        folderWatch_.addPath(workFolder());
}

void BackgroundReading::pagesChanged() {
    const Settings& settings = window_.settings();
    if (settings.ocrLang != languages_) {
        cancelAll();
        languages_ = settings.ocrLang;
    } else if (!settings.ocr) {
        // Pages already read stay known: turning the option on again does
        // not read them again.
        cancelUnfinished();
    }
    settle_.stop();
    watchWorkFolder();
    if (!settings.ocr)
        return;
    try {
        requireLanguages(languages_);
    } catch (const Error&) {
        return; // said when the option is chosen and by Create
    }
    // The page files as the folder holds them now: Page1.jpg up to the first
    // number missing (a scan writes them in order; the strip may not show
    // them yet).
    QHash<Stamp, TextReader::Ticket> still;
    for (int n = 1;; ++n) {
        const QString file = pageFile(n);
        struct stat st {};
        if (::stat(QFile::encodeName(file).constData(), &st) != 0)
            break;
        if (!S_ISREG(st.st_mode))
            continue;
        const Stamp stamp{static_cast<quint64>(st.st_dev), static_cast<quint64>(st.st_ino),
                          static_cast<qint64>(st.st_size),
                          qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
        if (still.contains(stamp))
            continue;
        TextReader::Ticket ticket = reading_.take(stamp);
        still.insert(stamp, ticket ? ticket : reader_.readInBackground(file, languages_));
    }
    // What is left changed or went.
    cancelAll();
    reading_ = std::move(still);
}

void BackgroundReading::clear() {
    reading_.clear();
    reader_.clearCache();
}

BackgroundReading* installBackgroundReading(ProjectWindow& window) {
    auto* reading = new BackgroundReading(window);
    reading->pagesChanged();
    return reading;
}

std::function<PageTexts()> pageTextsForPdf(ProjectWindow& window, const QStringList& pages,
                                           const TextReader::Progress& progress,
                                           const StopFlag* stop) {
    const Settings& settings = window.settings();
    BackgroundReading* reading = BackgroundReading::of(window);
    if (!settings.ocr || !reading)
        return [] { return PageTexts(); };
    const QString languages = settings.ocrLang;
    requireLanguages(languages);
    TextReader* reader = &reading->reader();
    return [reader, pages, languages, progress, stop] {
        return reader->texts(pages, languages, progress, stop);
    };
}

} // namespace corvidane
