#pragma once

#include "ocr/PageDigests.h"
#include "ocr/RecognizedText.h"
#include "ocr/TextCache.h"
#include "platform/StopFlag.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace corvidane {

// Reads the text of page files on a pool of threads as large as the machine's
// cores, one page per thread, and keeps every text in a TextCache under the
// digest of the file's bytes: a page whose bytes were read before is not read
// again, whatever its name.
class TextReader : public QObject {
    Q_OBJECT
public:
    // Low: the pool's threads run at a lower priority than the window's (the
    // window reads pages while the user works); Normal: a command waits for
    // the pages.
    enum class Priority { Low, Normal };

    explicit TextReader(TextCache& cache, Priority priority = Priority::Normal);
    // Cancels what is under way and waits for it to stop.
    ~TextReader() override;

    // One page's work; cancel() stops it at the library's next check.
    class Job;
    using Ticket = std::shared_ptr<Job>;

    // Reads the page file in the background unless its text is known or
    // already being read. pageRead(file) follows when its text is known.
    Ticket readInBackground(const QString& file, const QString& languages);
    static void cancel(const Ticket& ticket);
    // The ticket's page was read (or its text found) and kept.
    bool done(const Ticket& ticket);
    // Cancels every page under way and waits until none runs any more.
    void cancelAll();
    // cancelAll, then forgets every text (memory and folder).
    void clearCache();

    // Told when the caller starts to wait for texts not known yet, and
    // again each time another page's text arrives: `done` of `pageCount`
    // pages have their text.
    using Progress = std::function<void(int done, int pageCount)>;
    // The texts of the page files in their order: known texts at once, the
    // others read in parallel, waiting for each in turn. Throws
    // MissingLanguage before any work, corvidane::Error for a page that
    // cannot be read (naming it) or when cancelAll stops the work, Stopped
    // as soon as `stop` is requested (the pages read so far stay in the
    // cache; readings this call started are cancelled).
    PageTexts texts(const QStringList& files, const QString& languages,
                    const Progress& progress = {}, const StopFlag* stop = nullptr);

    // What reads one page (recognizePage); tests put a stand-in here before
    // any page is read.
    using Recognize =
        std::function<RecognizedPage(const QByteArray& jpeg, const QString& languages,
                                     const std::atomic<bool>* cancel, const QString& source)>;
    Recognize recognize;

    // No reading is under way or waits to start: every page asked for has
    // its outcome.
    bool idle();

    // The pages recognised and kept so far (texts found in the cache, and
    // readings cancelled, are not counted).
    int recognitions() const { return recognitions_.load(); }
    TextCache& cache() { return cache_; }

signals:
    // The text of a page file read in the background is known (emitted from
    // a worker thread).
    void pageRead(const QString& file);

private:
    Ticket start(const QString& file, const QString& languages, bool background);
    void run(const Ticket& job);
    void finish(const Ticket& job);
    // Marks every running job cancelled and wakes its waiters; called with
    // the mutex held.
    void cancelJobs();

    TextCache& cache_;
    PageDigests digests_;
    const Priority priority_;
    QThreadPool pool_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::weak_ptr<Job>> jobs_; // not yet finished
    QHash<QString, const Job*> inFlight_;  // keys being recognised, by whom
    std::atomic<int> recognitions_{0};
};

} // namespace corvidane
