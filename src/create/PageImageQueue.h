#pragma once

#include "pdf/PageCompression.h"
#include "pdf/TPDFResources.h"

#include <QThreadPool>

#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace corvidane {

class StopFlag;

// Makes the PDF images of page files for a PDF size on a pool of the
// machine's cores, a few pages ahead of the one taken, and hands them out
// in page order. At most one page per worker is made or held besides the
// one taken, however many pages there are.
class PageImageQueue {
public:
    PageImageQueue(PdfSize size, const StopFlag* stop);
    // Lets the pages in work end and drops them.
    ~PageImageQueue();
    PageImageQueue(const PageImageQueue&) = delete;
    PageImageQueue& operator=(const PageImageQueue&) = delete;

    // Appends a page file as it was laid out; its work may start at once.
    void add(JpegFileImage page);
    int count() const { return static_cast<int>(pages_.size()); }

    // The image of page `index` (from 0), waiting for it; pages are taken in
    // order, each once. The file's bytes are walked whole and must be the
    // picture that was laid out. Throws corvidane::Error naming the file for
    // a page that cannot be read or decoded, Stopped when `stop` is requested.
    PdfPageImage take(int index);

private:
    struct Result {
        std::optional<PdfPageImage> image;
        std::exception_ptr error;
    };

    void startMore(); // with mutex_ held
    void make(int index);

    const PdfSize size_;
    const StopFlag* stop_;
    std::vector<JpegFileImage> pages_;
    int started_ = 0;            // pages handed to the pool
    int taken_ = 0;              // pages taken
    std::map<int, Result> done_; // pages made and not yet taken
    std::mutex mutex_;
    std::condition_variable changed_;
    QThreadPool pool_;
};

} // namespace corvidane
