// Blank-page detection on a set of scanned sheets and on the scanner test
// device's pictures.

#include "scan/BlankPage.h"
#include "BlankPageSamples.h"
#include "platform/Error.h"
#include "platform/JpegCodec.h"
#include "support/JpegFixtures.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <cstdio>

using namespace corvidane;
using namespace corvidane::test;

// Each sample is rendered, measured and compared with a person's verdict. The printed table shows
// the paper level, how far the darkest cell falls below it, and the ink-cell rate, so a failing
// sample can be set against its neighbours.
TEST(BlankPage, EveryPageWithTextIsKeptAndEmptySheetsAreBlank) {
    for (const BlankSample& s : blankSamples()) {
        const BlankPageMeasure m = measureBlankPage(renderBlankSample(s));
        std::printf("%-38s paper %3d, darkest cell -%3d, ink %4d of %6d cells (%6.1f per "
                    "million) -> %s\n",
                    qPrintable(s.name), m.paperLevel, m.paperLevel - m.darkestLevel, m.inkCells,
                    m.cells, m.inkPerMillion(), m.blank ? "blank" : "kept");
        EXPECT_EQ(m.blank, s.blank) << qPrintable(s.name);
    }
}

namespace {

// Paints on white and ends the painter before encoding, so every stroke is in the image. It
// returns the page as JPEG bytes at quality 86.
QByteArray page(int width, int height, const std::function<void(QPainter&)>& draw) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    draw(p);
    p.end();
    return encodeJpeg(image, 86);
}

} // namespace

TEST(BlankPage, DarkOrPatternedPagesAndTinyPicturesAreNeverBlank) {
    const struct {
        const char* name;
        QByteArray jpeg;
    } cases[] = {
        {"solid black", page(400, 500, [](QPainter& p) { p.fillRect(0, 0, 400, 500, Qt::black); })},
        {"dark grey",
         page(400, 500, [](QPainter& p) { p.fillRect(0, 0, 400, 500, QColor(90, 90, 90)); })},
        {"lower half black",
         page(400, 500, [](QPainter& p) { p.fillRect(0, 250, 400, 250, Qt::black); })},
        {"one pixel", page(1, 1, [](QPainter&) {})},
        {"white, too small to judge", page(120, 120, [](QPainter&) {})},
    };
    // A 120 × 120 white page is refused while a 400 × 500 one is judged. The smallest size
    // detection accepts therefore lies between them.
    for (const auto& c : cases)
        EXPECT_FALSE(isBlankPage(c.jpeg)) << c.name;
    // ...while the same white page a little larger is judged, and blank.
    EXPECT_TRUE(isBlankPage(page(400, 500, [](QPainter&) {})));
}

TEST(BlankPage, CmykPicturesAreJudgedAsTheyLookAndGarbageIsRefused) {
    for (const auto& [name, sample] :
         {std::pair{"white", std::array<unsigned char, 4>{255, 255, 255, 255}},
          std::pair{"black", std::array<unsigned char, 4>{0, 0, 0, 0}}}) {
        const QByteArray jpeg = flatJpeg(QSize(800, 1000), 4, true, sample);
        // The expected verdict comes from how decodeJpeg shows the centre pixel. The test thus
        // holds whichever way the four CMYK samples are read as colour.
        const bool looksWhite = qGray(decodeJpeg(jpeg).pixel(400, 500)) > 200;
        EXPECT_EQ(isBlankPage(jpeg), looksWhite) << name;
    }
    // Bytes that are no JPEG, and an empty array, both raise Error instead of giving a verdict.
    EXPECT_THROW(isBlankPage(QByteArray("not a picture")), Error);
    EXPECT_THROW(isBlankPage(QByteArray()), Error);
}
