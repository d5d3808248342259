#pragma once

#include "ocr/TextCache.h"
#include "ocr/TextReader.h"

#include <QFileSystemWatcher>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

namespace corvidane {

class ProjectWindow;

// Reads the text of the window's pages while the user works, when "Make PDFs
// Searchable (OCR)" is on: every page is read as soon as it appears or
// changes (the strip is rebuilt after every command that writes pages), at
// low priority, and the reading of a page that changed or went is cancelled.
// Besides the strip's rebuilds, the working folder is watched, so that pages
// a scan writes one by one are read while the scan goes on.
// A page is known by its file's identity and stamp (device, inode, size,
// modification time): a page renamed to another number keeps its reading, a
// page rewritten in place (turned, stamped) is read again.
class BackgroundReading : public QObject {
    Q_OBJECT
public:
    explicit BackgroundReading(ProjectWindow& window);
    ~BackgroundReading() override;

    // The reading of the window, or nullptr when none was installed.
    static BackgroundReading* of(ProjectWindow& window);

    // Looks at the pages again: starts what is new or changed, cancels what
    // changed or went. With the option off, cancels everything.
    void pagesChanged();
    // Flush All and close: cancels every reading and empties the cache.
    void clear();

    TextReader& reader() { return reader_; }

signals:
    // A page's text became known (on the window's thread).
    void pageRead(const QString& file);

private:
    struct Stamp {
        quint64 device = 0, inode = 0;
        qint64 size = 0, modified = 0;
        bool operator==(const Stamp&) const = default;
    };
    friend size_t qHash(const Stamp& s, size_t seed) {
        return qHashMulti(seed, s.device, s.inode, s.size, s.modified);
    }
    void cancelAll();
    void cancelUnfinished();
    void watchWorkFolder();

    ProjectWindow& window_;
    QFileSystemWatcher folderWatch_;
    QTimer settle_; // lets a burst of folder changes end before looking
    TextCache cache_;
    TextReader reader_;
    QString languages_;
    QHash<Stamp, TextReader::Ticket> reading_;
};

// Makes the reading of the window's pages and connects it to the strip; the
// window calls it once after its commands are installed.
BackgroundReading* installBackgroundReading(ProjectWindow& window);

// What Create calls before it writes a PDF of `pages`: with OCR off a
// function giving no texts (the PDF is then exactly the one without OCR);
// with OCR on it checks the languages at once (MissingLanguage) and gives a
// function, to be run on the writer's thread, that waits for the pages not
// yet read, telling `progress` as their texts arrive, and returns their
// texts; it throws Stopped when `stop` is requested meanwhile (TextReader::
// texts). `stop` must live until that function has run.
std::function<PageTexts()> pageTextsForPdf(ProjectWindow& window, const QStringList& pages,
                                           const TextReader::Progress& progress,
                                           const StopFlag* stop);

} // namespace corvidane
