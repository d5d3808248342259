#include "scan/BlankPage.h"

#include "platform/JpegCodec.h"

#include <algorithm>
#include <array>
#include <vector>

namespace corvidane {
namespace {

constexpr int kCellSide = 8; // pixels a cell covers on each side
constexpr int kMarginPercent = 5;

// The page at 1/8 of its size, one grey byte per cell, row after row.
struct Cells {
    int width = 0, height = 0;
    std::vector<unsigned char> grey;
};

Cells decodeCells(const QByteArray& jpeg) {
    // Only the brightness is decoded, at the decoder's 1/8 scale.
    const QImage grey = decodeJpegGrey(jpeg, "The page", kCellSide);
    Cells c;
    c.width = grey.width();
    c.height = grey.height();
    c.grey.resize(static_cast<size_t>(c.width) * static_cast<size_t>(c.height));
    for (int y = 0; y < c.height; ++y)
        std::copy_n(grey.constScanLine(y), c.width,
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
