/*
 * Tests the stamping of sticky notes and watermarks onto project pages: how a click on the preview
 * maps to page pixels, which size level a page's width selects, the colour and font tables, which
 * typed page names are accepted, how the note and watermark bitmaps look and are drawn onto a
 * page, and how a stamped page is written back and held in a working copy. The helpers at the top
 * compare images pixel by pixel, so each test can state exactly which pixels a stamp may change
 * and how. Tests that read or write page files create a TestHome before calling pageFile,
 * loadProjectPage, writeStampedPage or WorkingCopy.
 */
#include "JpegQuality.h"
#include "annotate/StampPage.h"
#include "annotate/StampStyle.h"
#include "annotate/StickyNote.h"
#include "annotate/WaterMark.h"
#include "edit/RotImg.h"
#include "platform/Error.h"
#include "platform/JpegCodec.h"
#include "platform/JpegEncoder.h"
#include "platform/JpegImage.h"
#include "project/Workspace.h"
#include "support/NamedCases.h"
#include "support/TestHome.h"

#include <QDir>
#include <QFileInfo>
#include <QFontInfo>
#include <QProcess>
#include <gtest/gtest.h>

using namespace corvidane;
using namespace corvidane::test;

namespace {

using test::PrintTo;

// Format_RGB32 makes pixel() report every pixel with alpha 0xFF, which the colour comparisons in
// the helpers below rely on.
QImage flatPage(QSize size, QRgb colour = qRgb(255, 255, 255)) {
    QImage page(size, QImage::Format_RGB32);
    page.fill(colour);
    return page;
}

// The smallest rectangle holding every pixel of `image` that differs from
// `from` (same size); empty when none does.
QRect changedArea(const QImage& image, const QImage& from) {
    // A null QRect united with a pixel's 1 by 1 rectangle becomes that rectangle, so the first
    // difference starts the area and later ones only grow it. Both images must be the same size,
    // because `from` is read at every coordinate of `image`.
    QRect area;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != from.pixel(x, y))
                area |= QRect(x, y, 1, 1);
    return area;
}

// The pixels of `image` that are exactly `colour`.
int countColour(const QImage& image, QRgb colour, QRect within = {}) {
    // A null `within` means the whole image, and any other rectangle is clipped to the image so
    // pixel() is never asked for a point outside it. The colour is ORed with an opaque alpha
    // before comparing, so a colour passed with or without alpha matches the RGB32 pixels.
    const QRect r = within.isNull() ? image.rect() : within.intersected(image.rect());
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += image.pixel(x, y) == (colour | 0xFF000000u);
    return n;
}

// The area covered by pixels not of `background`.
QRect inkArea(const QImage& image, QRgb background) {
    // The reference is a flat page of the background colour, so for black letters on white,
    // inkArea(bitmap, white) is the letters' bounding box.
    return changedArea(image, flatPage(image.size(), background));
}

// Checks `stamped`, `page` with the letters of `bitmap` (`ink` on
// `background`) drawn at `corner`: the page's pixel where the bitmap shows
// its background, the ink where it shows the ink, and between the page and
// the ink on every channel at the letters' edges. Returns the pixels of ink.
int expectOnlyLetters(const QImage& stamped, const QImage& page, const QImage& bitmap,
                      QPoint corner, QRgb background, QRgb ink) {
    // Order-free range test: a blended channel must lie between the page's and the ink's value,
    // whichever of the two is larger.
    const auto between = [](int value, int a, int b) {
        return value >= std::min(a, b) && value <= std::max(a, b);
    };
    int inked = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) {
            // Page point (x, y) falls on bitmap pixel (x, y) minus the corner; page pixels the
            // bitmap does not cover are treated as bitmap background and so must be left as the
            // page had them.
            const QPoint b = QPoint(x, y) - corner;
            const QRgb from = bitmap.rect().contains(b) ? bitmap.pixel(b) : background;
            const QRgb under = page.pixel(x, y);
            const QRgb out = stamped.pixel(x, y);
            bool right;
            // Three cases by the bitmap pixel: exact background keeps the page pixel, exact ink
            // replaces it with the ink, and anything else is an anti-aliased edge that may be any
            // mix of page and ink. ORing in 0xFF000000 lets background and ink be passed with or
            // without alpha.
            if (from == (background | 0xFF000000u)) {
                right = out == under;
            } else if (from == (ink | 0xFF000000u)) {
                right = out == (ink | 0xFF000000u);
                // Only exact ink pixels are counted, so callers can require that some letters were
                // drawn at all.
                ++inked;
            } else {
                right = between(qRed(out), qRed(under), qRed(ink)) &&
                        between(qGreen(out), qGreen(under), qGreen(ink)) &&
                        between(qBlue(out), qBlue(under), qBlue(ink));
            }
            // Returning at the first wrong pixel keeps one bad stamp from reporting thousands of
            // failures; the count so far is still returned.
            if (!right) {
                ADD_FAILURE() << x << "," << y << ": " << std::hex << out << " over " << under
                              << " from " << from;
                return inked;
            }
        }
    return inked;
}

// --- the mapping and the levels -----------------------------------------------

struct ScaleCase {
    const char* name;
    QSize page;
    int x, y;
};

class PreviewScaleTest : public ::testing::TestWithParam<ScaleCase> {};

// The expected values fit width divided by 170 and height by 220, rounded half to even: 255/170 =
// 1.5 gives 2, 425/170 = 2.5 stays 2, 595/170 = 3.5 gives 4, and 85/170 = 0.5 gives 0.
TEST_P(PreviewScaleTest, RoundsHalvesToTheEvenNeighbour) {
    const ScaleCase& c = GetParam();
    const PreviewScale s = previewScale(c.page);
    EXPECT_EQ(s.x, c.x);
    EXPECT_EQ(s.y, c.y);
}

INSTANTIATE_TEST_SUITE_P(Pages, PreviewScaleTest,
                         ::testing::Values(ScaleCase{"letter100dpi", {850, 1100}, 5, 5},
                                           ScaleCase{"letter300dpi", {2550, 3300}, 15, 15},
                                           ScaleCase{"oneAndAHalfGoesUpToTwo", {255, 330}, 2, 2},
                                           ScaleCase{"twoAndAHalfStaysTwo", {425, 550}, 2, 2},
                                           ScaleCase{"threeAndAHalfGoesToFour", {595, 770}, 4, 4},
                                           ScaleCase{"justAboveAHalf", {426, 551}, 3, 3},
                                           ScaleCase{"justBelowAHalf", {424, 549}, 2, 2},
                                           ScaleCase{"halfOfOneGoesToZero", {85, 110}, 0, 0},
                                           ScaleCase{"tiny", {1, 1}, 0, 0}),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

struct LevelCase {
    const char* name;
    int width;
    int note;
    int watermark;
};

class LevelTest : public ::testing::TestWithParam<LevelCase> {};

TEST_P(LevelTest, NoteAndWatermarkLevelsByPageWidth) {
    const LevelCase& c = GetParam();
    const double dpi = estimatedDpi(c.width);
    EXPECT_EQ(noteLevel(dpi), c.note) << dpi;
    EXPECT_EQ(watermarkLevel(dpi), c.watermark) << dpi;
}

INSTANTIATE_TEST_SUITE_P(
    Widths, LevelTest,
    ::testing::Values(LevelCase{"w850", 850, 1, 1}, LevelCase{"w1266", 1266, 1, 1},
                      LevelCase{"w1267", 1267, 1, 2}, LevelCase{"w1270", 1270, 1, 2},
                      LevelCase{"w1274", 1274, 1, 2}, LevelCase{"w1275", 1275, 2, 2},
                      LevelCase{"w2116", 2116, 2, 2}, LevelCase{"w2117", 2117, 2, 3},
                      LevelCase{"w2120", 2120, 2, 3}, LevelCase{"w2124", 2124, 2, 3},
                      LevelCase{"w2125", 2125, 3, 3}, LevelCase{"w2550", 2550, 3, 3},
                      LevelCase{"w4000", 4000, 3, 3}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST(StampMapping, RescanAboveThreeHundredTwentyFourDpiAndPixelsAtNinetySixPerInch) {
    // The width is taken as 8.5 inches: 850 pixels give 100 dpi, and 2754 give exactly 324, the
    // widest page that does not ask for a rescan.
    EXPECT_DOUBLE_EQ(estimatedDpi(850), 100.0);
    EXPECT_FALSE(wantsRescan(estimatedDpi(2754))); // exactly 324
    EXPECT_TRUE(wantsRescan(estimatedDpi(2755)));
    EXPECT_TRUE(wantsRescan(estimatedDpi(4000)));
    // Points converted at 96 pixels per inch and 72 points per inch: 56 points are 74.67 pixels
    // and 10 are 13.33, so the expected values are the products rounded to the nearest pixel, and
    // stampFont must set that same pixel size.
    const std::pair<int, int> sizes[] = {{56, 75}, {10, 13}, {20, 27},
                                         {30, 40}, {24, 32}, {192, 256}};
    for (const auto& [points, pixels] : sizes) {
        EXPECT_EQ(pointsToPixels(points), pixels) << points;
        EXPECT_EQ(stampFont("DejaVu Sans", points, true).pixelSize(), pixels) << points;
    }
    // A preview point is multiplied by the scale on each axis: (20, 30) at 5 by 5 lands on page
    // pixel (100, 150).
    EXPECT_EQ(toPage({20, 30}, {5, 5}), QPoint(100, 150));
}

TEST(StampStyle, DefaultFaceNamesDrawWithTheSystemsSansSerifFace) {
    // The face the system picks for "sans-serif" is the reference; the listed names, including an
    // unknown and an empty one, must all resolve to it, while an installed face is kept and drawn
    // bold.
    const QString sans = QFontInfo(stampFont("sans-serif", 56, true)).family();
    EXPECT_FALSE(sans.isEmpty());
    for (const char* name : {"Microsoft Sans Serif", "MS Sans Serif", "No Such Face 123", ""})
        EXPECT_EQ(QFontInfo(stampFont(name, 56, true)).family(), sans) << name;
    EXPECT_EQ(QFontInfo(stampFont("DejaVu Serif", 56, true)).family(), "DejaVu Serif");
    EXPECT_TRUE(QFontInfo(stampFont("DejaVu Serif", 56, true)).bold());
}

TEST(StampStyle, SixteenNamedColoursInTheWindowsLayout) {
    const QList<NamedColour>& colours = standardColours();
    ASSERT_EQ(colours.size(), 16);
    QStringList names;
    for (const NamedColour& c : colours)
        names << c.name;
    EXPECT_EQ(names,
              (QStringList{"Black", "Maroon", "Green", "Olive", "Navy", "Purple", "Teal", "Gray",
                           "Silver", "Red", "Lime", "Yellow", "Blue", "Fuchsia", "Aqua", "White"}));
    // Colours are held with red in the low byte and blue in the high byte: Red is 255 and Navy
    // 0x800000, and names match in any letter case.
    EXPECT_EQ(*parseColour("Red"), 255);
    EXPECT_EQ(*parseColour("yellow"), 65535);
    EXPECT_EQ(*parseColour("NAVY"), 0x800000);
    // Hex text needs the 0x prefix and may go up to 0xFFFFFF; decimal text, a lone 0x, larger
    // values, bad digits and a sign are all refused.
    EXPECT_EQ(*parseColour("0x123456"), 0x123456);
    EXPECT_EQ(*parseColour("0xff"), 255);
    for (const char* bad : {"", "0x", "Pink", "123", "0x1000000", "0xGG", "-1"})
        EXPECT_FALSE(parseColour(bad).has_value()) << bad;
    // toRgb and fromRgb swap between that stored order and Qt's RGB: Teal, stored as 0x808000, is
    // qRgb(0, 128, 128). colourName gives an empty string for a value not in the table.
    EXPECT_EQ(toRgb(255), qRgb(255, 0, 0));
    EXPECT_EQ(toRgb(0x800000), qRgb(0, 0, 128));
    EXPECT_EQ(fromRgb(qRgb(0, 128, 128)), 0x808000);
    EXPECT_EQ(colourName(0x808000), "Teal");
    EXPECT_EQ(colourName(0x123456), "");
}

// --- page names -----------------------------------------------------------------

struct NameCase {
    const char* name;
    const char* text;
};

class RefusedPageName : public ::testing::TestWithParam<NameCase> {};

TEST_P(RefusedPageName, IsRefusedWithAClearMessageAndTouchesNoFile) {
    // Three pages are added, so the error must name Page1 to Page3 as the valid range.
    TestHome home;
    const QStringList pages = home.addPages(3);
    // Files a careless field would reach: outside the work folder, and names
    // in it that are no project page.
    writeBytes(home.file("x.jpg"), testJpeg({40, 52}, 9));
    writeBytes(QDir(home.work()).filePath("Page01.jpg"), testJpeg({40, 52}, 8));
    writeBytes(QDir(home.work()).filePath("Page0.jpg"), testJpeg({40, 52}, 7));
    // Maps every regular file, hidden ones too, in the home and work folders to its bytes;
    // comparing the map before and after shows that a refused name created, changed or removed no
    // file.
    const auto snapshot = [&] {
        QMap<QString, QByteArray> files;
        for (const QString& folder : {home.path(), home.work()})
            for (const QFileInfo& f : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden))
                files[f.absoluteFilePath()] = readBytes(f.absoluteFilePath());
        return files;
    };
    const auto before = snapshot();
    // The literal HOME in a case is replaced with this run's home folder, so the absolute-path
    // cases point at real files.
    const QString text = QString(GetParam().text).replace("HOME", home.path());
    try {
        loadProjectPage(text, 3);
        ADD_FAILURE() << "accepted " << qPrintable(text);
    } catch (const Error& e) {
        EXPECT_TRUE(e.text().contains("is not a page of this project: its pages are Page1 to "
                                      "Page3."))
            << qPrintable(e.text());
    }
    EXPECT_EQ(snapshot(), before);
}

// The cases cover path tricks (separators, .., absolute paths), numbers outside 1 to 3, spellings
// that must match exactly (case, leading zero, extension, sign, inner space), an overflowing
// number and a digit outside ASCII.
INSTANTIATE_TEST_SUITE_P(
    Names, RefusedPageName,
    ::testing::Values(NameCase{"backslashes", "..\\..\\x"}, NameCase{"dotDots", "../x"},
                      NameCase{"dotDotsToAPage", "../Temp/Page1"},
                      NameCase{"absolutePath", "HOME/x"},
                      NameCase{"absolutePage", "HOME/Temp/Page1"}, NameCase{"pageZero", "Page0"},
                      NameCase{"beyondTheLast", "Page999"}, NameCase{"justBeyond", "Page4"},
                      NameCase{"leadingZero", "Page01"}, NameCase{"lowerCase", "page2"},
                      NameCase{"withExtension", "Page2.jpg"}, NameCase{"noNumber", "Page"},
                      NameCase{"empty", ""}, NameCase{"negative", "Page-1"},
                      NameCase{"inner space", "Page 2"}, NameCase{"plus", "Page+2"},
                      NameCase{"hugeNumber", "Page99999999999999"},
                      NameCase{"arabicIndicDigit", "Page\u0662"}),
    [](const auto& caseInfo) {
        // gtest test names may hold only letters, digits and underscores, so the space in "inner
        // space" becomes an underscore.
        std::string s = caseInfo.param.name;
        std::replace(s.begin(), s.end(), ' ', '_');
        return s;
    });

TEST(PageNames, TheProjectsPagesAreLoadedByName) {
    TestHome home;
    const QStringList pages = home.addPages(3, 1, {90, 120});
    EXPECT_EQ(projectPageNames(3), (QStringList{"Page1", "Page2", "Page3"}));
    EXPECT_TRUE(projectPageNames(0).isEmpty());
    // Surrounding spaces are trimmed before matching, so "  Page3 " loads the same page; the image
    // comes back as RGB32 at the file's size and with its file's digest.
    for (const char* typed : {"Page3", "  Page3 "}) {
        const LoadedPage page = loadProjectPage(typed, 3);
        EXPECT_EQ(page.page.name, "Page3");
        EXPECT_EQ(page.page.number, 3);
        EXPECT_EQ(page.page.path, pageFile(3));
        EXPECT_EQ(page.image.size(), QSize(90, 120));
        EXPECT_EQ(page.image.format(), QImage::Format_RGB32);
        EXPECT_EQ(page.digest, pageDigest(pageFile(3)));
    }
    // Pages with different contents must give different digests.
    EXPECT_NE(loadProjectPage("Page2", 3).digest, loadProjectPage("Page3", 3).digest);
    try {
        // projectPage checks the name against the count alone, and its message differs for a
        // project with no pages and one with a single page.
        projectPage("Page1", 0);
        ADD_FAILURE();
    } catch (const Error& e) {
        EXPECT_EQ(e.text(), "\"Page1\" is not a page of this project: the project has no pages.");
    }
    try {
        projectPage("Page2", 1);
        ADD_FAILURE();
    } catch (const Error& e) {
        EXPECT_EQ(e.text(), "\"Page2\" is not a page of this project: the only page is Page1.");
    }
    // A page of the count whose file is missing or no JPEG: the reader's error.
    QFile::remove(pages[1]);
    EXPECT_THROW(loadProjectPage("Page2", 3), Error);
    writeBytes(pages[2], "not a picture");
    EXPECT_THROW(loadProjectPage("Page3", 3), Error);
    // pageDigest of a file that no longer exists gives an empty digest rather than throwing.
    EXPECT_TRUE(pageDigest(pages[1]).isEmpty());
}

// --- sticky notes ------------------------------------------------------------------

struct NoteLevelCase {
    const char* name;
    QSize page;
    int level;
};

class NoteOnPage : public ::testing::TestWithParam<NoteLevelCase> {};

TEST_P(NoteOnPage, CornerUnderThePointerTimesTheScaleAndSizeByLevel) {
    const NoteLevelCase& c = GetParam();
    // A non-white page shows that the note covers its rectangle completely, with none of the
    // page's colour left inside.
    const QImage page = flatPage(c.page, qRgb(200, 210, 220));
    const int level = noteLevel(estimatedDpi(c.page.width()));
    EXPECT_EQ(level, c.level);
    const PreviewScale scale = previewScale(c.page);
    const QPoint at(20, 30);
    // An empty text still stamps the plain coloured rectangle.
    const QImage stamped = composeNote(page, at, scale, {}, 65535, level);
    // The note's corner is the pointer times the scale and its size 210 by 165 times the level: on
    // the 2550 by 3300 page, scale 15 and level 3, (20, 30) goes to (300, 450) and the note is 630
    // by 495.
    const QRect expected(QPoint(20 * scale.x, 30 * scale.y), QSize(210 * level, 165 * level));
    EXPECT_EQ(changedArea(stamped, page), expected);
    // 65535 is Yellow in the stored byte order, qRgb(255, 255, 0), and every pixel of the
    // rectangle must be exactly that.
    EXPECT_EQ(countColour(stamped, qRgb(255, 255, 0)), expected.width() * expected.height());
}

INSTANTIATE_TEST_SUITE_P(Pages, NoteOnPage,
                         ::testing::Values(NoteLevelCase{"letter100dpi", {850, 1100}, 1},
                                           NoteLevelCase{"w1274", {1274, 1650}, 1},
                                           NoteLevelCase{"w1275", {1275, 1650}, 2},
                                           NoteLevelCase{"w2124", {2124, 2750}, 2},
                                           NoteLevelCase{"w2125", {2125, 2750}, 3},
                                           NoteLevelCase{"letter300dpi", {2550, 3300}, 3}),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST(StickyNote, ALetterPageClickAtTwentyThirtyPutsTheCornerAtOneHundredOneHundredFifty) {
    const QImage page = flatPage({850, 1100});
    const QImage stamped = composeNote(page, {20, 30}, {5, 5}, {"Hello"}, 0x00FF00, 1);
    EXPECT_EQ(changedArea(stamped, page), QRect(100, 150, 210, 165));
    // Beyond the page's edges the note is cut off.
    const QImage corner = composeNote(page, {169, 215}, {5, 5}, {"Hello"}, 0x00FF00, 1);
    EXPECT_EQ(changedArea(corner, page), QRect(QPoint(845, 1075), QPoint(849, 1099)));
}

TEST(StickyNote, LinesFifteenTimesTheLevelApartFromTenAndFiveTimesTheLevel) {
    for (const int level : {1, 2, 3}) {
        QStringList lines;
        for (int i = 0; i < 12; ++i)
            lines << "MMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMM";
        const QImage note = noteBitmap(lines, 0xFFFFFF, level);
        ASSERT_EQ(note.size(), QSize(210 * level, 165 * level));
        for (int i = 0; i < 12; ++i) {
            // Line i's cell starts at (5 + 15i) times the level and is 15 times the level high;
            // the band is clipped to the note, and a band wholly below it counts as having no ink.
            const int top = (5 + 15 * i) * level;
            const QRect band = QRect(0, top, note.width(), 15 * level).intersected(note.rect());
            const QRect ink =
                band.isEmpty() ? QRect() : inkArea(note.copy(band), qRgb(255, 255, 255));
            // Lines at or past kNoteMaxLines must leave their cell blank.
            if (i >= kNoteMaxLines) {
                EXPECT_TRUE(ink.isEmpty()) << "line " << i << " level " << level;
                continue;
            }
            ASSERT_FALSE(ink.isEmpty()) << "line " << i << " level " << level;
            // The ink starts at the text margin of 10 pixels per level, allowing up to 2 more per
            // level before the letter's first inked column.
            EXPECT_GE(ink.left(), 10 * level) << level;
            EXPECT_LE(ink.left(), 10 * level + 2 * level) << level;
            // The long line runs to the note's right edge and is cut there.
            EXPECT_EQ(ink.right(), note.width() - 1) << level;
        }
        // Nothing above the first line's cell.
        EXPECT_TRUE(
            inkArea(note.copy(0, 0, note.width(), 5 * level), qRgb(255, 255, 255)).isEmpty());
    }
}

struct TextColourCase {
    const char* name;
    // The note colour is in the stored byte order, red in the low byte; the text colour is a Qt
    // RGB value.
    WindowsColour note;
    QRgb text;
};

class NoteTextColour : public ::testing::TestWithParam<TextColourCase> {};

TEST_P(NoteTextColour, WhiteOnTheFourDarkestBlackOnTheRest) {
    const TextColourCase& c = GetParam();
    EXPECT_EQ(noteTextColour(c.note), c.text);
    const QImage note = noteBitmap({"MMMMMMMM"}, c.note, 3);
    // The opposite of the expected text colour must not appear at all; the check is skipped when
    // that opposite is the note's own colour, as for the Black and White notes.
    const QRgb other = c.text == qRgb(0, 0, 0) ? qRgb(255, 255, 255) : qRgb(0, 0, 0);
    EXPECT_GT(countColour(note, c.text), 100);
    if (c.note != fromRgb(other)) {
        EXPECT_EQ(countColour(note, other), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Colours, NoteTextColour,
                         ::testing::Values(TextColourCase{"Black", 0x000000, qRgb(255, 255, 255)},
                                           TextColourCase{"Maroon", 0x000080, qRgb(255, 255, 255)},
                                           TextColourCase{"Green", 0x008000, qRgb(255, 255, 255)},
                                           TextColourCase{"Navy", 0x800000, qRgb(255, 255, 255)},
                                           TextColourCase{"Olive", 0x008080, qRgb(0, 0, 0)},
                                           TextColourCase{"Purple", 0x800080, qRgb(0, 0, 0)},
                                           TextColourCase{"Teal", 0x808000, qRgb(0, 0, 0)},
                                           TextColourCase{"Gray", 0x808080, qRgb(0, 0, 0)},
                                           TextColourCase{"Yellow", 0x00FFFF, qRgb(0, 0, 0)},
                                           TextColourCase{"White", 0xFFFFFF, qRgb(0, 0, 0)}),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST(StickyNote, AWhiteNoteLeavesOnlyItsLettersOnThePage) {
    // A picture page rather than a flat one, so any of the note's white reaching it would show.
    const QImage page = testPicture({850, 1100}, 3);
    // For a white note the note's background is the same white given to expectOnlyLetters as
    // background, so only the black letters may reach the page, at (100, 150).
    const QImage stamped = composeNote(page, {20, 30}, {5, 5}, {"Only", "letters"}, 0xFFFFFF, 1);
    const QImage note = noteBitmap({"Only", "letters"}, 0xFFFFFF, 1);
    // The letters' edges blend with the page now, where they used to be
    // copied with the note's white mixed in (a light halo on a dark page).
    EXPECT_GT(
        expectOnlyLetters(stamped, page, note, {100, 150}, qRgb(255, 255, 255), qRgb(0, 0, 0)), 10);
}

// --- watermarks ----------------------------------------------------------------------

WatermarkStyle redText(WatermarkPosition position = WatermarkPosition::Horizontal) {
    // A red 56-point horizontal watermark reading Confidential; the tests change its position,
    // text or colour from this base, and 255 is red in the stored byte order.
    WatermarkStyle style;
    style.text = "Confidential";
    style.colour = 255;
    style.font = "Microsoft Sans Serif";
    style.points = 56;
    style.position = position;
    style.degrees = 35;
    return style;
}

TEST(WaterMark, TextBitmapSizesByLevelAndTheDragVariant) {
    const WatermarkStyle style = redText();
    for (const int level : {1, 2, 3}) {
        const QImage bitmap = watermarkTextBitmap(style, level, Placement::Click);
        // A click-placed text bitmap is 650 by 150 times the level, and its bottom-left pixel is
        // white, the colour drawBitmap then takes as its key.
        EXPECT_EQ(bitmap.size(), QSize(650 * level, 150 * level));
        EXPECT_EQ(bitmap.pixel(0, bitmap.height() - 1), qRgb(255, 255, 255));
        // The font size does not grow with the level: the same ink each time.
        EXPECT_EQ(inkArea(bitmap, qRgb(255, 255, 255)),
                  inkArea(watermarkTextBitmap(style, 1, Placement::Click), qRgb(255, 255, 255)));
        // The drag variant ignores the level and stays 650 by 150; its ink sits 5 pixels right and
        // down from the click variant's.
        EXPECT_EQ(watermarkTextBitmap(style, level, Placement::Drag).size(), QSize(650, 150));
    }
    const QRect click =
        inkArea(watermarkTextBitmap(style, 1, Placement::Click), qRgb(255, 255, 255));
    const QRect drag = inkArea(watermarkTextBitmap(style, 1, Placement::Drag), qRgb(255, 255, 255));
    EXPECT_EQ(drag, click.translated(5, 5));
    // 56 points are 75 pixels: capitals and descenders span most of that.
    EXPECT_GT(click.height(), 50);
    EXPECT_LT(click.height(), 80);
    // The style's colour 255 draws pure red letters, more than 1000 pixels of them at level 1.
    EXPECT_GT(countColour(watermarkTextBitmap(style, 1, Placement::Click), qRgb(255, 0, 0)), 1000);
}

struct PositionCase {
    const char* name;
    WatermarkPosition position;
    double turn;
    QPoint offset;
};

class WatermarkPositionTest : public ::testing::TestWithParam<PositionCase> {};

TEST_P(WatermarkPositionTest, TurnedAndPlacedByTheFixedOffsets) {
    const PositionCase& c = GetParam();
    const WatermarkStyle style = redText(c.position);
    // Each position is tried on a 100 dpi and a 300 dpi letter page with the same offsets, so the
    // offsets are not scaled with the page.
    for (const QSize size : {QSize(850, 1100), QSize(2550, 3300)}) {
        const QImage page = testPicture(size, 5);
        const int level = watermarkLevel(estimatedDpi(size.width()));
        const PreviewScale scale = previewScale(size);
        const QImage text = watermarkTextBitmap(style, level, Placement::Click);
        const QImage bitmap = watermarkBitmap(text, style);
        // The turned bitmap must equal RotateBitmap of the text bitmap by the case's angle with
        // white fill: none for Horizontal, 35 degrees for AngledUp and -35 for AngledDown.
        const QImage expectedBitmap = RotateBitmap(text, qRgb(255, 255, 255), c.turn);
        ASSERT_EQ(bitmap, expectedBitmap);
        const QPoint at(40, 120);
        const QImage stamped = composeWatermark(page, bitmap, at, scale, style);
        // The corner is the scaled click point minus the position's fixed offset: at scale 5, (40,
        // 120) becomes (200, 600), so AngledUp's bitmap starts at (200, 180).
        const QPoint corner = QPoint(40 * scale.x, 120 * scale.y) - c.offset;
        EXPECT_EQ(watermarkCorner(at, scale, c.position), corner);
        // The letters where the bitmap has them; their edges blend with the
        // page (they used to be the bitmap's own pixels, white mixed in).
        EXPECT_GT(
            expectOnlyLetters(stamped, page, bitmap, corner, qRgb(255, 255, 255), qRgb(255, 0, 0)),
            1000);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Positions, WatermarkPositionTest,
    ::testing::Values(PositionCase{"Horizontal", WatermarkPosition::Horizontal, 0, {0, 18}},
                      PositionCase{"AngledUp", WatermarkPosition::AngledUp, 35, {0, 420}},
                      PositionCase{"AngledDown", WatermarkPosition::AngledDown, -35, {22, 22}}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST(WaterMark, PositionTextsAndAnyOtherTextIsHorizontal) {
    EXPECT_EQ(positionFromText("Angled Down"), WatermarkPosition::AngledDown);
    EXPECT_EQ(positionFromText("Angled Up"), WatermarkPosition::AngledUp);
    EXPECT_EQ(positionFromText("Horizontal"), WatermarkPosition::Horizontal);
    EXPECT_EQ(positionFromText("sideways"), WatermarkPosition::Horizontal);
    // Only the exact texts map to their positions; any other text, a different letter case
    // included, gives Horizontal, and positionText gives texts that map back to the same position.
    EXPECT_EQ(positionFromText("angled up"), WatermarkPosition::Horizontal);
    for (const auto p : {WatermarkPosition::Horizontal, WatermarkPosition::AngledUp,
                         WatermarkPosition::AngledDown})
        EXPECT_EQ(positionFromText(positionText(p)), p);
}

TEST(WaterMark, AWhiteWatermarkLeavesThePageUnchanged) {
    const QImage page = testPicture({850, 1100}, 2);
    for (const auto p : {WatermarkPosition::Horizontal, WatermarkPosition::AngledUp,
                         WatermarkPosition::AngledDown}) {
        WatermarkStyle style = redText(p);
        // White is then both the letters' colour and the bottom-left key colour, and the page must
        // come back identical for each position.
        style.colour = 0xFFFFFF;
        const QImage bitmap =
            watermarkBitmap(watermarkTextBitmap(style, 1, Placement::Click), style);
        EXPECT_EQ(composeWatermark(page, bitmap, {30, 150}, {5, 5}, style), page);
    }
}

TEST(WaterMark, AngledUpNearTheTopIsMostlyCutOff) {
    const QImage page = flatPage({850, 1100});
    const WatermarkStyle style = redText(WatermarkPosition::AngledUp);
    const QImage bitmap = watermarkBitmap(watermarkTextBitmap(style, 1, Placement::Click), style);
    const int inBitmap = countColour(bitmap, qRgb(255, 0, 0));
    const QImage stamped = composeWatermark(page, bitmap, {10, 5}, {5, 5}, style);
    const int onPage = countColour(stamped, qRgb(255, 0, 0));
    // The corner is at (50, 25 - 420): only the bottom 121 rows reach the page.
    EXPECT_GT(onPage, 0);
    EXPECT_LT(onPage, inBitmap / 2);
    // Every red pixel on the page must come from bitmap rows 395 to 515, the rows that land on
    // page rows 0 to 120.
    EXPECT_EQ(onPage, countColour(bitmap, qRgb(255, 0, 0), QRect(0, 395, bitmap.width(), 121)));
    // No change may lie below the page row where the bitmap's last row lands.
    EXPECT_LE(changedArea(stamped, page).bottom(), 25 - 420 + bitmap.height() - 1);
}

TEST(WaterMark, TheKeyIsTheBottomLeftPixel) {
    // Text that covers the bottom-left corner makes its own colour the key:
    // the text is left out and the white around it drawn.
    QImage bitmap(20, 10, QImage::Format_RGB32);
    bitmap.fill(Qt::white);
    for (int x = 0; x < 5; ++x)
        bitmap.setPixel(x, 9, qRgb(255, 0, 0));
    QImage page = flatPage({40, 40}, qRgb(0, 0, 255));
    drawBitmap(page, bitmap, {10, 10}, true);
    // Bitmap pixel (0, 9) is red and is the key, so at (10, 19) nothing is drawn and the blue page
    // stays.
    EXPECT_EQ(page.pixel(10, 19), qRgb(0, 0, 255));
    // (15, 19) takes bitmap pixel (5, 9), white and not the key, so it is drawn.
    EXPECT_EQ(page.pixel(15, 19), qRgb(255, 255, 255));
    EXPECT_EQ(page.pixel(10, 10), qRgb(255, 255, 255));
    // Unkeyed it is an opaque rectangle, cut at the page's edges.
    QImage edge = flatPage({40, 40}, qRgb(0, 0, 255));
    // Unkeyed at (-5, 35) the 20 by 10 bitmap spans x -5 to 14 and y 35 to 44, which the 40 by 40
    // page clips to x 0 to 14 and y 35 to 39.
    drawBitmap(edge, bitmap, {-5, 35}, false);
    EXPECT_EQ(changedArea(edge, flatPage({40, 40}, qRgb(0, 0, 255))),
              QRect(QPoint(0, 35), QPoint(14, 39)));
    // These two corners put the bitmap wholly outside the page, to its right and above-left of it;
    // nothing is checked afterwards, so the calls only have to complete.
    drawBitmap(edge, bitmap, {40, 0}, false);
    drawBitmap(edge, bitmap, {-20, -10}, true);
}

// Light letters on a mid-grey page: the note's black letters on white and a
// light watermark's letters. No pixel comes out lighter than both the page and
// the ink (the text bitmap's white never reaches the page), and outside the
// letters the page stays as it was.
TEST(Stamping, LightLettersLeaveNoHaloOnAMidGreyPage) {
    // Mid-grey has a grey value of 128, darker than the white around the letters in each bitmap,
    // so any of that white reaching the page shows as a lighter pixel.
    const QRgb grey = qRgb(128, 128, 128);
    const QImage page = flatPage({850, 1100}, grey);
    struct Row {
        const char* name;
        QImage stamped, bitmap;
        QPoint corner;
        QRgb ink;
    };
    QList<Row> rows{{"white note",
                     composeNote(page, {20, 30}, {5, 5}, {"Hi"}, 0xFFFFFF, 1),
                     noteBitmap({"Hi"}, 0xFFFFFF, 1),
                     {100, 150},
                     qRgb(0, 0, 0)}};
    for (const auto position : {WatermarkPosition::Horizontal, WatermarkPosition::AngledDown}) {
        WatermarkStyle style = redText(position);
        style.text = "Hi";
        // Silver's grey value is 192, so the watermark rows allow up to 192, while the note row,
        // with black ink, allows up to the page's 128.
        style.colour = 0xC0C0C0; // Silver
        const QImage bitmap =
            watermarkBitmap(watermarkTextBitmap(style, 1, Placement::Click), style);
        rows.append({position == WatermarkPosition::Horizontal ? "watermark" : "angled watermark",
                     composeWatermark(page, bitmap, {40, 120}, {5, 5}, style), bitmap,
                     watermarkCorner({40, 120}, {5, 5}, position), toRgb(style.colour)});
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        int lighter = 0;
        for (int y = 0; y < page.height(); ++y)
            for (int x = 0; x < page.width(); ++x)
                lighter += qGray(row.stamped.pixel(x, y)) > std::max(qGray(grey), qGray(row.ink));
        EXPECT_EQ(lighter, 0);
        EXPECT_GT(expectOnlyLetters(row.stamped, page, row.bitmap, row.corner, qRgb(255, 255, 255),
                                    row.ink),
                  0);
    }
}

// --- writing and the working copy ----------------------------------------------------

TEST(StampWrite, AStampedPageKeepsTheResolutionItsFileRecorded) {
    TestHome home;
    const QString path = pageFile(1);
    const QImage page = testPicture({120, 90}, 2);
    // Two different density records; each is written into the page file, and the stamped page must
    // come back carrying exactly that record.
    for (const JpegDensity density : {JpegDensity{1, 300, 150}, JpegDensity{2, 118, 118}}) {
        writeBytes(path, withJpegDensity(encodeJpeg(page, 86), density));
        const QImage stamped = composeNote(page, {2, 2}, {1, 1}, {"x"}, 255, 1);
        writeStampedPage(stamped, path);
        // The expected bytes are the stamped image re-encoded, optimised, at quality 90 with the
        // replaced file's density put back, so writeStampedPage reads the density before
        // overwriting.
        EXPECT_EQ(readBytes(path), withJpegDensity(encodeJpegOptimized(stamped, 90), density));
        EXPECT_EQ(readJpegHeader(readBytes(path)).density, density);
    }
    // A page that records none is written as before.
    writeBytes(path, encodeJpeg(page, 86));
    writeStampedPage(page, path);
    EXPECT_EQ(readBytes(path), encodeJpegOptimized(page, 90));
}

TEST(StampWrite, APageIsWrittenAsAColourJpegAtQualityNinetyWholeOrNotAtAll) {
    TestHome home;
    // A grey page comes back in colour.
    const QString path = pageFile(1);
    {
        // The page starts as a one-component grey JPEG at quality 40, so the checks below show the
        // writer uses three components and quality 90 rather than keeping the file's own.
        QImage grey = testPicture({120, 90}, 1).convertToFormat(QImage::Format_Grayscale8);
        writeBytes(path, encodeJpeg(grey, 40));
    }
    const QImage stamped = composeNote(loadJpegFile(path), {2, 2}, {1, 1}, {"x"}, 255, 1);
    writeStampedPage(stamped, path);
    const JpegImage written = JpegImage::load(path, JpegCheck::Whole);
    EXPECT_EQ(written.components(), 3);
    EXPECT_EQ(written.width(), 120);
    // jpegQuality asks ImageMagick's identify and gives -1 when it cannot run, so this check needs
    // identify installed.
    EXPECT_EQ(jpegQuality(path), 90);
    EXPECT_EQ(readBytes(path), encodeJpegOptimized(stamped, 90));

    // A disk that fills up keeps the former page and leaves no stray file.
    const QByteArray before = readBytes(path);
    {
        // The block ends `full` before the checks below, so they read the file without it.
        FileSizeLimit full(1000);
        EXPECT_THROW(writeStampedPage(testPicture({800, 800}, 4), path), Error);
    }
    EXPECT_EQ(readBytes(path), before);
    // Only Page1.jpg may remain in the work folder, hidden files included, so the failed write
    // left no partial file behind.
    EXPECT_EQ(QDir(home.work()).entryList(QDir::Files | QDir::Hidden), QStringList{"Page1.jpg"});
    // A FIFO where the page should be is refused, not written through.
    const QString fifo = pageFile(2);
    // The FIFO check runs only when makeFifo reports success.
    if (makeFifo(fifo)) {
        EXPECT_THROW(writeStampedPage(stamped, fifo), Error);
        // After the refused write the path must still not be a regular file, so the FIFO was not
        // replaced by one.
        EXPECT_FALSE(QFileInfo(fifo).isFile());
    }
}

TEST(WorkingCopyTest, EachCopyInAPrivateFolderOfItsOwnGoneWhenCleared) {
    TestHome home;
    home.addPages(2, 1, {64, 48});
    // Two copies under different names; both start empty, and loading an empty copy throws.
    WorkingCopy a("sticky"), b("watermark");
    EXPECT_TRUE(a.isEmpty());
    EXPECT_THROW(a.load(), Error);
    a.store(loadProjectPage("Page1", 2));
    b.store(loadProjectPage("Page2", 2));
    // Each stored copy lives in its own folder under the system temp folder, outside the home, and
    // that folder grants no read permission to group or others.
    EXPECT_NE(QFileInfo(a.file()).absolutePath(), QFileInfo(b.file()).absolutePath());
    for (const WorkingCopy* copy : {&a, &b}) {
        const QFileInfo file(copy->file());
        EXPECT_TRUE(file.isFile());
        EXPECT_FALSE(file.absoluteFilePath().startsWith(home.path()));
        EXPECT_TRUE(file.absoluteFilePath().startsWith(QDir::tempPath()));
        EXPECT_EQ(QFile::permissions(file.absolutePath()) &
                      (QFileDevice::ReadOther | QFileDevice::ReadGroup),
                  QFileDevice::Permissions());
    }
    EXPECT_EQ(a.load(), loadJpegFile(pageFile(1)));
    EXPECT_EQ(b.load(), loadJpegFile(pageFile(2)));
    EXPECT_EQ(a.page().name, "Page1");
    const QString folder = QFileInfo(a.file()).absolutePath();
    // Clearing deletes the copy's folder, not only its file.
    a.clear();
    EXPECT_TRUE(a.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(folder));
    // Storing again replaces the copy and its folder.
    const QString before = QFileInfo(b.file()).absolutePath();
    b.store(loadProjectPage("Page1", 2));
    EXPECT_FALSE(QFileInfo::exists(before));
    EXPECT_EQ(b.load(), loadJpegFile(pageFile(1)));
    // A copy made elsewhere is handed over whole; the one it replaces goes.
    WorkingCopy made("watermark");
    made.store(loadProjectPage("Page2", 2));
    const QString replaced = QFileInfo(b.file()).absolutePath();
    const QString file = made.file();
    // Move assignment removes the folder the target held before and takes over the source's file
    // and page unchanged.
    b = std::move(made);
    EXPECT_FALSE(QFileInfo::exists(replaced));
    EXPECT_EQ(b.file(), file);
    EXPECT_EQ(b.page().name, "Page2");
    // WorkingCopy::read takes the file and its recorded size and must decode the same image as the
    // project page.
    EXPECT_EQ(WorkingCopy::read(b.file(), b.size()), loadJpegFile(pageFile(2)));
}

} // namespace
