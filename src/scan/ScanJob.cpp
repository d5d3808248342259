#include "scan/ScanJob.h"

#include "platform/Error.h"
#include "platform/JpegCodec.h"
#include "platform/SafeFile.h"
#include "scan/Dib.h"
#include "project/Workspace.h"

#include <turbojpeg.h>

#include <algorithm>
#include <memory>
#include <optional>

namespace corvidane {

namespace {

constexpr double kLetterWidthInches = 8.5;

void say(const ScanJobHooks& hooks, const QString& text) {
    if (hooks.status)
        hooks.status(text);
    if (hooks.letEventsRun)
        hooks.letEventsRun();
}

// Frees the batch's images from `next` on, unless the job got through them.
struct UnprocessedImages {
    int next = 0;
    int count = 0;
    ~UnprocessedImages() {
        for (; next < count; ++next)
            TWAIN_FreeDib(TWAIN_BatchImage(next));
    }
};

// A 24-bit colour DIB holds its rows as the encoder can take them (blue,
// green, red; bottom-up), so it is encoded in place, with encodeJpeg's
// settings, instead of being copied into a picture first: the same JPEG
// bytes in a fraction of the time. Other DIBs give nothing here.
std::optional<QByteArray> encodeColourDibInPlace(TW_HANDLE dib, int quality, int& width) {
    const unsigned char* block = twain::memory::lockBlock(dib);
    dib::Layout l;
    if (dib::readLayout(block, static_cast<std::int64_t>(twain::memory::blockSize(dib)), l) ||
        l.header.biBitCount != 24 || l.width > INT32_MAX / 4 || l.stride > INT32_MAX)
        return std::nullopt;
    struct TjDestroy {
        void operator()(void* h) const { tjDestroy(h); }
    };
    std::unique_ptr<void, TjDestroy> tj(tjInitCompress());
    if (!tj)
        throw Error("Unable to start the JPEG encoder");
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const int flags = TJFLAG_ACCURATEDCT | (l.bottomUp ? TJFLAG_BOTTOMUP : 0);
    const int rc = tjCompress2(tj.get(), block + l.pixelsAt, static_cast<int>(l.width),
                               static_cast<int>(l.stride), static_cast<int>(l.height), TJPF_BGR,
                               &out, &size, TJSAMP_420, std::clamp(quality, 1, 100), flags);
    std::unique_ptr<unsigned char, void (*)(unsigned char*)> owned(out, tjFree);
    if (rc != 0)
        throw Error("Unable to encode the picture as JPEG: " +
                    QString::fromLocal8Bit(tjGetErrorStr2(tj.get())));
    width = static_cast<int>(l.width);
    return QByteArray(reinterpret_cast<const char*>(out), static_cast<qsizetype>(size));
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

bool acquireScanBatch(const ScanJobOptions& options) {
    if (options.showSelectSource)
        TWAIN_SelectImageSource(); // whatever the user does, the default source scans
    TWAIN_SetSourceUiHidden(!options.showSourceUi);
    const TW_HANDLE last = TWAIN_AcquireBatch();
    return last != nullptr || TWAIN_BatchCount() > 0;
}

QByteArray encodeScannedPage(TW_HANDLE dib, bool convertToGray, int quality, double& estimatedDpi,
                             const ScanJobHooks& hooks) {
    if (!convertToGray) {
        int width = 0;
        std::optional<QByteArray> jpeg;
        try {
            jpeg = encodeColourDibInPlace(dib, quality, width);
        } catch (...) {
            TWAIN_FreeDib(dib);
            throw;
        }
        if (jpeg) {
            TWAIN_FreeDib(dib);
            estimatedDpi = estimatedDpiOf(width);
            return *jpeg;
        }
    }
    QImage picture;
    try {
        TWAIN_DibToPicture(dib, picture);
    } catch (...) {
        TWAIN_FreeDib(dib);
        throw;
    }
    TWAIN_FreeDib(dib);
    estimatedDpi = estimatedDpiOf(picture.width());
    // The page bitmap has 24 bits per pixel when it is to be turned grey.
    QImage page =
        convertToGray ? picture.convertToFormat(QImage::Format_RGB888) : std::move(picture);
    if (convertToGray) {
        say(hooks, "Processing Image");
        ConvertToGrayscale(page);
    }
    return encodeJpeg(page, quality);
}

double writeScannedPages(const ScanJobOptions& options, const ScanJobHooks& hooks) {
    UnprocessedImages pending{0, TWAIN_BatchCount()};
    double estimatedDpi = 0;
    for (int i = 0; i < pending.count; ++i) {
        say(hooks, kProcessingImages);
        const TW_HANDLE dib = TWAIN_BatchImage(i);
        pending.next = i + 1; // this one is freed by encodeScannedPage, whatever happens
        const QByteArray jpeg =
            encodeScannedPage(dib, options.convertToGray, options.quality, estimatedDpi, hooks);
        const int number = options.existingPages + i + 1;
        const QString path = pageFile(number);
        writeFileAtomically(path, jpeg);
        if (hooks.pageWritten)
            hooks.pageWritten(number, path);
    }
    return estimatedDpi;
}

} // namespace corvidane
