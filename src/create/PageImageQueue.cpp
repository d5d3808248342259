/*
 * Compresses page files into PDF page images on a thread pool and hands them out strictly in page
 * order. Both add and take call startMore under the mutex, which starts pages until maxThreadCount
 * of them lie past the last one taken. Each worker stores its image or error in done_ and wakes
 * take, which sleeps on the condition variable until its page arrives or a stop is requested.
 */
#include "create/PageImageQueue.h"

#include "platform/Error.h"
#include "platform/StopFlag.h"

#include <QThread>

#include <algorithm>

namespace corvidane {

PageImageQueue::PageImageQueue(PdfSize size, const StopFlag* stop) : size_(size), stop_(stop) {
    pool_.setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
}

PageImageQueue::~PageImageQueue() {
    // Queued tasks that have not started are dropped and running ones awaited, since each task
    // captures this.
    pool_.clear();
    pool_.waitForDone();
}

void PageImageQueue::add(JpegFileImage page) {
    page.beforeWrite = nullptr; // the writer tells its own progress
    const std::lock_guard lock(mutex_);
    pages_.push_back(std::move(page));
    startMore();
}

// Keeps one page per worker in work or waiting to be taken.
void PageImageQueue::startMore() {
    const int ahead = pool_.maxThreadCount();
    // With four threads and two pages taken, pages up to index 5 may be started, because started_
    // must stay below taken_ + 4 = 6.
    while (started_ < count() && started_ < taken_ + ahead) {
        const int index = started_++;
        pool_.start([this, index] { make(index); });
    }
}

void PageImageQueue::make(int index) {
    Result result;
    try {
        if (stop_)
            stop_->throwIfRequested();
        const JpegFileImage page = [&] {
            const std::lock_guard lock(mutex_); // pages may be added meanwhile
            // Returns a copy, since a concurrent add can reallocate pages_ while the page is
            // compressed outside the lock.
            return pages_[static_cast<size_t>(index)];
        }();
        result.image = compressPage(page.load(), size_, page.path);
    } catch (...) {
        result.error = std::current_exception();
    }
    const std::lock_guard lock(mutex_);
    done_[index] = std::move(result);
    changed_.notify_all();
}

PdfPageImage PageImageQueue::take(int index) {
    // A stop request ends the wait at once, not when the page is made.
    StopFlag::WakeHandle wake;
    if (stop_)
        wake = stop_->onRequest([this] {
            const std::lock_guard lock(mutex_);
            changed_.notify_all();
        });
    std::unique_lock lock(mutex_);
    // Only the next page in order may be taken, and only after it has been added.
    if (index != taken_ || index >= count())
        throw Error("PDF pages must be made in their order");
    ++taken_;
    startMore();
    changed_.wait(lock, [&] { return done_.count(index) || (stop_ && stop_->requested()); });
    if (stop_)
        stop_->throwIfRequested();
    Result result = std::move(done_[index]);
    done_.erase(index);
    if (result.error)
        std::rethrow_exception(result.error);
    return std::move(*result.image);
}

} // namespace corvidane
