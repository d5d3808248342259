#include "ocr/TextReader.h"

#include "ocr/Recognizer.h"
#include "platform/SafeFile.h"

#include <QThread>

#include <algorithm>
#include <optional>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace corvidane {

class TextReader::Job {
public:
    enum class Outcome { Running, Found, Failed, Cancelled, ReadElsewhere };

    Job(QString jobFile, QString jobLanguages, bool inBackground)
        : file(std::move(jobFile)), languages(std::move(jobLanguages)), background(inBackground) {}

    const QString file;
    const QString languages;
    const bool background;
    std::atomic<bool> cancelled{false};
    // Guarded by the reader's mutex.
    Outcome outcome = Outcome::Running;
    std::optional<RecognizedPage> page;
    QString failure;
    QString key; // the page's key once its bytes are read
};

namespace {

// Lowers the calling thread's scheduling priority once (threads are the
// pool's and live on between jobs); the window's thread keeps its own.
void lowerThisThreadsPriority() {
    thread_local bool lowered = false;
    if (lowered)
        return;
    lowered = true;
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 10);
}

} // namespace

TextReader::TextReader(TextCache& cache, Priority priority)
    : recognize(&recognizePage), cache_(cache), priority_(priority) {
    pool_.setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
}

TextReader::~TextReader() {
    cancelAll();
}

void TextReader::cancel(const Ticket& ticket) {
    if (ticket)
        ticket->cancelled = true;
}

bool TextReader::done(const Ticket& ticket) {
    std::lock_guard lock(mutex_);
    return ticket && ticket->outcome == Job::Outcome::Found;
}

bool TextReader::idle() {
    std::lock_guard lock(mutex_);
    return std::all_of(jobs_.begin(), jobs_.end(),
                       [](const std::weak_ptr<Job>& job) { return job.expired(); });
}

void TextReader::cancelAll() {
    {
        std::lock_guard lock(mutex_);
        cancelJobs();
    }
    pool_.waitForDone();
}

void TextReader::clearCache() {
    std::lock_guard lock(mutex_);
    cancelJobs();
    // Jobs store their texts under this lock and only when not cancelled:
    // nothing read before the clear comes back after it.
    cache_.clear();
}

TextReader::Ticket TextReader::readInBackground(const QString& file, const QString& languages) {
    return start(file, languages, true);
}

TextReader::Ticket TextReader::start(const QString& file, const QString& languages,
                                     bool background) {
    auto job = std::make_shared<Job>(file, languages, background);
    {
        std::lock_guard lock(mutex_);
        std::erase_if(jobs_, [](const std::weak_ptr<Job>& weak) { return weak.expired(); });
        jobs_.push_back(job);
    }
    pool_.start([this, job] { run(job); });
    return job;
}

void TextReader::cancelJobs() {
    for (const std::weak_ptr<Job>& weak : jobs_)
        if (const Ticket job = weak.lock())
            job->cancelled = true;
    changed_.notify_all();
}

void TextReader::finish(const Ticket& job) {
    // Called with the mutex held.
    std::erase_if(jobs_, [&](const std::weak_ptr<Job>& weak) {
        const Ticket j = weak.lock();
        return !j || j == job;
    });
    changed_.notify_all();
}

void TextReader::run(const Ticket& job) {
    if (priority_ == Priority::Low)
        lowerThisThreadsPriority();
    const auto end = [&](Job::Outcome outcome) {
        std::lock_guard lock(mutex_);
        job->outcome = outcome;
        finish(job);
    };
    if (job->cancelled) {
        end(Job::Outcome::Cancelled);
        return;
    }
    // A page whose digest is known and whose text is kept is not read at
    // all; otherwise the key comes from the bytes read here, so a recognised
    // text is kept under the digest of the very picture it was read from.
    // The cache is asked again under the lock, with the check for a reading
    // of the same picture, so a text stored in between is found.
    std::optional<RecognizedPage> known;
    QString key;
    if (const std::optional<QByteArray> digest = digests_.known(job->file)) {
        key = textCacheKeyOfDigest(*digest, job->languages);
        known = cache_.find(key);
    }
    QByteArray bytes;
    if (!known) {
        try {
            key = textCacheKeyOfDigest(digests_.read(job->file, &bytes), job->languages);
        } catch (const Error& e) {
            job->failure = e.text();
            end(Job::Outcome::Failed);
            return;
        }
    }
    {
        std::lock_guard lock(mutex_);
        job->key = key;
        if (!known)
            known = cache_.find(key);
        if (known) {
            job->page = std::move(known);
            job->outcome = Job::Outcome::Found;
            finish(job);
        } else if (const Job* reading = inFlight_.value(key); reading && !reading->cancelled) {
            // The same picture under another name is being read.
            job->outcome = Job::Outcome::ReadElsewhere;
            finish(job);
        } else {
            // Read here, also when a cancelled reading of the same picture
            // is still winding down: its text will not be kept.
            inFlight_.insert(key, job.get());
        }
        if (job->outcome != Job::Outcome::Running) {
            if (job->background && job->outcome == Job::Outcome::Found)
                emit pageRead(job->file);
            return;
        }
    }
    std::optional<RecognizedPage> page;
    Job::Outcome outcome = Job::Outcome::Found;
    try {
        page = recognize(bytes, job->languages, &job->cancelled, job->file);
    } catch (const RecognitionCancelled&) {
        outcome = Job::Outcome::Cancelled;
    } catch (const std::exception& e) {
        job->failure = QString::fromStdString(e.what());
        outcome = Job::Outcome::Failed;
    }
    {
        std::lock_guard lock(mutex_);
        if (inFlight_.value(key) == job.get())
            inFlight_.remove(key);
        if (outcome == Job::Outcome::Found && job->cancelled)
            outcome = Job::Outcome::Cancelled;
        if (outcome == Job::Outcome::Found) {
            cache_.store(key, *page);
            job->page = std::move(page);
            ++recognitions_;
        }
        job->outcome = outcome;
        finish(job);
    }
    if (job->background && outcome == Job::Outcome::Found)
        emit pageRead(job->file);
}

PageTexts TextReader::texts(const QStringList& files, const QString& languages,
                            const Progress& progress, const StopFlag* stop) {
    requireLanguages(languages);
    // Texts already known are taken here; only the others become work (and
    // are waited for).
    const size_t count = static_cast<size_t>(files.size());
    std::vector<std::optional<RecognizedPage>> known(count);
    std::vector<QString> keys(count); // empty for a page that cannot be read
    std::vector<Ticket> jobs;
    jobs.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const QString& file = files[static_cast<qsizetype>(i)];
        try {
            const std::optional<QByteArray> digest = digests_.known(file);
            keys[i] = textCacheKeyOfDigest(digest ? *digest : digests_.read(file), languages);
            known[i] = cache_.find(keys[i]);
        } catch (const Error&) {
            // said by the page's own reading below
        }
        jobs.push_back(known[i] ? nullptr : start(file, languages, false));
    }
    const auto stopAll = [&] {
        for (const Ticket& job : jobs)
            if (job)
                job->cancelled = true;
    };
    const auto stopped = [stop] { return stop && stop->requested(); };
    // A stop wakes the wait below at once.
    StopFlag::WakeHandle wake;
    if (stop)
        wake = stop->onRequest([this] {
            std::lock_guard lock(mutex_);
            changed_.notify_all();
        });
    // The pages whose text is in hand, however it came (called with the
    // mutex held): another reading of the same picture counts as soon as it
    // is kept, before this call's own job has looked.
    const auto arrived = [&] {
        int done = 0;
        for (size_t i = 0; i < count; ++i)
            done += !jobs[i] || jobs[i]->outcome == Job::Outcome::Found ||
                    (!keys[i].isEmpty() && cache_.holds(keys[i]));
        return done;
    };
    int told = -1; // the count last told
    const auto waitUntil = [&](std::unique_lock<std::mutex>& lock,
                               const std::function<bool()>& ready) {
        while (!ready() && !stopped()) {
            if (const int done = arrived(); progress && done > told) {
                told = done;
                lock.unlock();
                progress(done, static_cast<int>(count));
                lock.lock();
                continue;
            }
            changed_.wait(lock);
        }
    };

    PageTexts texts;
    texts.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        if (known[i]) {
            texts.push_back(std::move(known[i]));
            continue;
        }
        Ticket job = jobs[i];
        std::unique_lock lock(mutex_);
        for (;;) {
            waitUntil(lock, [&] { return job->outcome != Job::Outcome::Running; });
            if (stopped() || job->outcome != Job::Outcome::ReadElsewhere)
                break;
            // Wait for the other reading of the same picture, then take its
            // text, or read it here when it was cancelled.
            const QString key = job->key;
            waitUntil(lock, [&] { return !inFlight_.contains(key) || job->cancelled; });
            if (stopped() || job->cancelled)
                break;
            lock.unlock();
            job = start(files[static_cast<qsizetype>(i)], languages, false);
            jobs[i] = job;
            lock.lock();
        }
        if (stopped()) {
            lock.unlock();
            stopAll();
            throw Stopped();
        }
        const Job::Outcome outcome = job->outcome;
        if (outcome == Job::Outcome::Found) {
            texts.push_back(std::move(job->page));
            continue;
        }
        const QString failure = job->failure;
        lock.unlock();
        stopAll();
        if (outcome == Job::Outcome::Failed)
            throw Error(failure);
        throw Error("The text recognition was stopped; the PDF was not made.");
    }
    if (progress && told >= 0 && told < static_cast<int>(count))
        progress(static_cast<int>(count), static_cast<int>(count));
    return texts;
}

} // namespace corvidane
