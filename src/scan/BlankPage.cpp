#include "scan/BlankPage.h"

#include "platform/Error.h"
#include "platform/JpegCodec.h"

#include <turbojpeg.h>

#include <algorithm>
#include <array>
#include <vector>

namespace corvidane {
namespace {

constexpr tjscalingfactor kEighth{1, 8};
constexpr int kMarginPercent = 5;

// The page at 1/8 of its size, one grey byte per cell, row after row.
struct Cells {
    int width = 0, height = 0;
    std::vector<unsigned char> grey;
};

Cells decodeCells(const QByteArray& jpeg) {
    const TjHandle tj = makeJpegDecompressor();
    const auto* bytes = reinterpret_cast<const unsigned char*>(jpeg.constData());
    const auto size = static_cast<unsigned long>(jpeg.size());
    int width = 0, height = 0, subsamp = 0, colorspace = 0;
    Cells c;
    if (tjDecompressHeader3(tj.get(), bytes, size, &width, &height, &subsamp, &colorspace) == 0 &&
        colorspace != TJCS_CMYK && colorspace != TJCS_YCCK) {
        c.width = TJSCALED(width, kEighth);
        c.height = TJSCALED(height, kEighth);
        c.grey.resize(static_cast<size_t>(c.width) * static_cast<size_t>(c.height));
        // Only the brightness is decoded: the colour planes are read past.
        // A warning (a truncated tail) still leaves cells to judge.
        if (tjDecompress2(tj.get(), bytes, size, c.grey.data(), c.width, c.width, c.height,
                          TJPF_GRAY, 0) == 0 ||
            tjGetErrorCode(tj.get()) == TJERR_WARNING)
            return c;
        throw Error("The page is not a readable JPEG picture: " +
                    QString::fromLocal8Bit(tjGetErrorStr2(tj.get())));
    }
    // What the fast decoder does not take (CMYK pictures) goes through the
    // general decoder, then is averaged down to cells.
    const QImage image = decodeJpeg(jpeg, "The page");
    const QImage reduced =
        image.width() > 0 && image.height() > 0
            ? image
                  .scaled(std::max(1, image.width() / 8), std::max(1, image.height() / 8),
                          Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                  .convertToFormat(QImage::Format_Grayscale8)
            : QImage();
    c.width = reduced.width();
    c.height = reduced.height();
    c.grey.resize(static_cast<size_t>(c.width) * static_cast<size_t>(c.height));
    for (int y = 0; y < c.height; ++y)
        std::copy_n(reduced.constScanLine(y), c.width,
                    c.grey.begin() + static_cast<std::ptrdiff_t>(y) * c.width);
    return c;
}

} // namespace

double BlankPageMeasure::inkPerMillion() const {
    return cells > 0 ? 1e6 * inkCells / cells : 0;
}

BlankPageMeasure measureBlankPage(const QByteArray& jpeg) {
    const Cells c = decodeCells(jpeg);
    const int left = c.width * kMarginPercent / 100, right = c.width - left;
    const int top = c.height * kMarginPercent / 100, bottom = c.height - top;
    BlankPageMeasure m;
    if (right <= left || bottom <= top ||
        static_cast<long long>(right - left) * (bottom - top) < kBlankMinCells)
        return m; // too small to judge: kept

    std::array<int, 256> histogram{};
    for (int y = top; y < bottom; ++y) {
        const unsigned char* row = c.grey.data() + static_cast<std::ptrdiff_t>(y) * c.width;
        for (int x = left; x < right; ++x)
            ++histogram[row[x]];
    }
    m.cells = (right - left) * (bottom - top);
    // The paper is the level half the cells reach: text, marks and shadows
    // cover far less than half of a page that could be blank.
    int seen = 0;
    for (int level = 255; level >= 0; --level) {
        seen += histogram[level];
        if (2 * seen >= m.cells) {
            m.paperLevel = level;
            break;
        }
    }
    m.darkestLevel = 0;
    while (m.darkestLevel < 255 && histogram[m.darkestLevel] == 0)
        ++m.darkestLevel;
    for (int level = 0; level <= m.paperLevel - kBlankInkContrast; ++level)
        m.inkCells += histogram[level];
    m.blank = m.paperLevel >= kBlankMinPaperLevel &&
              static_cast<long long>(m.inkCells) * 1000000 <
                  static_cast<long long>(kBlankMaxInkPerMillion) * m.cells;
    return m;
}

bool isBlankPage(const QByteArray& jpeg) {
    return measureBlankPage(jpeg).blank;
}

} // namespace corvidane
