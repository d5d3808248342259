/*
 * Runs the command-line tool's note and watermark commands on a temporary home with generated
 * pages. The written pages are compared byte for byte with what the library's own compose
 * functions give, encoded optimised at quality 90. The tests also check what must stay as it was:
 * the settings file, the other pages and the file counts. Wrong use exits with 2 and failures with
 * 1, touching no file. A run killed part way leaves each page either as it was or stamped whole.
 */
#include "JpegQuality.h"
#include "annotate/StampPage.h"
#include "annotate/StampStyle.h"
#include "annotate/StickyNote.h"
#include "annotate/WaterMark.h"
#include "platform/JpegCodec.h"
#include "platform/JpegEncoder.h"
#include "platform/JpegImage.h"
#include "project/Workspace.h"
#include "support/PictureFixtures.h"
#include "support/TestHome.h"

#include <QDir>
#include <QFontInfo>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

using namespace corvidane;
using namespace corvidane::test;

namespace {

// Runs the tool with --home pointing at the fixture's folder and returns its exit code. Standard
// output is dropped; standard error goes to err when one is given.
int cli(const TestHome& home, const QStringList& args, QString* err = nullptr) {
    QString out, error;
    const int code =
        runProgram(CORVIDANE_CLI_PATH, QStringList{"--home", home.path()} + args, &out, &error);
    if (err)
        *err = error;
    return code;
}

class AnnotateCli : public ::testing::Test {
protected:
    TestHome home;

    // Takes a snapshot of every file, hidden ones included, in the home and work folders, keyed by
    // full path. Comparing two snapshots shows any file written, added or removed.
    QMap<QString, QByteArray> files() {
        QMap<QString, QByteArray> all;
        for (const QString& folder : {home.path(), home.work()})
            for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
                all[QDir(folder).filePath(name)] = readBytes(QDir(folder).filePath(name));
        return all;
    }
    // Replaces the settings file with a section header and the given keys, using CRLF line ends
    // like the header.
    void writeSettings(const QByteArray& keys) {
        writeBytes(home.file("Corvidane.dat"), "[Corvidane]\r\n" + keys);
    }
    // Builds the expected watermarked page. The level comes from the DPI estimated from the page's
    // width, and the bitmap is composed at the page's preview scale.
    static QImage watermarked(const QImage& page, QPoint at, const WatermarkStyle& style) {
        const int level = watermarkLevel(estimatedDpi(page.width()));
        return composeWatermark(
            page, watermarkBitmap(watermarkTextBitmap(style, level, Placement::Click), style), at,
            previewScale(page.size()), style);
    }
};

TEST_F(AnnotateCli, NoteStampsThePageAsTheDialogDoesAndLeavesTheSettingsAlone) {
    // Only page 2 is stamped here, so pages 1 and 3 and the settings let the snapshot comparison
    // catch stray writes.
    home.addPages(3, 1, {850, 1100});
    writeSettings("StickyColor=255\r\n");
    const QByteArray settings = readBytes(home.file("Corvidane.dat"));
    const QImage page = loadJpegFile(pageFile(2));
    const auto before = files();
    QString err;
    ASSERT_EQ(cli(home, {"note", "--page", "2", "--at", "20,30", "Call Bob", "-", "at noon"}, &err),
              0)
        << qPrintable(err);
    // The colour came from the settings (red); the words are lines.
    const QImage expected =
        composeNote(page, {20, 30}, {5, 5}, {"Call Bob", "-", "at noon"}, 255, 1);
    // The page must equal the optimised encoding of the expected image at quality 90, and must
    // read back as quality 90 with three components.
    EXPECT_EQ(readBytes(pageFile(2)), encodeJpegOptimized(expected, 90));
    EXPECT_EQ(jpegQuality(pageFile(2)), 90);
    EXPECT_EQ(JpegImage::load(pageFile(2), JpegCheck::Whole).components(), 3);
    EXPECT_EQ(readBytes(home.file("Corvidane.dat")), settings);
    // Page 2 is dropped from both snapshots, so every other file, the settings included, must be
    // byte for byte as before.
    auto after = files();
    after.remove(pageFile(2));
    auto same = before;
    same.remove(pageFile(2));
    EXPECT_EQ(after, same);

    // --color by name or 0xBBGGRR; words after -- are text even with dashes.
    const QImage second = loadJpegFile(pageFile(3));
    ASSERT_EQ(cli(home, {"note", "--page", "3", "--at", "0,0", "--color", "0x800000", "--",
                         "--not an option"}),
              0);
    // No --at scale is given, so the expected note uses the same {5, 5} scale as the first one,
    // with the colour passed through as 0x800000.
    EXPECT_EQ(readBytes(pageFile(3)),
              encodeJpegOptimized(
                  composeNote(second, {0, 0}, {5, 5}, {"--not an option"}, 0x800000, 1), 90));
}

TEST_F(AnnotateCli, AWhiteNoteLeavesThePageOutsideItsLettersUpToJpegError) {
    home.addPages(1, 1, {850, 1100});
    const QImage page = loadJpegFile(pageFile(1));
    ASSERT_EQ(
        cli(home, {"note", "--page", "1", "--at", "20,30", "--color", "White", "Only", "letters"}),
        0);
    const QImage written = loadJpegFile(pageFile(1));
    // The letters' box is found from the note's non-white pixels. It is offset by 100,150, which
    // is five times the --at point of 20,30.
    const QImage note = noteBitmap({"Only", "letters"}, 0xFFFFFF, 1);
    QRect letters;
    for (int y = 0; y < note.height(); ++y)
        for (int x = 0; x < note.width(); ++x)
            if (note.pixel(x, y) != qRgb(255, 255, 255))
                letters |= QRect(100 + x, 150 + y, 1, 1);
    ASSERT_FALSE(letters.isEmpty());
    // Away from the letters' blocks the page is as it was, but for JPEG's
    // loss; on the letters it is dark.
    const QRect near = letters.adjusted(-16, -16, 16, 16);
    // Holds the largest difference in any one channel over every pixel outside the 16-pixel
    // margin; it must stay within 12.
    int largest = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) {
            if (near.contains(x, y))
                continue;
            const QRgb a = page.pixel(x, y), b = written.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(a) - qRed(b)),
                                std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
        }
    EXPECT_LE(largest, 12);
    // Counting pixels with a grey level under 60 inside the letters' box shows that the letters
    // were drawn dark; more than 30 are required.
    int dark = 0;
    for (int y = letters.top(); y <= letters.bottom(); ++y)
        for (int x = letters.left(); x <= letters.right(); ++x)
            dark += qGray(written.pixel(x, y)) < 60;
    EXPECT_GT(dark, 30);
}

TEST_F(AnnotateCli, WatermarkOnOnePageWithTheDialogsRememberedValues) {
    home.addPages(2, 1, {2550, 3300});
    // The command gives only a page and a point, so the text, colour, font, angle and size can
    // only come from these keys. 8388608 is 0x800000.
    writeSettings("WMColor=8388608\r\nWMFont=Microsoft Sans Serif\r\nWMAngle=Angled Down\r\n"
                  "WMLastUsed=Draft\r\nWMSize=300\r\nWMDegrees=20\r\n");
    const QByteArray settings = readBytes(home.file("Corvidane.dat"));
    const QImage page = loadJpegFile(pageFile(1));
    const QByteArray other = readBytes(pageFile(2));
    QString err;
    ASSERT_EQ(cli(home, {"watermark", "--page", "1", "--at", "40,100"}, &err), 0)
        << qPrintable(err);
    WatermarkStyle style;
    style.text = "Draft";
    style.colour = 0x800000;
    style.font = "Microsoft Sans Serif";
    style.points = 192; // as the dialog's size box shows 300
    style.position = WatermarkPosition::AngledDown;
    style.degrees = 20;
    // Only page 1 may change; page 2 and the settings file must be byte for byte as before.
    EXPECT_EQ(readBytes(pageFile(1)), encodeJpegOptimized(watermarked(page, {40, 100}, style), 90));
    EXPECT_EQ(readBytes(pageFile(2)), other);
    EXPECT_EQ(readBytes(home.file("Corvidane.dat")), settings);
    EXPECT_EQ(jpegQuality(pageFile(1)), 90);
}

// A face the system lacks is drawn with its substitute, and the tool says
// which; an installed face and the program's default names say nothing.
TEST_F(AnnotateCli, AFontThatIsNotInstalledIsNamedWithTheFaceUsedInstead) {
    home.addPages(1, 1, {850, 1100});
    // The substitute is whatever family the system resolves for an unknown face, so the expected
    // message follows the machine's fonts.
    const QString substitute = QFontInfo(stampFont("No Such Face", 12, false)).family();
    ASSERT_FALSE(substitute.isEmpty());
    struct Row {
        QString font;
        QString says;
    };
    const Row rows[] = {
        {"No Such Face", "The font No Such Face is not installed; " + substitute + " is used.\n"},
        {"DejaVu Serif", ""},
        {"Microsoft Sans Serif", ""},
    };
    // The page is read again in each row, so each row's expected image is built on the page as
    // earlier rows left it.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.font.toStdString());
        const QImage page = loadJpegFile(pageFile(1));
        QString err;
        ASSERT_EQ(cli(home,
                      {"watermark", "--page", "1", "--at", "30,60", "--text", "Copy", "--color",
                       "Red", "--size", "56", "--position", "horizontal", "--font", row.font},
                      &err),
                  0);
        EXPECT_EQ(err, row.says);
        // Only the text and font are set. The rest of the style keeps its defaults, and the output
        // must equal what the command-line colour, size and position give.
        WatermarkStyle style;
        style.text = "Copy";
        style.font = row.font;
        EXPECT_EQ(readBytes(pageFile(1)),
                  encodeJpegOptimized(watermarked(page, {30, 60}, style), 90));
    }
}

TEST_F(AnnotateCli, WatermarkAllStampsEveryPageTheStripShows) {
    home.addPages(5, 1, {850, 1100});
    // A sixth picture that is not named like a page. listProjectFiles lists it, so --all must
    // stamp it too.
    writeBytes(QDir(home.work()).filePath("photo.jpg"), testJpeg({1700, 2200}, 7));
    QList<QImage> pages;
    // The pages are read in listProjectFiles order, so pages[i] pairs with files[i] after
    // stamping.
    for (const QString& p : listProjectFiles(home.work()))
        pages << loadJpegFile(p);
    QString err;
    ASSERT_EQ(cli(home,
                  {"watermark", "--all", "--at", "10,120", "--text", "Confidential", "--position",
                   "angled-up", "--angle", "45", "--font", "DejaVu Serif", "--size", "40",
                   "--color", "Teal"},
                  &err),
              0)
        << qPrintable(err);
    WatermarkStyle style;
    style.text = "Confidential";
    style.colour = 0x808000;
    style.font = "DejaVu Serif";
    style.points = 40;
    style.position = WatermarkPosition::AngledUp;
    style.degrees = 45;
    const QStringList files = listProjectFiles(home.work());
    ASSERT_EQ(files.size(), 6);
    for (int i = 0; i < files.size(); ++i)
        EXPECT_EQ(readBytes(files[i]),
                  encodeJpegOptimized(watermarked(pages[i], {10, 120}, style), 90))
            << qPrintable(files[i]);
    // The run takes everything from flags and must not create a settings file.
    EXPECT_FALSE(QFileInfo::exists(home.file("Corvidane.dat")));
}

TEST_F(AnnotateCli, AWhiteWatermarkLeavesThePixelsAsTheyWere) {
    home.addPages(1, 1, {850, 1100});
    const QImage page = loadJpegFile(pageFile(1));
    ASSERT_EQ(cli(home, {"watermark", "--page", "1", "--at", "30,100", "--text", "Copy", "--color",
                         "white"}),
              0);
    // A white watermark changes no pixel, so the result equals a plain re-encode of the page at
    // quality 90.
    EXPECT_EQ(readBytes(pageFile(1)), encodeJpegOptimized(page, 90));
}

TEST_F(AnnotateCli, WrongUseExitsTwoAndFailuresOneTouchingNoFile) {
    home.addPages(3, 1, {200, 260});
    // Page4.jpg holds text, not JPEG data, for the row that asks for page 4.
    writeBytes(QDir(home.work()).filePath("Page4.jpg"), "not a picture");
    struct Row {
        QStringList args;
        int code;
        const char* says;
    };
    // Each row gives the arguments, the exit code and a piece of the standard error text. Code 2
    // is for wrong arguments; code 1 is for a page that is missing or not a picture. The 200 x 260
    // pages reject 170 as X, 216 as Y and -1.
    const Row rows[] = {
        {{"note", "--at", "1,1", "x"}, 2, "needs --page N"},
        {{"note", "--page", "1", "x"}, 2, "needs --at X,Y"},
        {{"note", "--page", "1", "--at", "170,0", "x"}, 2, "X of --at"},
        {{"note", "--page", "1", "--at", "0,216", "x"}, 2, "Y of --at"},
        {{"note", "--page", "1", "--at", "-1,0", "x"}, 2, "X of --at"},
        {{"note", "--page", "1", "--at", "5", "x"}, 2, "--at takes X,Y"},
        {{"note", "--page", "0", "--at", "1,1", "x"}, 2, "a page number"},
        {{"note", "--page", "two", "--at", "1,1", "x"}, 2, "a page number"},
        {{"note", "--page", "1", "--at", "1,1", "--color", "Pink", "x"}, 2, "--color takes"},
        {{"note", "--page", "1", "--at", "1,1", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10",
          "11"},
         2,
         "at most 10 lines"},
        {{"note", "--page", "1", "--at", "1,1", "--bold", "x"}, 2, "unknown option --bold"},
        {{"note", "--page", "5", "--at", "1,1", "x"}, 1, "\"Page5\" is not a page of this project"},
        {{"note", "--page", "4", "--at", "1,1", "x"}, 1, "is not a JPEG picture"},
        {{"watermark", "--at", "1,1", "--text", "x"}, 2, "either --page N or --all"},
        {{"watermark", "--all", "--page", "1", "--at", "1,1", "--text", "x"},
         2,
         "either --page N or --all"},
        {{"watermark", "--page", "1", "--text", "x"}, 2, "needs --at X,Y"},
        {{"watermark", "--page", "1", "--at", "1,1"}, 2, "needs --text T"},
        {{"watermark", "--page", "1", "--at", "1,1", "--text", "x", "--position", "up"},
         2,
         "--position takes"},
        {{"watermark", "--page", "1", "--at", "1,1", "--text", "x", "--size", "23"},
         2,
         "--size must be a whole number from 24 to 192"},
        {{"watermark", "--page", "1", "--at", "1,1", "--text", "x", "--size", "193"},
         2,
         "--size must be"},
        {{"watermark", "--page", "1", "--at", "1,1", "--text", "x", "--angle", "91"},
         2,
         "--angle must be a whole number from 0 to 90"},
        {{"watermark", "--page", "1", "--at", "1,1", "--text", "x", "extra"},
         2,
         "unexpected extra"},
        {{"watermark", "--page", "9", "--at", "1,1", "--text", "x"},
         1,
         "\"Page9\" is not a page of this project"},
    };
    // One snapshot is taken before all rows, so any write by a row fails that row's comparison and
    // every later one.
    const auto before = files();
    for (const Row& row : rows) {
        QString err;
        EXPECT_EQ(cli(home, row.args, &err), row.code) << qPrintable(row.args.join(' '));
        EXPECT_TRUE(err.contains(row.says)) << qPrintable(row.args.join(' ') + "\n" + err);
        EXPECT_EQ(files(), before) << qPrintable(row.args.join(' '));
    }
}

TEST_F(AnnotateCli, WatermarkAllReportsABrokenPageAndWritesEveryPageWhole) {
    home.addPages(4, 1, {200, 260});
    // Page 3 is replaced by bytes that are not a JPEG; it must come back unchanged.
    writeBytes(pageFile(3), "broken");
    QString err;
    EXPECT_EQ(cli(home, {"watermark", "--all", "--at", "1,100", "--text", "x"}, &err), 1);
    EXPECT_TRUE(err.contains(pageFile(3) + " is not a JPEG picture")) << qPrintable(err);
    EXPECT_EQ(readBytes(pageFile(3)), "broken");
    // A whole check throws on a page that was written only in part.
    for (const int n : {1, 2, 4}) {
        // Each page is either as it was or stamped whole.
        EXPECT_NO_THROW(JpegImage::load(pageFile(n), JpegCheck::Whole)) << n;
    }
    // Four files remain, so the failed run left no extra or temporary file in the work folder.
    EXPECT_EQ(QDir(home.work()).entryList(QDir::Files | QDir::Hidden).size(), 4);

    // No pages at all.
    for (const QString& p : listProjectFiles(home.work()))
        QFile::remove(p);
    // With every page removed, --all fails with exit code 1 instead of quietly stamping nothing.
    EXPECT_EQ(cli(home, {"watermark", "--all", "--at", "1,100", "--text", "x"}, &err), 1);
    EXPECT_TRUE(err.contains("The project has no pages")) << qPrintable(err);
}

TEST_F(AnnotateCli, KilledWhileStampingEveryPageIsTheFormerOrTheStampedOneWhole) {
    // Sixteen large pages keep the run busy long enough for it to be killed part way.
    home.addPages(16, 1, {1700, 2200});
    QList<QByteArray> former;
    for (int n = 1; n <= 16; ++n)
        former << readBytes(pageFile(n));
    QProcess stamp;
    stamp.start(CORVIDANE_CLI_PATH, {"--home", home.path(), "watermark", "--all", "--at", "20,100",
                                     "--text", "Confidential"});
    ASSERT_TRUE(stamp.waitForStarted());
    const auto anyStamped = [&] {
        for (int n = 1; n <= 16; ++n)
            if (readBytes(pageFile(n)) != former[n - 1])
                return true;
        return false;
    };
    // Waits up to 60 s for some page to differ or for the tool to end by itself, then kills it.
    QTRY_VERIFY_WITH_TIMEOUT(anyStamped() || stamp.state() == QProcess::NotRunning, 60000);
    stamp.kill();
    stamp.waitForFinished();
    int stamped = 0;
    for (int n = 1; n <= 16; ++n) {
        const QByteArray now = readBytes(pageFile(n));
        if (now == former[n - 1])
            continue;
        ++stamped;
        // Each changed page must parse whole, still 1700 wide with three components.
        const JpegImage page = JpegImage::fromData(now, pageFile(n), JpegCheck::Whole);
        EXPECT_EQ(page.width(), 1700) << n;
        EXPECT_EQ(page.components(), 3) << n;
    }
    // At least one page must have changed, so the kill came after stamping had begun.
    EXPECT_GE(stamped, 1);
    // No half-written page under any name the strip would show.
    EXPECT_EQ(listProjectFiles(home.work()).size(), 16);
}

TEST_F(AnnotateCli, ALargePageGetsTheRescanNoteAndIsStampedAllTheSame) {
    home.addPages(1, 1, {2800, 3600});
    const QImage page = loadJpegFile(pageFile(1));
    QString err;
    ASSERT_EQ(cli(home, {"note", "--page", "1", "--at", "10,10", "big"}, &err), 0);
    // A 2800 x 3600 page prints the rescan advice on standard error, and the exit code stays 0.
    EXPECT_TRUE(err.contains("Page1: For best results, please rescan at 300 dpi or less!"))
        << qPrintable(err);
    // The expected note uses the large page's previewScale instead of the fixed {5, 5}, with
    // colour 65535 and 3 as the last argument.
    EXPECT_EQ(readBytes(pageFile(1)),
              encodeJpegOptimized(
                  composeNote(page, {10, 10}, previewScale(page.size()), {"big"}, 65535, 3), 90));
}

} // namespace
