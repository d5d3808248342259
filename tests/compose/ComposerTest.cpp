/*
 * Exercises the layout composer, first through its free helpers and then through one Composer
 * object at a time. The free helpers are scaledPictureSize, placementBoxOf, layoutPointOf,
 * pictureKindOf and readComposerPicture. In the Composer, openPicture resets the factor and angle,
 * and turn and mirror re-render the source picture from an unturned rotation base. placeAt draws
 * the picture on a copy of the last accepted layout, and acceptMove stores that view as a bitmap
 * in a private temporary folder. clearLast, clearAll, close, pageToAdd and finishAdd then act on
 * that view and that folder. The assertions show the layout page is 850 x 1100 pixels.
 */
#include "compose/Composer.h"
#include "LayoutPictures.h"
#include "edit/RotImg.h"
#include "platform/Error.h"
#include "support/NamedCases.h"
#include "support/PictureFixtures.h"
#include "support/TestHome.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <gtest/gtest.h>

using namespace corvidane;
using namespace corvidane::test;

namespace {

// Four flat quarters: red and lime on top, blue and yellow below.
QImage quarters(QSize size) {
    // Halves use integer division, so an odd side gives its extra pixel to the right or lower
    // quarter: for width 425, halfW is 212, so columns 0..211 are red and 212..424 are lime.
    QImage image(size, QImage::Format_RGB32);
    const int halfW = size.width() / 2, halfH = size.height() / 2;
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y,
                           y < halfH ? (x < halfW ? kRed : kLime) : (x < halfW ? kBlue : kYellow));
    return image;
}

// A blank page is the full layout size with nothing for inkBox to find.
bool isBlankPage(const QImage& image) {
    return image.size() == kLayoutPageSize && inkBox(image).isNull();
}

// --- sizes, boxes and points ---------------------------------------------

struct SizeCase {
    // natural is the picture's own size and scaled is the expected result for factor.
    const char* name;
    QSize natural;
    double factor;
    QSize scaled;
};
using test::PrintTo;

class ScaledSize : public ::testing::TestWithParam<SizeCase> {};

// Checks both the free function and a Composer after changeSize, so the two must round the same
// way.
TEST_P(ScaledSize, IsTheFactorTimesTheNaturalSizeRoundedHalfToEven) {
    const SizeCase& c = GetParam();
    EXPECT_EQ(scaledPictureSize(c.natural, c.factor), c.scaled);
    Composer composer;
    composer.openPicture(flat(c.natural, kRed), PictureKind::Jpeg);
    composer.changeSize(c.factor);
    EXPECT_EQ(composer.scaledSize(), c.scaled);
}

// 425 x 0.5 = 212.5 rounds to 212 and 427 x 0.5 = 213.5 rounds to 214 (the even neighbour). 550 x
// 1.01 = 555.5 goes to 556. A 1 x 1 picture at 0.1 scales to 0 x 0 and is not kept at one pixel.
INSTANTIATE_TEST_SUITE_P(
    Factors, ScaledSize,
    ::testing::Values(SizeCase{"Natural", {425, 550}, 1, {425, 550}},
                      SizeCase{"Double", {425, 550}, 2, {850, 1100}},
                      SizeCase{"Fivefold", {425, 550}, 5, {2125, 2750}},
                      SizeCase{"HalfRoundsDownToEven", {425, 550}, 0.5, {212, 275}},
                      SizeCase{"HalfRoundsUpToEven", {427, 550}, 0.5, {214, 275}},
                      SizeCase{"OnePercentMore", {425, 550}, 1.01, {429, 556}},
                      SizeCase{"Smallest", {425, 550}, 0.1, {42, 55}},
                      SizeCase{"OnePixelAtTheSmallest", {1, 1}, 0.1, {0, 0}}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

struct BoxCase {
    const char* name;
    QSize scaled;
    int angle;
    QSize box;
};

class PlacementBox : public ::testing::TestWithParam<BoxCase> {};

// Quarter turns swap the sides and a half turn keeps them. Every diagonal angle gives the same
// box, and the odd-sided rows test how it rounds.
TEST_P(PlacementBox, FollowsTheAngle) {
    const BoxCase& c = GetParam();
    EXPECT_EQ(placementBoxOf(c.scaled, c.angle), c.box);
}

INSTANTIATE_TEST_SUITE_P(Angles, PlacementBox,
                         ::testing::Values(BoxCase{"Upright", {400, 200}, 0, {400, 200}},
                                           BoxCase{"Diagonal45", {400, 200}, 45, {500, 400}},
                                           BoxCase{"Quarter90", {400, 200}, 90, {200, 400}},
                                           BoxCase{"Diagonal135", {400, 200}, 135, {500, 400}},
                                           BoxCase{"Half180", {400, 200}, 180, {400, 200}},
                                           BoxCase{"Diagonal225", {400, 200}, 225, {500, 400}},
                                           BoxCase{"Quarter270", {400, 200}, 270, {200, 400}},
                                           BoxCase{"Diagonal315", {400, 200}, 315, {500, 400}},
                                           BoxCase{"OddSidesRoundHalfToEven", {5, 3}, 45, {7, 5}},
                                           BoxCase{"OddSidesRoundUpToEven", {7, 3}, 45, {9, 7}}),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// 182 x 4.6 = 837.2 gives 837, 238 x 4.6 = 1094.8 gives 1095, and -3 x 4.6 = -13.8 gives -14.
// Negative points are not clamped to the page.
TEST(LayoutPoint, IsTheViewPointTimesFourPointSixRounded) {
    const struct {
        QPoint view, page;
    } rows[] = {
        {{100, 100}, {460, 460}}, {{182, 238}, {837, 1095}}, {{0, 0}, {0, 0}},
        {{1, 2}, {5, 9}},         {{-3, 0}, {-14, 0}},       {{200, 250}, {920, 1150}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(layoutPointOf(row.view), row.page) << row.view.x() << "," << row.view.y();
}

// --- the picture's kind ---------------------------------------------------

QByteArray encoded(const QImage& image, const char* format) {
    // Encodes in memory with Qt's writer for the named format. A failed save is recorded as a test
    // failure and the bytes come back empty.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format)) << format;
    return bytes;
}

// The kind comes from the bytes alone. PNG and BMP are both Bitmap, and so is empty data. The
// two-byte JPEG start marker on its own is also Bitmap, so more than that marker is needed to
// count as JPEG.
TEST(PictureKind, IsToldByTheContent) {
    const QImage picture = quarters({32, 32});
    EXPECT_EQ(pictureKindOf(encoded(picture, "JPEG")), PictureKind::Jpeg);
    EXPECT_EQ(pictureKindOf(encoded(picture, "PNG")), PictureKind::Bitmap);
    EXPECT_EQ(pictureKindOf(encoded(picture, "BMP")), PictureKind::Bitmap);
    EXPECT_EQ(pictureKindOf(encoded(picture, "ICO")), PictureKind::Icon);
    EXPECT_EQ(pictureKindOf({}), PictureKind::Bitmap);
    EXPECT_EQ(pictureKindOf(QByteArray("\xFF\xD8", 2)), PictureKind::Bitmap);
}

TEST(PictureKind, ReadingAFileKeepsItsPixelsAndTellsItsKind) {
    TestHome home;
    const QImage picture = quarters({40, 36});
    const struct {
        const char* format;
        PictureKind kind;
    } rows[] = {{"png", PictureKind::Bitmap},
                {"jpg", PictureKind::Jpeg},
                {"ico", PictureKind::Icon},
                {"bmp", PictureKind::Bitmap}};
    // Each format is written under a .tif name, so reading must not trust the extension.
    for (const auto& row : rows) {
        // A misleading extension: the content decides.
        const QString path = home.file(QString("picture-%1.tif").arg(row.format));
        writeBytes(path, encoded(picture, row.format));
        const ComposerPicture read = readComposerPicture(path);
        EXPECT_EQ(read.kind, row.kind) << row.format;
        EXPECT_EQ(read.image.size(), picture.size()) << row.format;
        const QImage rgb = read.image.convertToFormat(QImage::Format_RGB32);
        // JPEG is lossy, so only the centre of each quarter is checked, allowing a summed channel
        // difference of 24. The lossless formats must match exactly.
        if (row.kind == PictureKind::Jpeg) // lossy: the middle of each quarter
            for (const QPoint p : {QPoint(10, 9), QPoint(30, 9), QPoint(10, 27), QPoint(30, 27)})
                EXPECT_LE(qAbs(qRed(rgb.pixel(p)) - qRed(picture.pixel(p))) +
                              qAbs(qGreen(rgb.pixel(p)) - qGreen(picture.pixel(p))) +
                              qAbs(qBlue(rgb.pixel(p)) - qBlue(picture.pixel(p))),
                          24);
        else
            EXPECT_EQ(largestDifference(rgb, picture), 0) << row.format;
    }
}

// Every failure throws Error whose text holds both a reason and the path. Without a FIFO, the last
// row repeats the folder case.
TEST(PictureKind, AnUnreadableFileThrowsTheReadersMessage) {
    TestHome home;
    const QString psp = home.file("old.psp");
    writeBytes(psp, paintShopProPicture());
    const QString truncated = home.file("cut.png");
    writeBytes(truncated, encoded(quarters({64, 64}), "PNG").left(60));
    const QString empty = home.file("empty.png");
    writeBytes(empty, {});
    const QString fifo = home.file("pipe.png");
    const bool haveFifo = makeFifo(fifo);
    const struct {
        QString path;
        const char* says;
    } rows[] = {
        {psp, "Paint Shop Pro pictures (PSP) cannot be read"},
        {truncated, "Unable to read picture"},
        {empty, "the file is empty"},
        {home.file("missing.png"), "Cannot open file"},
        {home.path(), "Cannot"},
        {haveFifo ? fifo : home.path(), "Cannot"},
    };
    for (const auto& row : rows) {
        try {
            readComposerPicture(row.path);
            ADD_FAILURE() << "read " << qPrintable(row.path);
        } catch (const Error& e) {
            EXPECT_TRUE(e.text().contains(row.says)) << qPrintable(e.text());
            EXPECT_TRUE(e.text().contains(row.path)) << qPrintable(e.text());
        }
    }
}

// --- opening, sizing, turning, mirroring -----------------------------------

TEST(Composer, StartsEmptyAndStepsBeforeAPictureDoNothing) {
    // Before any picture, turns, mirrors and placements change nothing, and all three views stay
    // null.
    Composer composer;
    EXPECT_FALSE(composer.hasPicture());
    composer.turn(true);
    composer.turn(false);
    composer.mirror(MirrorAxis::LeftRight);
    composer.mirror(MirrorAxis::TopBottom);
    composer.placeAt({10, 10});
    EXPECT_EQ(composer.angle(), 0);
    EXPECT_TRUE(composer.openedView().isNull());
    EXPECT_TRUE(composer.relativeView().isNull());
    EXPECT_TRUE(composer.placementView().isNull());
    EXPECT_FALSE(composer.pageToAdd().has_value());
    // A size step shows a white page.
    composer.changeSize(2);
    EXPECT_TRUE(isBlankPage(composer.relativeView()));
}

// The relative view draws the scaled picture at the page's top-left corner on white.
TEST(Composer, AQuarterSizedPictureOnTheRelativeViewAtFactorsOneTwoAndFive) {
    Composer composer;
    composer.openPicture(quarters({425, 550}), PictureKind::Jpeg);
    EXPECT_EQ(composer.naturalSize(), QSize(425, 550));
    EXPECT_EQ(composer.scaledSize(), QSize(425, 550));
    EXPECT_EQ(composer.sizeFactor(), 1);

    // Natural size: a quarter of the page, the rest white.
    const QImage one = composer.relativeView();
    ASSERT_EQ(one.size(), kLayoutPageSize);
    EXPECT_EQ(at(one, 0, 0), kRed);
    EXPECT_EQ(at(one, 424, 0), kLime);
    EXPECT_EQ(at(one, 0, 549), kBlue);
    EXPECT_EQ(at(one, 424, 549), kYellow);
    EXPECT_EQ(inkBox(one), QRect(0, 0, 425, 550));

    // Twice: it fills the page.
    composer.changeSize(2);
    const QImage two = composer.relativeView();
    EXPECT_EQ(at(two, 0, 0), kRed);
    EXPECT_EQ(at(two, 849, 0), kLime);
    EXPECT_EQ(at(two, 0, 1099), kBlue);
    EXPECT_EQ(at(two, 849, 1099), kYellow);
    // The quarters meet at (212, 275) of the picture.
    EXPECT_EQ(at(two, 423, 549), kRed);
    EXPECT_EQ(at(two, 424, 550), kYellow);

    // Five times: 2125 x 2750, only its top-left (red) part shows.
    composer.changeSize(5);
    EXPECT_EQ(composer.scaledSize(), QSize(2125, 2750));
    const QImage five = composer.relativeView();
    ASSERT_EQ(five.size(), kLayoutPageSize);
    EXPECT_EQ(at(five, 0, 0), kRed);
    EXPECT_EQ(at(five, 849, 1099), kRed);
}

// Out-of-range factors are clamped. 100 pixels at the minimum give 10, the same 0.1 as the
// Smallest size case.
TEST(Composer, TheFactorStaysInItsRange) {
    Composer composer;
    composer.openPicture(flat({100, 100}, kRed), PictureKind::Jpeg);
    composer.changeSize(9);
    EXPECT_EQ(composer.sizeFactor(), kMaxSizeFactor);
    composer.changeSize(0);
    EXPECT_EQ(composer.sizeFactor(), kMinSizeFactor);
    EXPECT_EQ(composer.scaledSize(), QSize(10, 10));
}

// turn(true) takes 45 off the angle modulo 360 (clockwise) and turn(false) adds 45. Eight steps
// either way end at 0.
TEST(Composer, EightStepsEachWayGoRoundOnce) {
    Composer composer;
    composer.openPicture(quarters({40, 20}), PictureKind::Jpeg);
    std::vector<int> angles;
    for (int i = 0; i < 8; ++i) {
        composer.turn(true);
        angles.push_back(composer.angle());
    }
    EXPECT_EQ(angles, (std::vector<int>{315, 270, 225, 180, 135, 90, 45, 0}));
    angles.clear();
    for (int i = 0; i < 8; ++i) {
        composer.turn(false);
        angles.push_back(composer.angle());
    }
    EXPECT_EQ(angles, (std::vector<int>{45, 90, 135, 180, 225, 270, 315, 0}));
}

// The source picture is always the rotation base turned once by the whole angle with white fill,
// so no step turns an already turned picture. The base itself stays the opened picture.
TEST(Composer, TurningStartsFromTheBaseEveryTime) {
    const QImage picture = quarters({40, 20});
    Composer composer;
    composer.openPicture(picture, PictureKind::Jpeg);
    for (int i = 0; i < 3; ++i)
        composer.turn(false); // 135 degrees, turned once from the base
    EXPECT_EQ(composer.angle(), 135);
    EXPECT_EQ(composer.sourcePicture(), RotateBitmap(picture, kWhite, 135));
    EXPECT_EQ(composer.rotationBase(), picture);
    // The right arrow turns clockwise: 315 is -45.
    composer.openPicture(picture, PictureKind::Jpeg);
    composer.turn(true);
    EXPECT_EQ(composer.sourcePicture(), RotateBitmap(picture, kWhite, -45));
}

// Two left steps make 90 degrees, so the 400 x 200 picture fills a 200 x 400 box at the top-left.
TEST(Composer, TheRelativeViewShowsATurnInThePlacementBox) {
    Composer composer;
    composer.openPicture(flat({400, 200}, kRed), PictureKind::Jpeg);
    composer.turn(false);
    composer.turn(false);
    EXPECT_EQ(composer.angle(), 90);
    EXPECT_EQ(inkBox(composer.relativeView()), QRect(0, 0, 200, 400));
}

TEST(Composer, ATurnedPictureKeepsItsBoxThroughSizeStepsAndMirrors) {
    // The relative view shows the turned picture in the box it is placed in,
    // never squeezed into the unturned one.
    Composer composer;
    // 400 x 200 at 0.5 is 200 x 100, and turned 90 degrees it is 100 x 200. Mirroring and placing
    // both keep that box.
    composer.openPicture(flat({400, 200}, kRed), PictureKind::Jpeg);
    composer.turn(false);
    composer.turn(false);
    composer.changeSize(0.5);
    EXPECT_EQ(composer.placementBox(), QSize(100, 200));
    EXPECT_EQ(inkBox(composer.relativeView()), QRect(0, 0, 100, 200));
    composer.mirror(MirrorAxis::TopBottom);
    EXPECT_EQ(inkBox(composer.relativeView()), QRect(0, 0, 100, 200));
    composer.placeAt({0, 0});
    EXPECT_EQ(inkBox(composer.placementView()), QRect(0, 0, 100, 200));
}

// Reopening also takes the new kind and shows the new picture at natural size in the opened view.
TEST(Composer, OpeningAPictureResetsFactorAndAngle) {
    Composer composer;
    composer.openPicture(flat({400, 200}, kRed), PictureKind::Jpeg);
    composer.changeSize(1.5);
    composer.turn(true);
    composer.openPicture(flat({30, 60}, kBlue), PictureKind::Bitmap);
    EXPECT_EQ(composer.angle(), 0);
    EXPECT_EQ(composer.sizeFactor(), 1);
    EXPECT_EQ(composer.scaledSize(), QSize(30, 60));
    EXPECT_EQ(composer.placementBox(), QSize(30, 60));
    EXPECT_EQ(composer.kind(), PictureKind::Bitmap);
    EXPECT_EQ(composer.openedView().size(), QSize(30, 60));
}

// A mirror reflects the rotation base and then turns it again by the current angle. Mirroring
// twice on the same axis restores the base.
TEST(Composer, AMirrorReflectsTheBaseAndKeepsTheAngle) {
    const QImage picture = quarters({40, 20});
    struct Row {
        const char* name;
        MirrorAxis axis;
        bool horizontal;
    };
    for (const Row& row : {Row{"left-right", MirrorAxis::LeftRight, true},
                           Row{"top-bottom", MirrorAxis::TopBottom, false}}) {
        const QImage reflected = picture.mirrored(row.horizontal, !row.horizontal);
        Composer composer;
        composer.openPicture(picture, PictureKind::Jpeg);
        composer.mirror(row.axis);
        EXPECT_EQ(composer.sourcePicture(), reflected) << row.name;
        // Unturned, the relative view shows it in the scaled box.
        EXPECT_EQ(at(composer.relativeView(), 0, 0), at(reflected, 0, 0)) << row.name;
        EXPECT_EQ(inkBox(composer.relativeView()), QRect(0, 0, 40, 20)) << row.name;

        // Turned by 90 degrees: the reflected base turned once, not twice.
        composer.openPicture(picture, PictureKind::Jpeg);
        composer.turn(false);
        composer.turn(false);
        composer.mirror(row.axis);
        EXPECT_EQ(composer.angle(), 90) << row.name;
        EXPECT_EQ(composer.rotationBase(), reflected) << row.name;
        EXPECT_EQ(composer.sourcePicture(), RotateBitmap(reflected, kWhite, 90)) << row.name;
        // A later step turns the reflected base.
        composer.turn(false);
        EXPECT_EQ(composer.sourcePicture(), RotateBitmap(reflected, kWhite, 135)) << row.name;
        // Mirroring twice gives the picture back.
        composer.mirror(row.axis);
        EXPECT_EQ(composer.rotationBase(), picture) << row.name;
    }
}

// --- placing ---------------------------------------------------------------

TEST(Composer, APlacementPutsThePicturesCornerUnderThePointer) {
    const struct {
        QPoint view;
        QRect ink;
    } rows[] = {
        {{100, 100}, QRect(460, 460, 40, 30)},
        {{182, 238}, QRect(837, 1095, 13, 5)}, // clipped at the page's edges
        {{0, 0}, QRect(0, 0, 40, 30)},
        {{-2, -1}, QRect(0, 0, 31, 25)}, // the corner beyond the page
    };
    for (const auto& row : rows) {
        Composer composer;
        composer.openPicture(flat({40, 30}, kRed), PictureKind::Jpeg);
        composer.placeAt(row.view);
        const QImage layout = composer.placementView();
        ASSERT_EQ(layout.size(), kLayoutPageSize);
        EXPECT_EQ(inkBox(layout), row.ink) << row.view.x() << "," << row.view.y();
        EXPECT_EQ(at(layout, row.ink.left(), row.ink.top()), kRed);
    }
}

// Only the 45-degree case allows 2 pixels of slack at each edge of the ink.
TEST(Composer, ATurnedPictureIsPlacedInItsBox) {
    struct Row {
        const char* name;
        int leftSteps;
        QRect ink;
        int slack;
    };
    for (const Row& row : {Row{"90 degrees", 2, QRect(0, 0, 200, 400), 0},
                           Row{"45 degrees", 1, QRect(0, 0, 500, 400), 2}}) {
        Composer composer;
        composer.openPicture(flat({400, 200}, kRed), PictureKind::Jpeg);
        for (int i = 0; i < row.leftSteps; ++i)
            composer.turn(false);
        composer.placeAt({0, 0});
        const QRect ink = inkBox(composer.placementView());
        EXPECT_LE(std::abs(ink.left() - row.ink.left()), row.slack) << row.name;
        EXPECT_LE(std::abs(ink.top() - row.ink.top()), row.slack) << row.name;
        EXPECT_LE(std::abs(ink.right() - row.ink.right()), row.slack) << row.name;
        EXPECT_LE(std::abs(ink.bottom() - row.ink.bottom()), row.slack) << row.name;
    }
}

// Placements replace one another until acceptMove. After it, the accepted one stays, and (50, 50)
// maps to (230, 230) on top of it.
TEST(Composer, OnlyTheLastPlacementSinceTheAcceptIsShown) {
    Composer composer;
    composer.openPicture(flat({40, 30}, kRed), PictureKind::Jpeg);
    composer.placeAt({0, 0});
    composer.placeAt({100, 100});
    EXPECT_EQ(inkBox(composer.placementView()), QRect(460, 460, 40, 30));
    composer.acceptMove();
    composer.placeAt({50, 50});
    EXPECT_EQ(at(composer.placementView(), 460, 460), kRed);
    EXPECT_EQ(at(composer.placementView(), 230, 230), kRed);
    EXPECT_EQ(at(composer.placementView(), 0, 0), kWhite);
}

// A placement over an accepted red square at the page's top-left.
QImage placedOverRed(const QImage& picture, PictureKind kind, int leftTurns = 0) {
    Composer composer;
    composer.openPicture(flat({100, 100}, kRed), PictureKind::Jpeg);
    composer.placeAt({0, 0});
    composer.acceptMove();
    composer.openPicture(picture, kind);
    for (int i = 0; i < leftTurns; ++i)
        composer.turn(false);
    composer.placeAt({0, 0});
    return composer.placementView();
}

TEST(Composer, TransparencyFollowsThePicturesKind) {
    const QImage backed = whiteBacked({100, 100});
    // A bitmap leaves out its bottom-left colour (white): the red shows
    // through around the black square.
    const QImage png = placedOverRed(backed, PictureKind::Bitmap);
    EXPECT_EQ(at(png, 5, 5), kRed);
    EXPECT_EQ(at(png, 50, 50), kBlack);
    EXPECT_EQ(at(png, 99, 99), kRed);
    // A JPEG covers it.
    const QImage jpeg = placedOverRed(backed, PictureKind::Jpeg);
    EXPECT_EQ(at(jpeg, 5, 5), kWhite);
    EXPECT_EQ(at(jpeg, 50, 50), kBlack);

    // An icon keeps its own mask: white stays, the transparent part shows
    // the layout, whatever colour its bottom-left pixel has.
    QImage icon(100, 100, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::transparent);
    QPainter(&icon).fillRect(QRect(0, 0, 50, 100), Qt::white);
    const QImage placedIcon = placedOverRed(icon, PictureKind::Icon);
    EXPECT_EQ(at(placedIcon, 10, 10), kWhite);
    EXPECT_EQ(at(placedIcon, 10, 99), kWhite);
    EXPECT_EQ(at(placedIcon, 80, 10), kRed);

    // A bitmap of one colour leaves all of itself out.
    EXPECT_EQ(placedOverRed(flat({100, 100}, kBlue), PictureKind::Bitmap),
              placedOverRed(flat({1, 1}, kBlue), PictureKind::Bitmap));
    EXPECT_EQ(at(placedOverRed(flat({100, 100}, kBlue), PictureKind::Bitmap), 50, 50), kRed);

    // Any other bottom-left colour is the one left out.
    QImage blueCorner = flat({100, 100}, kLime);
    QPainter(&blueCorner).fillRect(QRect(0, 50, 50, 50), kBlue);
    const QImage keyed = placedOverRed(blueCorner, PictureKind::Bitmap);
    EXPECT_EQ(at(keyed, 10, 90), kRed);
    EXPECT_EQ(at(keyed, 90, 90), kLime);
}

// The turned bitmap's bottom-left pixel is the turn's white fill, so white is the colour left out
// and the corners show red.
TEST(Composer, TurnedCornersShowTheLayoutUnderABitmapButNotUnderAJpeg) {
    const QImage square = flat({100, 100}, kBlack);
    // 45 degrees: the box is 150 x 150; its corners are the turn's white.
    const QImage png = placedOverRed(square, PictureKind::Bitmap, 1);
    EXPECT_EQ(at(png, 2, 2), kRed);
    EXPECT_EQ(at(png, 75, 75), kBlack);
    const QImage jpeg = placedOverRed(square, PictureKind::Jpeg, 1);
    EXPECT_EQ(at(jpeg, 2, 2), kWhite);
    EXPECT_EQ(at(jpeg, 75, 75), kBlack);
}

// --- accepting and clearing ------------------------------------------------

TEST(Composer, AcceptMoveKeepsTheLayoutInAPrivateTemporaryFolder) {
    // The accepted layout is a BMP named kAcceptedLayoutName, alone in a new folder under the
    // system temporary path and outside the test home. Group and others get no read or write
    // permission on that folder. clearAll and close each remove both the file and the folder.
    TestHome home;
    Composer composer;
    EXPECT_TRUE(composer.acceptedLayoutFile().isEmpty());
    composer.openPicture(flat({40, 30}, kRed), PictureKind::Jpeg);
    composer.placeAt({10, 10});
    composer.acceptMove();
    const QString file = composer.acceptedLayoutFile();
    ASSERT_TRUE(QFileInfo::exists(file));
    EXPECT_EQ(QFileInfo(file).fileName(), QString(kAcceptedLayoutName));
    const QString folder = QFileInfo(file).absolutePath();
    EXPECT_FALSE(folder.startsWith(home.path()));
    EXPECT_TRUE(folder.startsWith(QDir::tempPath()));
    EXPECT_EQ(QFileInfo(folder).permissions() &
                  (QFile::ReadOther | QFile::ReadGroup | QFile::WriteOther | QFile::WriteGroup),
              QFile::Permissions());
    // An uncompressed bitmap of the layout.
    const QByteArray bytes = readBytes(file);
    EXPECT_TRUE(bytes.startsWith("BM"));
    EXPECT_EQ(QImage::fromData(bytes, "BMP").convertToFormat(QImage::Format_RGB32),
              composer.placementView());
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 1);

    composer.clearAll();
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_FALSE(composer.hasAcceptedLayout());

    composer.placeAt({0, 0});
    composer.acceptMove();
    const QString second = composer.acceptedLayoutFile();
    ASSERT_TRUE(QFileInfo::exists(second));
    composer.close();
    EXPECT_FALSE(QFileInfo::exists(second));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(second).absolutePath()));
}

// The file-size limit makes the write fail. The earlier image, its stored bytes and a folder
// holding only that one file must all survive, with no half-written file beside it.
TEST(Composer, AnAcceptThatCannotBeWrittenKeepsTheLayoutAcceptedBefore) {
    Composer composer;
    composer.openPicture(flat({40, 30}, kRed), PictureKind::Jpeg);
    composer.placeAt({0, 0});
    composer.acceptMove();
    const QImage before = composer.acceptedLayout();
    const QByteArray stored = readBytes(composer.acceptedLayoutFile());
    composer.placeAt({100, 100});
    {
        const FileSizeLimit full(100'000); // the bitmap needs 2.8 MB
        EXPECT_THROW(composer.acceptMove(), Error);
    }
    EXPECT_EQ(composer.acceptedLayout(), before);
    EXPECT_EQ(readBytes(composer.acceptedLayoutFile()), stored);
    const QString folder = QFileInfo(composer.acceptedLayoutFile()).absolutePath();
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{kAcceptedLayoutName});
    // A placement still starts from it.
    composer.placeAt({100, 100});
    EXPECT_EQ(at(composer.placementView(), 0, 0), kRed);
}

// Qt's temporary path follows TMPDIR on Unix. The variable is restored, or unset again, before the
// later checks so other tests see it unchanged. acceptMove needs no picture, only a folder.
TEST(Composer, WithoutATemporaryFolderAcceptSaysSoAndKeepsNothing) {
    const bool hadTmpdir = qEnvironmentVariableIsSet("TMPDIR");
    const QByteArray previous = qgetenv("TMPDIR");
    qputenv("TMPDIR", "/nonexistent/corvidane-test");
    Composer composer;
    try {
        composer.acceptMove();
        ADD_FAILURE() << "accepted without a folder";
    } catch (const Error& e) {
        EXPECT_TRUE(e.text().startsWith("Cannot create folder in /nonexistent/corvidane-test"))
            << qPrintable(e.text());
    }
    if (hadTmpdir)
        qputenv("TMPDIR", previous);
    else
        qunsetenv("TMPDIR");
    EXPECT_FALSE(composer.hasAcceptedLayout());
    EXPECT_TRUE(composer.acceptedLayoutFile().isEmpty());
}

// The folder is removed when the Composer is destroyed, even if clearAll and close are never
// called.
TEST(Composer, TheFolderGoesWithTheComposer) {
    QString folder;
    {
        Composer composer;
        composer.acceptMove();
        folder = QFileInfo(composer.acceptedLayoutFile()).absolutePath();
        ASSERT_TRUE(QFileInfo::exists(folder));
    }
    EXPECT_FALSE(QFileInfo::exists(folder));
}

// With no placement, acceptMove stores a blank page, and later placements are drawn on it.
TEST(Composer, AcceptMoveWithAnEmptyPlacementViewStoresABlankPage) {
    Composer composer;
    composer.acceptMove();
    EXPECT_TRUE(isBlankPage(composer.acceptedLayout()));
    EXPECT_TRUE(isBlankPage(QImage::fromData(readBytes(composer.acceptedLayoutFile()), "BMP")));
    // Later placements draw on it.
    composer.openPicture(flat({40, 30}, kRed), PictureKind::Jpeg);
    composer.placeAt({100, 100});
    EXPECT_EQ(inkBox(composer.placementView()), QRect(460, 460, 40, 30));
}

// clearLast returns to the accepted layout, or to a null view when nothing was accepted. It never
// drops the accepted layout itself.
TEST(Composer, ClearLastBringsBackTheAcceptedLayoutOnly) {
    Composer composer;
    composer.openPicture(flat({40, 30}, kRed), PictureKind::Jpeg);
    composer.placeAt({10, 10});
    composer.clearLast(); // nothing accepted: the view empties
    EXPECT_TRUE(composer.placementView().isNull());

    composer.placeAt({10, 10});
    composer.acceptMove();
    const QImage accepted = composer.placementView();
    composer.placeAt({100, 100});
    EXPECT_NE(composer.placementView(), accepted);
    composer.clearLast();
    EXPECT_EQ(composer.placementView(), accepted);
    EXPECT_TRUE(composer.hasAcceptedLayout());
}

// The picture is kept after clearAll, so scaledSize shows it at factor 1 and a new placement
// starts on a blank page.
TEST(Composer, ClearAllEmptiesTheViewsAndResetsTheFactor) {
    Composer composer;
    composer.openPicture(flat({40, 30}, kRed), PictureKind::Jpeg);
    composer.changeSize(2);
    composer.placeAt({10, 10});
    composer.acceptMove();
    composer.clearAll();
    EXPECT_TRUE(composer.openedView().isNull());
    EXPECT_TRUE(composer.relativeView().isNull());
    EXPECT_TRUE(composer.placementView().isNull());
    EXPECT_EQ(composer.sizeFactor(), 1);
    EXPECT_EQ(composer.scaledSize(), QSize(40, 30));
    // The picture is still held: the next placement starts on a new page.
    composer.placeAt({0, 0});
    EXPECT_EQ(inkBox(composer.placementView()), QRect(0, 0, 40, 30));
}

// Without a picture there is no page to add. After opening, the page is the relative view. Once
// placed, it is the placement view, each with its own message. finishAdd leaves no page to add and
// resets the factor, but keeps the accepted layout.
TEST(Composer, ThePageToAddIsThePlacementElseTheRelativeView) {
    Composer composer;
    EXPECT_FALSE(composer.pageToAdd());
    composer.openPicture(flat({40, 30}, kRed), PictureKind::Jpeg);
    auto relative = composer.pageToAdd();
    ASSERT_TRUE(relative);
    EXPECT_EQ(relative->message, "Layout Image Added to PDF Project");
    EXPECT_EQ(relative->image, composer.relativeView());
    composer.placeAt({100, 100});
    auto placement = composer.pageToAdd();
    ASSERT_TRUE(placement);
    EXPECT_EQ(placement->message, "Preview Image Added to PDF Project");
    EXPECT_EQ(placement->image, composer.placementView());

    composer.changeSize(2);
    composer.acceptMove();
    composer.finishAdd();
    EXPECT_FALSE(composer.pageToAdd());
    EXPECT_EQ(composer.sizeFactor(), 1);
    EXPECT_TRUE(composer.hasAcceptedLayout());
}

} // namespace
