/*
 * Checks rotatePageFile and mirrorPageFile, which rewrite one page JPEG in place. Each test makes
 * a fresh TestHome and writes or adds a page, then runs a transform. It then compares the new
 * bytes with an optimized quality-90 encode of the transformed decoded picture, or checks pixels,
 * density or header fields. Every rewritten page must come out as a baseline three-component JPEG,
 * whatever its input. Unreadable, missing or non-file pages must raise Error and leave the path as
 * it was.
 */
#include "edit/PageTransforms.h"
#include "edit/RotImg.h"
#include "platform/Error.h"
#include "platform/JpegCodec.h"
#include "platform/JpegEncoder.h"
#include "platform/JpegImage.h"
#include "project/Workspace.h"
#include "support/JpegFixtures.h"
#include "support/PictureFixtures.h"
#include "support/TestHome.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

using namespace corvidane;
using namespace corvidane::test;

namespace {

// Baseline three-component JPEG, as every rewritten page must be.
void expectBaselineColour(const QByteArray& data) {
    // Three components: a grey, one-component input must be written back as colour.
    EXPECT_EQ(readJpegHeader(data).components, 3);
    // FF C0 is the baseline start-of-frame marker and FF C2 the progressive one, so a page must
    // carry the first and never the second.
    EXPECT_TRUE(data.contains("\xFF\xC0")) << "no baseline frame";
    EXPECT_FALSE(data.contains("\xFF\xC2")) << "progressive";
}

// Each angle works on what the previous one left, so the expected bytes are built from the page as
// decoded just before that turn. 450 is a quarter turn plus a full turn, and 30 is no quarter turn
// at all. Both still go through RotateBitmap with white as its colour argument, and the file must
// match that result byte for byte.
TEST(PageTransforms, TurnsAreEncodedAtQualityNinetyFromTheDecodedPage) {
    TestHome home;
    const QString page = home.addPages(1, 1, {41, 60})[0];
    for (const int angle : {90, -90, 180, 450, 30}) {
        const QByteArray before = readBytes(page);
        const QImage decoded = decodeJpeg(before);
        rotatePageFile(page, angle);
        const QByteArray after = readBytes(page);
        EXPECT_EQ(after, encodeJpegOptimized(RotateBitmap(decoded, qRgb(255, 255, 255), angle), 90))
            << angle;
        expectBaselineColour(after);
    }
    // Hidden files are listed too: a transform must leave no temporary or backup file beside the
    // page.
    EXPECT_EQ(QDir(home.work()).entryList(QDir::Files | QDir::Hidden), QStringList{"Page1.jpg"});
}

TEST(PageTransforms, TurnedAndMirroredPagesKeepTheirResolution) {
    TestHome home;
    const QString page = pageFile(1);
    const QImage picture = testPicture({41, 60}, 3);
    // Unit 1 is dots per inch, 300 across and 150 down, so a quarter turn must swap them to 150
    // across and 300 down.
    const JpegDensity wide{1, 300, 150};
    struct Row {
        const char* name;
        std::function<void()> change;
        JpegDensity expected;
    };
    const Row rows[] = {
        {"clockwise", [&] { rotatePageFile(page, -90); }, {1, 150, 300}},
        {"counter-clockwise", [&] { rotatePageFile(page, 90); }, {1, 150, 300}},
        {"half turn", [&] { rotatePageFile(page, 180); }, wide},
        {"three quarters the long way", [&] { rotatePageFile(page, 450); }, {1, 150, 300}},
        {"mirrored", [&] { mirrorPageFile(page); }, wide},
    };
    for (const Row& row : rows) {
        // The page is rewritten before every row, so each row starts from the same 300 x 150
        // density and not from the last row's result.
        writeBytes(page, withJpegDensity(encodeJpeg(picture, 86), wide));
        row.change();
        const QByteArray after = readBytes(page);
        EXPECT_EQ(readJpegHeader(after, page, JpegCheck::Whole).density, row.expected) << row.name;
        expectBaselineColour(after);
    }
    // Dots per centimetre stay dots per centimetre.
    writeBytes(page, withJpegDensity(encodeJpeg(picture, 86), {2, 118, 118}));
    rotatePageFile(page, 90);
    // Unit 2, dots per centimetre, survives the turn; the axes would swap, but here they are
    // equal.
    EXPECT_EQ(readJpegHeader(readBytes(page)).density, (JpegDensity{2, 118, 118}));
}

TEST(PageTransforms, ClockwiseThenCounterClockwiseGivesThePageBack) {
    TestHome home;
    const QString page = home.addPages(1, 1, {64, 48})[0];
    const QImage original = loadJpegFile(page);
    rotatePageFile(page, -90);
    const QImage turned = loadJpegFile(page);
    // A 64 x 48 page turned by -90 comes back 48 x 64.
    EXPECT_EQ(turned.size(), QSize(48, 64));
    QTransform clockwise;
    // With Qt's downward y axis a positive rotate turns clockwise on screen, so rotatePageFile's
    // -90 is checked against this.
    clockwise.rotate(90);
    EXPECT_LT(meanDifference(turned, original.transformed(clockwise)), 3.0);
    rotatePageFile(page, 90);
    // The looser bound allows for two lossy re-encodes since the original.
    EXPECT_LT(meanDifference(loadJpegFile(page), original), 4.0);
}

TEST(PageTransforms, MirrorReversesEveryRow) {
    TestHome home;
    const QString page = home.addPages(1, 1, {50, 30})[0];
    const QImage original = loadJpegFile(page);
    mirrorPageFile(page);
    const QByteArray after = readBytes(page);
    // mirrored(true, false) flips left to right only, and the bytes must equal the quality-90
    // optimized encode of that flip.
    EXPECT_EQ(after, encodeJpegOptimized(original.mirrored(true, false), 90));
    expectBaselineColour(after);
    EXPECT_LT(meanDifference(decodeJpeg(after), original.mirrored(true, false)), 3.0);
}

TEST(PageTransforms, AGreyPageComesBackAsAColourJpegWithGreyContent) {
    TestHome home;
    const QString page = QDir(home.work()).filePath("Page1.jpg");
    for (const auto& transform : std::vector<std::function<void()>>{
             [&] { rotatePageFile(page, 90); }, [&] { mirrorPageFile(page); }}) {
        // A flat one-component JPEG of grey 120, rewritten before each transform so both
        // transforms start from grey.
        writeBytes(page, flatJpeg({16, 24}, 1, false, {120, 0, 0, 0}));
        ASSERT_EQ(readJpegHeader(readBytes(page)).components, 1);
        transform();
        const QByteArray after = readBytes(page);
        expectBaselineColour(after);
        const QImage image = decodeJpeg(after);
        for (const QPoint p : {QPoint(0, 0), QPoint(image.width() - 1, image.height() - 1)}) {
            const QRgb c = image.pixel(p);
            // Opposite corners are sampled: the grey must survive within 2 and be spread equally
            // over red, green and blue.
            EXPECT_NEAR(qRed(c), 120, 2);
            EXPECT_EQ(qRed(c), qGreen(c));
            EXPECT_EQ(qGreen(c), qBlue(c));
        }
    }
}

TEST(PageTransforms, UnreadablePagesAreErrorsAndStayAsTheyWere) {
    TestHome home;
    const QString page = QDir(home.work()).filePath("Page1.jpg");
    struct Case {
        const char* name;
        std::function<void()> make;
        const char* message;
    };
    const Case cases[] = {
        {"notAJpeg", [&] { writeBytes(page, "plain text, not a picture"); },
         "is not a JPEG picture"},
        {"empty", [&] { writeBytes(page, ""); }, "is not a JPEG picture"},
        {"missing", [] {}, "Cannot open file"},
        {"folder", [&] { QDir().mkpath(page); }, "It is not a picture file."},
        {"pipe", [&] { ASSERT_EQ(mkfifo(qPrintable(page), 0600), 0); },
         "It is not a picture file."},
    };
    for (const Case& c : cases) {
        // The work folder is wiped and recreated for each case, so a folder or pipe left by one
        // case does not meet the next.
        QDir(home.work()).removeRecursively();
        QDir().mkpath(home.work());
        c.make();
        // A pipe is never opened here: reading it would wait for a writer.
        const bool plain = QFileInfo(page).isFile();
        const QByteArray before = plain ? readBytes(page) : QByteArray();
        for (const auto& transform : std::vector<std::function<void()>>{
                 [&] { rotatePageFile(page, 90); }, [&] { mirrorPageFile(page); }}) {
            try {
                transform();
                // Reached only when the transform returned instead of throwing.
                ADD_FAILURE() << c.name << ": no error";
            } catch (const Error& e) {
                EXPECT_TRUE(e.text().contains(c.message)) << c.name << ": " << e.what();
            }
            // A plain file must be unchanged byte for byte. For the rest only existence is
            // checked: the missing page stays missing, and the folder or pipe is still there.
            if (plain)
                EXPECT_EQ(readBytes(page), before) << c.name;
            else
                EXPECT_EQ(QFileInfo(page).exists(), std::string(c.name) != "missing") << c.name;
        }
    }
}

} // namespace
