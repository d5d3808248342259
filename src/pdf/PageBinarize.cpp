#include "pdf/PageBinarize.h"

#include "platform/Error.h"

#include <leptonica/allheaders.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace corvidane {
namespace {

struct PixDeleter {
    void operator()(PIX* pix) const noexcept { pixDestroy(&pix); }
};
using Pix = std::unique_ptr<PIX, PixDeleter>;

[[noreturn]] void fail(const char* step) {
    throw Error(QString("Unable to make the page black and white (%1)").arg(step));
}

Pix checked(PIX* pix, const char* step) {
    if (!pix)
        fail(step);
    return Pix(pix);
}

// The grey levels of a picture: an 8-bit picture whose colour table is the
// ramp of grey levels (as the JPEG decoder makes it) is taken as it is.
QImage greyLevels(const QImage& picture) {
    if (picture.format() == QImage::Format_Grayscale8)
        return picture;
    if (picture.format() == QImage::Format_Indexed8 && picture.colorCount() == 256) {
        const QList<QRgb> table = picture.colorTable();
        bool ramp = true;
        for (int i = 0; i < 256 && ramp; ++i)
            ramp = table[i] == qRgb(i, i, i);
        if (ramp)
            return picture;
    }
    return picture.convertToFormat(QImage::Format_Grayscale8);
}

// An 8-bit PIX of the grey levels. Leptonica keeps the bytes of each 32-bit
// word in big-endian order, so the rows are copied and the words swapped.
Pix greyPix(const QImage& grey) {
    Pix pix = checked(pixCreateNoInit(grey.width(), grey.height(), 8), "memory");
    auto* data = reinterpret_cast<uchar*>(pixGetData(pix.get()));
    const qsizetype pitch = qsizetype(pixGetWpl(pix.get())) * 4;
    for (int y = 0; y < grey.height(); ++y)
        std::memcpy(data + pitch * y, grey.constScanLine(y), static_cast<size_t>(grey.width()));
    pixEndianByteSwap(pix.get());
    return pix;
}

// The threshold's parameters, chosen on rendered 300 dpi pages of print and
// light pencil on tinted paper with grain. The background is levelled to one
// white first (uneven light, tinted paper), so that a low Sauvola factor
// keeps light strokes without taking paper grain. Anything darker than
// kSolidInk there is ink whatever its surroundings, which keeps the inside of
// bold letters and filled areas wider than the window black.
constexpr float kSauvolaFactor = 0.2f;
constexpr int kSolidInk = 90;
constexpr double kWindowInches = 1.0 / 12;
constexpr int kTileSide = 512;
// Levelling needs a few of its tiles and the threshold its window; a smaller
// picture (no real page) is thresholded as it is, at middle grey.
constexpr int kLeastPage = 100;
constexpr int kMiddleGrey = 128;

// The thresholds of each pixel of `levelled`, at half its resolution: they
// vary slowly over the window, so a quarter of the work does.
Pix sauvolaThresholds(PIX* levelled, double dotsPerInch) {
    const Pix half = checked(pixScaleAreaMap2(levelled), "threshold");
    const int width = static_cast<int>(pixGetWidth(half.get()));
    const int height = static_cast<int>(pixGetHeight(half.get()));
    const int window = std::clamp(static_cast<int>(std::lround(dotsPerInch * kWindowInches / 2)), 2,
                                  (std::min(width, height) - 3) / 2);
    PIX* found = nullptr;
    if (pixSauvolaBinarizeTiled(half.get(), window, kSauvolaFactor, std::max(1, width / kTileSide),
                                std::max(1, height / kTileSide), &found, nullptr) != 0)
        fail("threshold");
    return checked(found, "threshold");
}

// One threshold for every pixel.
Pix evenThresholds() {
    Pix even = checked(pixCreate(1, 1, 8), "memory");
    pixSetAllGray(even.get(), kMiddleGrey);
    return even;
}

} // namespace

QImage binarizePage(const QImage& picture, double dotsPerInch) {
    if (picture.isNull())
        throw Error("There is no page to make black and white");
    const QImage grey = greyLevels(picture);
    const Pix source = greyPix(grey);
    const bool small = std::min(grey.width(), grey.height()) < kLeastPage;
    const Pix levelled =
        small ? checked(pixCopy(nullptr, source.get()), "memory")
              : checked(pixBackgroundNormSimple(source.get(), nullptr, nullptr), "background");
    const Pix thresholds =
        small ? evenThresholds() : sauvolaThresholds(levelled.get(), dotsPerInch);

    QImage ink(grey.width(), grey.height(), QImage::Format_Mono);
    if (ink.isNull())
        fail("memory");
    ink.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    ink.fill(0);
    const l_uint32* levels8 = pixGetData(levelled.get());
    const int levelsWpl = pixGetWpl(levelled.get());
    const l_uint32* limits = pixGetData(thresholds.get());
    const int limitsWpl = pixGetWpl(thresholds.get());
    const int lastX = static_cast<int>(pixGetWidth(thresholds.get())) - 1;
    const int lastY = static_cast<int>(pixGetHeight(thresholds.get())) - 1;
    for (int y = 0; y < ink.height(); ++y) {
        const l_uint32* row = levels8 + qsizetype(levelsWpl) * y;
        const l_uint32* limit = limits + qsizetype(limitsWpl) * std::min(y / 2, lastY);
        uchar* out = ink.scanLine(y);
        for (int x = 0; x < ink.width(); ++x) {
            const int level = GET_DATA_BYTE(row, x);
            if (level < kSolidInk || level < int(GET_DATA_BYTE(limit, std::min(x / 2, lastX))))
                out[x >> 3] |= uchar(0x80 >> (x & 7));
        }
    }
    return ink;
}

} // namespace corvidane
