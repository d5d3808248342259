// corvidane-cli scan and devices with SANE's test backend.

#include "ScanTestSupport.h"
#include "platform/JpegCodec.h"
#include "platform/JpegImage.h"
#include "project/Workspace.h"
#include "support/PdfCheck.h"
#include "support/TestHome.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace corvidane;
using namespace corvidane::test;

namespace {

// Each test gets a fresh home folder and SANE test environment, and out and err hold only the
// output of the most recent cli call, because runProgram writes them again on every run.
class ScanCli : public ::testing::Test {
protected:
    TestHome home;
    SaneTestEnvironment sane; // inherited by the tool: SANE's configuration and ours
    QString out, err;

    // Adds "--home <path>" ahead of the caller's arguments so every run works in this test's home.
    // The list is taken by value, so the caller's list is left as it was. Returns the tool's exit
    // status.
    int cli(QStringList args) {
        args.prepend(home.path());
        args.prepend("--home");
        return runProgram(CORVIDANE_CLI_PATH, args, &out, &err);
    }
};

} // namespace

// With three pages already in the project, the feeder batch is numbered from Page4 on, and the
// expected list of ten paths shows the test backend's feeder gave ten sheets here.
TEST_F(ScanCli, AppendsAFeederBatchAndPrintsOnePathPerPage) {
    home.addPages(3);
    ASSERT_EQ(cli({"scan", "--device", "test:0", "--source", "feeder", "--resolution", "30",
                   "--option", "br-x=20", "--option", "br-y=25"}),
              0)
        << qPrintable(err);
    QStringList expected;
    for (int n = 4; n <= 13; ++n)
        expected << pageFile(n);
    EXPECT_EQ(out.split('\n', Qt::SkipEmptyParts), expected);
    // 20 mm is 20 / 25.4 × 30 ≈ 23.6 pixels and 25 mm is about 29.5, and the image holds 23 × 29
    // pixels.
    EXPECT_EQ(loadJpegFile(pageFile(13)).size(), QSize(23, 29)); // 20 x 25 mm at 30 dpi
    EXPECT_EQ(pageCount(), 13);
}

TEST_F(ScanCli, PagesRecordTheScanResolutionAndActualSizeMakesTheirPagesThatLarge) {
    // Puts PaperSize=Actual in the home's settings file, with CRLF line ends, so the PDF page
    // takes the scanned image's own size instead of a paper format.
    writeBytes(home.file("Corvidane.dat"),
               "[Corvidane]\r\nLetter=1\r\nLegal=0\r\nPaperSize=Actual\r\n");
    const QString pdf = home.file("actual.pdf");
    ASSERT_EQ(cli({"scan", "--device", "test:0", "--source", "flatbed", "--resolution", "30",
                   "--option", "br-x=20", "--option", "br-y=25", "--pdf", pdf}),
              0)
        << qPrintable(err);
    const QByteArray page = readBytes(pageFile(1));
    // In the JFIF segment, density unit 1 means dots per inch, so this checks that 30 dpi is
    // recorded on both axes.
    EXPECT_EQ(readJpegHeader(page).density, (JpegDensity{1, 30, 30}));
    ASSERT_EQ(loadJpegFile(pageFile(1)).size(), QSize(23, 29));
    // 23 x 72 / 30 = 55.2 and 29 x 72 / 30 = 69.6 points.
    EXPECT_EQ(pageSizes(pdf), QList<QSize>{QSize(55, 70)});
    // The PDF must also pass qpdf's structural check, not only have the expected page size.
    EXPECT_TRUE(passesQpdfCheck(pdf));
}

// The expected output shows each --page-option applies from its sheet number on: sheets 2 to 4 are
// solid white and sheet 5 onward is a grid.
TEST_F(ScanCli, SkipBlankDropsTheWhitePagesAndSaysSoOnStderr) {
    home.addPages(1);
    const QStringList sheets{"--device",      "test:0",
                             "--source",      "feeder",
                             "--resolution",  "100",
                             "--option",      "br-x=60",
                             "--option",      "br-y=80",
                             "--page-option", "2:test-picture=Solid white",
                             "--page-option", "5:test-picture=Grid"};
    ASSERT_EQ(cli(QStringList{"scan", "--skip-blank"} + sheets), 0) << qPrintable(err);
    // Sheets 2, 3 and 4 were white.
    QStringList expected;
    // The one existing page plus the seven kept sheets give Page2 to Page8, so skipped sheets
    // leave no gaps in the numbering.
    for (int n = 2; n <= 8; ++n)
        expected << pageFile(n);
    EXPECT_EQ(out.split('\n', Qt::SkipEmptyParts), expected);
    EXPECT_EQ(err, "Scanned 10 pages, skipped 3 blank\n");
    EXPECT_EQ(pageCount(), 8);

    // Without the flag every sheet becomes a page and nothing is said.
    ASSERT_EQ(cli(QStringList{"scan"} + sheets), 0) << qPrintable(err);
    // The second run appends all ten sheets after the eight pages, which makes 18.
    EXPECT_EQ(out.split('\n', Qt::SkipEmptyParts).size(), 10);
    EXPECT_EQ(err, "");
    EXPECT_EQ(pageCount(), 18);

    // The usage text must list the flag that the first run used.
    ASSERT_EQ(cli({"--help"}), 0);
    EXPECT_TRUE(out.contains("[--skip-blank]")) << qPrintable(out);
}

TEST_F(ScanCli, WithPdfMakesTheProjectsPdfAtOnce) {
    home.addPages(2);
    const QString pdf = home.file("scan.pdf");
    ASSERT_EQ(cli({"scan", "--device", "test:1", "--mode", "gray", "--gray", "--quality", "40",
                   "--pdf", pdf}),
              0)
        << qPrintable(err);
    EXPECT_EQ(out.split('\n', Qt::SkipEmptyParts), (QStringList{pageFile(3), pdf}));
    EXPECT_EQ(pdfInfo(pdf).value("Pages"), "3");
    EXPECT_TRUE(passesQpdfCheck(pdf));
}

// Each row gives the expected exit status: 1 when the scan itself fails, and 2 when the arguments
// are rejected before scanning.
TEST_F(ScanCli, ATroubledScanSaysWhyAndFails) {
    const struct {
        QStringList args;
        int status;
        QString stderrHas;
    } rows[] = {
        {{"scan", "--device", "nosuch:0"}, 1, "The Scan Job Was Aborted!"},
        {{"scan", "--device", "test:0", "--paper", "legal"}, 1, "does not fit the scan area"},
        {{"scan", "--source", "tray"}, 2, "--source must be one of flatbed, feeder"},
        {{"scan", "--quality", "0"}, 2, "--quality needs a number from 1 to 100"},
        {{"scan", "--resolution", "fine"}, 2, "--resolution needs a number"},
        {{"scan", "--option", "depth"}, 2, "--option needs NAME=VALUE"},
        {{"scan", "extra.pdf"}, 2, "scan takes no file arguments"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(cli(r.args), r.status) << qPrintable(r.args.join(' '));
        EXPECT_TRUE(err.contains(r.stderrHas)) << qPrintable(err);
        // Whatever the cause of the failure, no page file may be left in the work folder.
        EXPECT_TRUE(QDir(home.work()).entryList(QDir::Files).isEmpty());
    }
}

// These strings may parse as floating-point values but are not finite, so they must be rejected as
// usage errors like any other non-number.
TEST_F(ScanCli, AResolutionThatIsNoFiniteNumberIsAUsageError) {
    for (const QString dpi : {"nan", "inf", "-inf"}) {
        EXPECT_EQ(cli({"scan", "--device", "test:0", "--resolution", dpi}), 2) << qPrintable(dpi);
        EXPECT_TRUE(err.contains("--resolution needs a number of dots per inch"))
            << qPrintable(err);
        EXPECT_TRUE(QDir(home.work()).entryList(QDir::Files).isEmpty()) << qPrintable(dpi);
    }
}

// SANE's test backend offers two virtual devices. Each is printed as its name, a tab and its
// description.
TEST_F(ScanCli, DevicesListsTheTestScanners) {
    ASSERT_EQ(cli({"devices"}), 0) << qPrintable(err);
    EXPECT_EQ(out, "test:0\tNoname frontend-tester (virtual device)\n"
                   "test:1\tNoname frontend-tester (virtual device)\n");
}
