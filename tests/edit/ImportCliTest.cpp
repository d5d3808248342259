/*
 * Runs the command-line program's import subcommand against a throwaway home folder and checks its
 * exit status, what it prints and the JPEG pages it leaves in the work folder. The fixture makes
 * small one-colour PNG inputs, runs the program with its home pointed at the test home, captures
 * standard output and error, then lists the work folder and decodes pages to sample a pixel.
 * Colours are compared with thresholds rather than exactly because the pages are lossy JPEGs.
 */
#include "platform/JpegCodec.h"
#include "platform/JpegEncoder.h"
#include "support/PictureFixtures.h"
#include "support/TestHome.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace corvidane;
using namespace corvidane::test;

namespace {

class ImportCli : public ::testing::Test {
protected:
    TestHome home;
    QString out, err;

    // Every run gets "--home <test home> import" put in front, so callers pass only the import
    // command's own arguments; out and err are overwritten by each call.
    int cli(const QStringList& args) {
        return runProgram(CORVIDANE_CLI_PATH, QStringList{"--home", home.path(), "import"} << args,
                          &out, &err);
    }
    // A 20 by 10 PNG of a single colour, saved under the test home; the caller gets its full path
    // to pass to the command.
    QString picture(const QString& name, QRgb colour) {
        QImage image(20, 10, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = home.file(name);
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    }
    QStringList pages() const {
        return QDir(home.work()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
    // Decodes PageN.jpg from the work folder and returns the pixel at (3, 3); callers check
    // channels against loose bounds such as above 200 and below 40.
    QRgb topLeft(int page) const {
        return decodeJpeg(readBytes(QDir(home.work()).filePath(QString("Page%1.jpg").arg(page))))
            .pixel(3, 3);
    }
};

// A file that is no picture is said and fails the command (it used to be
// "Skipped ...: not a picture file Corvidane imports" with exit status 0);
// the pictures beside it still come in.
TEST_F(ImportCli, PicturesBecomePagesInArgumentOrderOtherFilesAreSkipped) {
    // With one page already there, the imported pictures are numbered from 2: blue, given first,
    // becomes Page2 and red Page3, so the argument order decides, not the file names.
    home.addPages(1);
    const QString red = picture("red.png", qRgb(255, 0, 0));
    const QString blue = picture("blue.PNG", qRgb(0, 0, 255));
    writeBytes(home.file("notes.txt"), "text");
    writeBytes(home.file("scan.PDF"), "%PDF-1.4\n");
    // Exit status 1 because two arguments were reported on standard error, even though both
    // pictures were still imported.
    EXPECT_EQ(cli({blue, home.file("notes.txt"), red, home.file("scan.PDF")}), 1)
        << qPrintable(err);
    EXPECT_EQ(out, QDir(home.work()).filePath("Page2.jpg") + "\n" +
                       QDir(home.work()).filePath("Page3.jpg") + "\n");
    EXPECT_EQ(err, home.file("notes.txt") +
                       " is not a picture file\nPDF files cannot be brought in as pages yet\n");
    EXPECT_EQ(pages(), (QStringList{"Page1.jpg", "Page2.jpg", "Page3.jpg"}));
    EXPECT_EQ(qBlue(topLeft(2)) > 200 && qRed(topLeft(2)) < 40, true);
    EXPECT_EQ(qRed(topLeft(3)) > 200 && qBlue(topLeft(3)) < 40, true);
}

TEST_F(ImportCli, AnUnreadablePictureIsAnErrorAndAddsNothingForIt) {
    const QString good = picture("good.png", qRgb(0, 255, 0));
    writeBytes(home.file("paint.psp"), paintShopProPicture());
    // The unreadable paint.psp comes first and fails, yet good.png still becomes Page1, so one bad
    // picture does not stop the rest.
    EXPECT_EQ(cli({home.file("paint.psp"), good}), 1);
    EXPECT_TRUE(err.startsWith("Unable to read picture " + home.file("paint.psp") +
                               ": Paint Shop "
                               "Pro pictures (PSP) cannot be read"))
        << qPrintable(err);
    EXPECT_EQ(pages(), QStringList{"Page1.jpg"});
    EXPECT_GT(qGreen(topLeft(1)), 200);
}

TEST_F(ImportCli, QualityFromTheSettingsFileOrTheOption) {
    const QString path = picture("a.png", qRgb(10, 200, 30));
    // A settings file with CRLF line endings sets quality 28 for the first run; the second run's
    // --quality 100 overrides it.
    writeBytes(home.file("Corvidane.dat"), "[Corvidane]\r\nPDFQuality=28\r\n");
    ASSERT_EQ(cli({path}), 0) << qPrintable(err);
    ASSERT_EQ(cli({"--quality", "100", path}), 0) << qPrintable(err);
    const QByteArray poor = readBytes(QDir(home.work()).filePath("Page1.jpg"));
    const QByteArray best = readBytes(QDir(home.work()).filePath("Page2.jpg"));
    // The expected page is the 20 by 10 picture at the top-left of a white 850 by 1100 canvas;
    // byte equality shows the import used exactly this layout and the chosen quality.
    QImage page(850, 1100, QImage::Format_RGB32);
    page.fill(Qt::white);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x)
            page.setPixel(x, y, qRgb(10, 200, 30));
    EXPECT_EQ(poor, encodeJpegOptimized(page, 28));
    EXPECT_EQ(best, encodeJpegOptimized(page, 100));
}

TEST_F(ImportCli, UsageErrors) {
    // Exit status 2 for no files, a quality of 0 and a missing option value; none of these adds a
    // page.
    EXPECT_EQ(cli({}), 2);
    EXPECT_EQ(cli({"--quality", "0", "a.png"}), 2);
    EXPECT_EQ(cli({"--quality"}), 2);
    EXPECT_TRUE(pages().isEmpty());
}

} // namespace
