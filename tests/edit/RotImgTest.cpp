/*
 * Tests RotateBitmap in four ways: table angles against Qt's own quarter-turn transform, any angle
 * against a plain per-pixel fixed-point rule, and hand-checked cases for size, permutation, round
 * trip, formats and refused inputs. Sources come from numbered(), whose pixels are all distinct,
 * so a wrong mapping shows up as a wrong colour rather than a blur. samePixels compares colour
 * only, ignoring alpha, while the exact-rule test compares whole images, format included.
 */
#include "edit/RotImg.h"
#include "platform/Error.h"
#include "support/NamedCases.h"

#include <QImage>
#include <QSet>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>

using namespace corvidane;

namespace {

// Its blue channel is 0x56, never the 200 that numbered() writes, so background is never mistaken
// for a source pixel.
constexpr QRgb kBackground = 0xFF123456;

// Every pixel different, so any output pixel names the source pixel it came from.
QImage numbered(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb(x, y, 200));
    return image;
}

QImage turnedByQuarters(const QImage& image, int quarters) {
    // Counter-clockwise as seen on screen, by Qt's own transform.
    QTransform t;
    t.rotate(-90.0 * quarters);
    return image.transformed(t).convertToFormat(QImage::Format_RGB32);
}

bool samePixels(const QImage& a, const QImage& b) {
    if (a.size() != b.size())
        return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if ((a.pixel(x, y) & 0xFFFFFF) != (b.pixel(x, y) & 0xFFFFFF))
                return false;
    return true;
}

struct AngleCase {
    const char* name;
    double angle;
    int quarters; // the same turn in counter-clockwise quarter turns
};
using test::PrintTo;

class RotateBitmapAngles : public ::testing::TestWithParam<AngleCase> {};

TEST_P(RotateBitmapAngles, EqualsTheQuarterTurnItStandsFor) {
    const AngleCase c = GetParam();
    // Odd and even widths and heights both appear, which exercises the centre adjustment in
    // turnedPixelByPixel.
    for (const QSize size : {QSize(4, 3), QSize(4, 4), QSize(5, 3), QSize(5, 4), QSize(35, 39)}) {
        const QImage source = numbered(size.width(), size.height());
        const QImage out = RotateBitmap(source, kBackground, c.angle);
        EXPECT_TRUE(samePixels(out, turnedByQuarters(source, c.quarters)))
            << c.name << " " << size.width() << "x" << size.height();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, RotateBitmapAngles,
    ::testing::Values(AngleCase{"zero", 0, 0}, AngleCase{"full", 360, 0}, AngleCase{"ccw", 90, 1},
                      AngleCase{"cw", -90, 3}, AngleCase{"half", 180, 2},
                      AngleCase{"minusHalf", -180, 2}, AngleCase{"threeQuarters", 270, 3},
                      AngleCase{"minusThreeQuarters", -270, 1}, AngleCase{"halfAndFull", 540, 2},
                      AngleCase{"twoFull", -720, 0}));

// The turn as the plain rule for one pixel at a time: what RotateBitmap's
// faster loops must give exactly.
QImage turnedPixelByPixel(const QImage& source, QRgb background, double angle) {
    // Brings the angle into (-180, 180]: 540 becomes 180, -720 becomes 0 and 1000 becomes -80.
    while (angle > 180)
        angle -= 360;
    while (angle < -180)
        angle += 360;
    const long double theta = -static_cast<long double>(angle) * 3.14159265358979323846264L / 180;
    // Sine and cosine in 16.16 fixed point, truncated toward zero; at 45 degrees C is 46340 and S
    // is -46340.
    const auto S = static_cast<std::int32_t>(std::trunc(std::sin(theta) * 65536));
    const auto C = static_cast<std::int32_t>(std::trunc(std::cos(theta) * 65536));
    const int W = source.width(), H = source.height();
    // The box that holds the turned image; for 100x100 at 45 degrees, (46340*100 + 46340*100) >>
    // 16 gives 141. At 90 degrees C truncates to 0, so the sides simply swap.
    const int newW = static_cast<int>((std::uint32_t(std::abs(C)) * std::uint32_t(W) +
                                       std::uint32_t(std::abs(S)) * std::uint32_t(H)) >>
                                      16);
    const int newH = static_cast<int>((std::uint32_t(std::abs(S)) * std::uint32_t(W) +
                                       std::uint32_t(std::abs(C)) * std::uint32_t(H)) >>
                                      16);
    int cx = newW / 2, cy = newH / 2;
    // Keeps exact turns from shifting by one. At 0 degrees with W=4, cx becomes 1, so u = X-2 and
    // sx = 2 + (X-2) = X; without the decrement sx would be X+1.
    if (newW % 2 == 0 && (angle == 0 || angle == -90))
        --cx;
    if (newH % 2 == 0 && (angle == 0 || angle == 90))
        --cy;
    QImage out(newW, newH, QImage::Format_RGB32);
    out.fill(background);
    for (int Y = 0; Y < newH; ++Y)
        for (int X = 0; X < newW; ++X) {
            // Output coordinates relative to the centre, with v pointing up.
            const std::int32_t u = X - (newW - 1 - cx), v = cy - Y;
            const std::int32_t sx = W / 2 + ((u * C - v * S) >> 16);
            // sb counts rows from the bottom, so it is flipped back to H-1-sb when reading.
            const std::int32_t sb = H / 2 + ((u * S + v * C) >> 16);
            // A single unsigned compare rejects both negative and too-large coordinates; output
            // pixels that fail it keep the background.
            if (std::uint32_t(sx) < std::uint32_t(W) && std::uint32_t(sb) < std::uint32_t(H))
                out.setPixel(X, Y, source.pixel(sx, H - 1 - sb));
        }
    return out;
}

TEST(RotateBitmap, GivesExactlyThePlainPerPixelRuleAtAnyAngle) {
    // Angles just off the axes, on the diagonal, and outside (-180, 180] to exercise
    // normalisation.
    std::vector<double> angles = {0.001, -0.001, 1,       12.5, 44.999, 45,  89.9, 90.1,
                                  -135,  179.99, -179.99, 30,   -60,    200, 1000};
    for (int a = -180; a <= 180; a += 7)
        angles.push_back(a);
    for (const QSize size :
         {QSize(1, 1), QSize(2, 3), QSize(35, 39), QSize(39, 41), QSize(130, 7), QSize(7, 130)}) {
        const QImage source = numbered(size.width(), size.height());
        for (const double angle : angles) {
            const QImage expected = turnedPixelByPixel(source, kBackground, angle);
            const QImage out = RotateBitmap(source, kBackground, angle);
            // A box that truncates to zero width or height makes the expected image null;
            // RotateBitmap must then give a null image as well.
            if (expected.isNull()) {
                EXPECT_TRUE(out.isNull()) << angle;
                continue;
            }
            ASSERT_EQ(out.size(), expected.size()) << angle;
            // QImage equality checks format and every bit of each pixel, so this is stricter than
            // samePixels.
            EXPECT_EQ(out, expected) << size.width() << "x" << size.height() << " at " << angle;
        }
    }
}

TEST(RotateBitmap, ZeroDegreesIsAPixelIdenticalCopy) {
    const QImage source = numbered(7, 5);
    const QImage out = RotateBitmap(source, kBackground, 0);
    ASSERT_EQ(out.size(), source.size());
    // Even an untouched copy comes back as RGB32.
    EXPECT_EQ(out.format(), QImage::Format_RGB32);
    EXPECT_TRUE(samePixels(out, source));
}

TEST(RotateBitmap, QuarterTurnsUseEverySourcePixelOnceAndNoBackground) {
    for (const QSize size : {QSize(4, 3), QSize(4, 4), QSize(5, 3), QSize(5, 4)}) {
        const QImage source = numbered(size.width(), size.height());
        for (const int angle : {90, -90, 180}) {
            const QImage out = RotateBitmap(source, kBackground, angle);
            QSet<QRgb> seen;
            for (int y = 0; y < out.height(); ++y)
                for (int x = 0; x < out.width(); ++x) {
                    EXPECT_NE(out.pixel(x, y), kBackground);
                    seen.insert(out.pixel(x, y));
                }
            // As many distinct colours as source pixels, with no background, means the turn is a
            // permutation of the source.
            EXPECT_EQ(seen.size(), size.width() * size.height())
                << size.width() << "x" << size.height() << " at " << angle;
        }
    }
}

TEST(RotateBitmap, NinetyDegreesPutsTheRightColumnOnTop) {
    const QImage source = numbered(4, 3);
    const QImage out = RotateBitmap(source, kBackground, 90);
    // A counter-clockwise turn makes source column 3, read top to bottom, into output row 0, read
    // left to right.
    ASSERT_EQ(out.size(), QSize(3, 4));
    for (int x = 0; x < 3; ++x)
        EXPECT_EQ(out.pixel(x, 0), source.pixel(3, x)) << x;
}

TEST(RotateBitmap, FortyFiveDegreesGivesTheWorkedSizeAndBackgroundCorners) {
    QImage source(100, 100, QImage::Format_RGB32);
    source.fill(qRgb(10, 200, 30));
    const QImage out = RotateBitmap(source, kBackground, 45);
    // 141 is the fixed-point box worked out in turnedPixelByPixel for 45 degrees.
    ASSERT_EQ(out.size(), QSize(141, 141));
    // Each corner triangle outside the turned square is exactly background,
    // the middle is the source; nothing is blended.
    int background = 0;
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x) {
            const QRgb p = out.pixel(x, y);
            EXPECT_TRUE(p == kBackground || p == qRgb(10, 200, 30)) << x << "," << y;
            background += p == kBackground;
        }
    for (const QPoint corner : {QPoint(0, 0), QPoint(140, 0), QPoint(0, 140), QPoint(140, 140),
                                QPoint(30, 5), QPoint(5, 30), QPoint(135, 110)})
        EXPECT_EQ(out.pixel(corner), kBackground) << corner.x() << "," << corner.y();
    EXPECT_EQ(out.pixel(70, 70), qRgb(10, 200, 30));
    EXPECT_EQ(out.pixel(70, 2), qRgb(10, 200, 30));
    // About half the box lies outside the turned square.
    EXPECT_NEAR(background, 141 * 141 - 100 * 100, 300);
}

TEST(RotateBitmap, TurnAndTurnBackRestoresThePixels) {
    const QImage source = numbered(37, 41);
    // -90 and then 90 should return each pixel to its place.
    const QImage back = RotateBitmap(RotateBitmap(source, kBackground, -90), kBackground, 90);
    EXPECT_TRUE(samePixels(back, source));
}

TEST(RotateBitmap, OtherFormatsAreTurnedAsThirtyTwoBitPixels) {
    QImage grey(6, 4, QImage::Format_Grayscale8);
    grey.fill(77);
    const QImage out = RotateBitmap(grey, kBackground, 90);
    EXPECT_EQ(out.format(), QImage::Format_RGB32);
    EXPECT_EQ(out.size(), QSize(4, 6));
    EXPECT_EQ(out.pixel(0, 0), qRgb(77, 77, 77));

    // With alpha the background is kept as given, so it can stay transparent.
    QImage text(20, 10, QImage::Format_ARGB32_Premultiplied);
    text.fill(qRgba(0, 0, 255, 255));
    const QImage turned = RotateBitmap(text, qRgba(0, 0, 0, 0), 30);
    // A source with alpha gives ARGB32, so a transparent background keeps its alpha of 0.
    EXPECT_EQ(turned.format(), QImage::Format_ARGB32);
    EXPECT_EQ(qAlpha(turned.pixel(0, 0)), 0);
    EXPECT_EQ(turned.pixel(turned.width() / 2, turned.height() / 2), qRgba(0, 0, 255, 255));
}

TEST(RotateBitmap, RefusesABoxOverTheLargestSideAndANullSource) {
    // 50000 x 1 turned by 45 degrees would be 35356 pixels on a side.
    for (const auto& [size, angle] : {std::pair{QSize(50000, 1), 45}, std::pair{QSize(1, 40000), 0},
                                      std::pair{QSize(32768, 2), 90}}) {
        try {
            RotateBitmap(QImage(size, QImage::Format_RGB32), kBackground, angle);
            ADD_FAILURE() << "no error at " << angle;
        } catch (const Error& e) {
            EXPECT_TRUE(e.text().contains("at most 32767 pixels")) << e.what();
        }
    }
    // 32767 is the largest side accepted. A 32768x2 image turned 90 degrees gives a side of 32768,
    // and a 1x40000 image is refused even at 0 degrees.
    EXPECT_NO_THROW(RotateBitmap(QImage(32767, 1, QImage::Format_RGB32), kBackground, 90));
    EXPECT_THROW(RotateBitmap(QImage(), kBackground, 90), Error);
    // A NaN angle is refused rather than turned.
    EXPECT_THROW(RotateBitmap(numbered(2, 2), kBackground, std::nan("")), Error);
}

} // namespace
