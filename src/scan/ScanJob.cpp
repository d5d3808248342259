#include "scan/ScanJob.h"

#include "platform/Error.h"
#include "platform/JpegCodec.h"
#include "platform/JpegImage.h"
#include "platform/SafeFile.h"
#include "project/Workspace.h"
#include "scan/BlankPage.h"
#include "scan/Dib.h"
#include "scan/SourceManagerBridge.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QThreadPool>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <climits>
#include <deque>
#include <exception>
#include <memory>
#include <optional>

namespace corvidane {

namespace {

constexpr double kLetterWidthInches = 8.5;

void say(const ScanJobHooks& hooks, const QString& text) {
    if (hooks.status)
        hooks.status(text);
}

// A 24-bit colour DIB holds its rows as the encoder can take them (blue,
// green, red; bottom-up), so it is encoded in place instead of being copied
// into a picture first: the same JPEG bytes in a fraction of the time and
// memory. Other DIBs give nothing here.
std::optional<QByteArray> encodeColourDibInPlace(TW_HANDLE dib, int quality, int& width) {
    const unsigned char* block = twain::memory::lockBlock(dib);
    dib::Layout l;
    if (dib::readLayout(block, static_cast<std::int64_t>(twain::memory::blockSize(dib)), l) ||
        l.header.biBitCount != 24)
        return std::nullopt;
    QByteArray jpeg = encodeJpegRows(block + l.pixelsAt, l.width, l.stride, l.height,
                                     PixelRows::Bgr, l.bottomUp, quality);
    width = static_cast<int>(l.width);
    return jpeg;
}

// The scan resolution the DIB's header records (pixels per metre), as the
// page file's JFIF density in dots per inch; not known() when it records none.
JpegDensity scanDensityOf(TW_HANDLE dib) {
    const unsigned char* block = twain::memory::lockBlock(dib);
    dib::Layout l;
    if (dib::readLayout(block, static_cast<std::int64_t>(twain::memory::blockSize(dib)), l))
        return {};
    return densityInInches(l.header.biXPelsPerMeter * dib::kMetresPerInch,
                           l.header.biYPelsPerMeter * dib::kMetresPerInch);
}

// A page that cannot be judged is kept.
bool blankToSkip(const QByteArray& jpeg) {
    try {
        return isBlankPage(jpeg);
    } catch (const Error&) {
        return false;
    }
}

// A page file that is not there yet. A scan adds pages; whatever already has
// the name (a page, a picture, a folder) stays as it is.
void writeNewPage(const QString& path, const QByteArray& jpeg) {
    const QFileInfo there(path);
    if (there.exists() || there.isSymLink())
        throw Error("Cannot create file " + path +
                    ". Something of that name is there already and is not replaced.");
    writeFileAtomically(path, jpeg);
}

// Takes the images of the acquire as they arrive and writes each as the next
// page file on a worker thread, one at a time and in order. The next transfer
// waits until the image before it has been encoded and its pixels freed (its
// file is written meanwhile), so a batch of any length holds the pixels of
// one page at a time, and the source can give the next page the memory of
// the one before.
class PageWriter final : public QObject, public TWAIN_ImageReceiver {
public:
    PageWriter(const ScanJobOptions& options, const ScanJobHooks& hooks)
        : options_(options), hooks_(hooks) {
        worker_.setMaxThreadCount(1);
    }
    ~PageWriter() override { worker_.waitForDone(); }

    void imageTransferred(TW_HANDLE dib) override {
        ScannedImage image(dib);
        transferring_ = false;
        try {
            waiting_.push_back(std::move(image));
        } catch (...) {
            fail(std::current_exception());
            return;
        }
        startNext();
    }

    Next nextTransfer() override {
        if (failure_)
            return Next::Stop;
        if (!waiting_.empty() || holdingPixels_)
            return Next::Wait;
        ++sheets_;
        transferring_ = true;
        showProgress();
        return Next::Transfer;
    }

    bool busy() const override { return encoding_ || (!waiting_.empty() && !failure_); }

    // After the acquire: writes what it left, without an event loop (it ends
    // early when the application quits).
    void finish() {
        for (;;) {
            worker_.waitForDone();
            QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
            if (encoding_ || !busy())
                break; // encoding_ still set: the outcome was lost with the event loop
            startNext();
        }
        waiting_.clear();
    }

    void rethrowFailure() const {
        if (failure_)
            std::rethrow_exception(failure_);
    }
    int written() const { return written_; }
    int skipped() const { return skipped_; }
    double estimatedDpi() const { return estimatedDpi_; }

private:
    struct Outcome {
        int number = 0;
        QString path;
        double estimatedDpi = 0;
        bool skipped = false; // blank, and dropped
        std::exception_ptr error;
    };

    void showProgress() const {
        if (hooks_.progress)
            hooks_.progress(scanProgressText(sheets_, written_, transferring_));
    }

    void fail(std::exception_ptr error) {
        if (!failure_)
            failure_ = std::move(error);
        waiting_.clear(); // the images not yet written are freed
    }

    void startNext() {
        if (encoding_ || waiting_.empty() || failure_)
            return;
        TW_HANDLE dib = waiting_.front().release();
        waiting_.pop_front();
        encoding_ = true;
        holdingPixels_ = true;
        say(hooks_, kProcessingImages);
        worker_.start([this, dib] {
            const Outcome outcome = writePage(dib);
            QMetaObject::invokeMethod(
                this, [this, outcome] { pageDone(outcome); }, Qt::QueuedConnection);
        });
    }

    // On the worker: one page rendered, encoded and written; `dib` is freed.
    Outcome writePage(TW_HANDLE dib) {
        Outcome o;
        try {
            ScanJobHooks statusHere;
            statusHere.status = [this](const QString& text) {
                QMetaObject::invokeMethod(
                    this, [this, text] { say(hooks_, text); }, Qt::QueuedConnection);
            };
            QByteArray jpeg;
            try {
                jpeg = encodeScannedPage(dib, options_.convertToGray, options_.quality,
                                         o.estimatedDpi, statusHere);
            } catch (...) {
                pixelsFreed();
                throw;
            }
            pixelsFreed(); // the DIB is gone: the next page may transfer
            if (options_.skipBlank && blankToSkip(jpeg)) {
                o.skipped = true;
                return o; // no file, and its number goes to the next page
            }
            if (nextNumber_ == 0)
                nextNumber_ = firstNewPageNumber(options_.existingPages);
            o.number = nextNumber_;
            o.path = pageFile(o.number);
            writeNewPage(o.path, jpeg);
            // After the highest number there is, the next page asks the folder
            // again, which refuses it.
            nextNumber_ = o.number < INT_MAX ? o.number + 1 : 0;
        } catch (...) {
            o.error = std::current_exception();
        }
        return o;
    }

    // On the worker, once the image's DIB is freed.
    void pixelsFreed() {
        QMetaObject::invokeMethod(
            this,
            [this] {
                holdingPixels_ = false;
                TWAIN_ContinueTransfers();
            },
            Qt::QueuedConnection);
    }

    // Back on the job's thread, in page order.
    void pageDone(const Outcome& o) {
        encoding_ = false;
        holdingPixels_ = false;
        if (o.error) {
            fail(o.error);
        } else if (o.skipped) {
            ++skipped_;
            estimatedDpi_ = o.estimatedDpi;
        } else {
            ++written_;
            estimatedDpi_ = o.estimatedDpi;
            try {
                if (hooks_.pageWritten)
                    hooks_.pageWritten(o.number, o.path);
                showProgress();
            } catch (...) {
                fail(std::current_exception());
            }
        }
        startNext();
        TWAIN_ContinueTransfers();
    }

    const ScanJobOptions options_;
    const ScanJobHooks hooks_;
    QThreadPool worker_;
    std::deque<ScannedImage> waiting_;
    bool encoding_ = false;
    bool holdingPixels_ = false; // the image being encoded still has its DIB
    int nextNumber_ = 0;         // the worker's, one page at a time; 0: not chosen yet
    int sheets_ = 0;             // transfers started
    bool transferring_ = false;
    int written_ = 0;
    int skipped_ = 0;
    double estimatedDpi_ = 0;
    std::exception_ptr failure_;
};

// Buffers of a page's size get mappings of their own, returned to the system
// as soon as they are freed, for the whole process. Left to itself, glibc
// raises that threshold to the size of the largest mapping freed, after which
// page buffers come from the threads' heaps: memory then stays with the
// process after each page, and a scanner driver thread that is cancelled
// asynchronously while trimming such a heap (SANE's test backend does this at
// the end of each page) leaves the heap locked and the next page hangs.
void keepPageBuffersMapped() {
#ifdef __GLIBC__
    static const bool once = [] { return mallopt(M_MMAP_THRESHOLD, 128 * 1024) == 1; }();
    (void)once;
#endif
}

} // namespace

void RegisterTwainIdentity() {
    TWAIN_SetAppIdentity(1, 2, 0, 0, "1.7", "Corvidane", "", "Corvidane");
}

void ConvertToGrayscale(QImage& page) {
    if (page.format() != QImage::Format_RGB888)
        return;
    for (int y = 0; y < page.height(); ++y) {
        uchar* p = page.scanLine(y);
        for (int x = 0; x < page.width(); ++x, p += 3) {
            const auto gray = static_cast<uchar>((77 * p[0] + 151 * p[1] + 28 * p[2]) >> 8);
            p[0] = p[1] = p[2] = gray;
        }
    }
}

double estimatedDpiOf(int widthInPixels) {
    return widthInPixels / kLetterWidthInches;
}

namespace {
QString pagesText(int count, const char* what) {
    return QString("%1 %2 %3").arg(count).arg(count == 1 ? "page" : "pages", what);
}
} // namespace

QString scanProgressText(int sheet, int written, bool transferring) {
    if (!transferring)
        return pagesText(written, "scanned");
    const QString scanning = QString("Scanning page %1").arg(sheet);
    return written == 0 ? scanning : scanning + " - " + pagesText(written, "scanned");
}

QString scanCancelledText(const ScanJobResult& result) {
    if (!result.userCancelled)
        return {};
    if (!result.acquired)
        return "Scan cancelled";
    if (result.cancelled)
        return "Scan cancelled: " + pagesText(result.pagesWritten, "kept");
    return {};
}

QString skippedBlankText(const ScanJobResult& result) {
    if (result.pagesSkipped == 0)
        return {};
    const int scanned = result.pagesWritten + result.pagesSkipped;
    return QString("Scanned %1 %2, skipped %3 blank")
        .arg(scanned)
        .arg(scanned == 1 ? "page" : "pages")
        .arg(result.pagesSkipped);
}

int firstNewPageNumber(int existingPages) {
    // After the pages the strip shows, every ".jpg" file and every page
    // number a file has taken.
    const QStringList files = listProjectFiles(workFolder());
    return nextFreePageNumber(std::max<int>(existingPages, static_cast<int>(files.size())), files);
}

namespace {

// The page's pixels as JPEG data (the DIB is freed once they are taken).
QByteArray encodeScannedPixels(TW_HANDLE dib, bool convertToGray, int quality, double& estimatedDpi,
                               const ScanJobHooks& hooks) {
    ScannedImage owned(dib);
    if (!convertToGray) {
        int width = 0;
        if (std::optional<QByteArray> jpeg = encodeColourDibInPlace(dib, quality, width)) {
            owned.reset();
            estimatedDpi = estimatedDpiOf(width);
            return std::move(*jpeg);
        }
    }
    QImage picture;
    TWAIN_DibToPicture(dib, picture);
    owned.reset();
    estimatedDpi = estimatedDpiOf(picture.width());
    if (!convertToGray)
        return encodeJpeg(picture, quality);
    // The page bitmap has 24 bits per pixel when it is to be turned grey; the
    // picture goes as soon as the page holds its pixels.
    QImage page = std::move(picture).convertToFormat(QImage::Format_RGB888);
    if (page.isNull())
        throw Error("The scanned image is too large to be shown.");
    say(hooks, kProcessingImage);
    ConvertToGrayscale(page);
    return encodeJpegRows(page.constBits(), page.width(), page.bytesPerLine(), page.height(),
                          PixelRows::Rgb, false, quality);
}

} // namespace

QByteArray encodeScannedPage(TW_HANDLE dib, bool convertToGray, int quality, double& estimatedDpi,
                             const ScanJobHooks& hooks) {
    // Read before the pixels are taken: the DIB is freed with them.
    const JpegDensity density = scanDensityOf(dib);
    return withJpegDensity(encodeScannedPixels(dib, convertToGray, quality, estimatedDpi, hooks),
                           density);
}

ScanJobResult runScanJob(const ScanJobOptions& options, const ScanJobHooks& hooks) {
    keepPageBuffersMapped();
    setPreferredScanSource(options.feed);
    ScanJobResult result;
    // Cancelled, or no scanner to choose from: nothing is scanned. Another
    // failure leaves it to the acquire, which tells its own.
    if (options.showSelectSource && !TWAIN_SelectImageSource()) {
        result.userCancelled = TWAIN_SelectionResult() == twain::TWRC_CANCEL;
        result.noScanner = TWAIN_NoScannerFound();
        if (result.userCancelled || result.noScanner)
            return result;
    }
    TWAIN_SetSourceUiHidden(!options.showSourceUi);
    PageWriter writer(options, hooks);
    result.complete = TWAIN_AcquireEach(writer);
    result.acquired = result.complete || TWAIN_BatchCount() > 0;
    result.userCancelled = TWAIN_SourceClosedByUser();
    result.noScanner = TWAIN_NoScannerFound();
    if (!result.complete) {
        result.cancelled = TWAIN_LastTransferResult() == twain::TWRC_CANCEL;
        result.stopReason = TWAIN_TransferFailure();
    }
    writer.finish();
    writer.rethrowFailure();
    result.pagesWritten = writer.written();
    result.pagesSkipped = writer.skipped();
    result.estimatedDpi = writer.estimatedDpi();
    return result;
}

} // namespace corvidane
