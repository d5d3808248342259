// corvidane-cli create, run as a program on a test ProgramFolder.

#include "platform/JpegCodec.h"
#include "platform/JpegImage.h"
#include "project/Settings.h"
#include "project/Workspace.h"
#include "support/JpegFixtures.h"
#include "support/NamedCases.h"
#include "support/PdfCheck.h"
#include "support/ScannedPages.h"
#include "support/TestHome.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTransform>
#include <gtest/gtest.h>

namespace corvidane {
namespace {

using test::PrintTo;

using test::TestHome;

// One run of the program: its exit status and everything it wrote to standard output and error.
// Tests compare out and err as whole strings, trailing newline included.
struct CliRun {
    int code;
    QString out;
    QString err;
};

// Puts --home with the test home's path ahead of the given arguments, so the run works on that
// home.
CliRun cli(const TestHome& home, const QStringList& args) {
    CliRun r{};
    r.code = test::runProgram(CORVIDANE_CLI_PATH, QStringList{"--home", home.path()} + args, &r.out,
                              &r.err);
    return r;
}

// Bytes of page files 1 to count, in order. Tests compare them with the images taken out of the
// PDF, so equality means each JPEG page was embedded byte for byte.
QList<QByteArray> pageBytes(int count) {
    QList<QByteArray> all;
    for (int n = 1; n <= count; ++n)
        all << test::readBytes(pageFile(n));
    return all;
}

// Starts from the default settings so each test changes only the fields it names. The file is
// written before the program runs and reads it.
void writeSettings(const std::function<void(Settings&)>& change) {
    Settings s = Settings::defaults();
    change(s);
    s.write(settingsFile());
}

// Standard output is the PDF path and a newline. There are three letter pages, 612 x 792 points
// (8.5 x 11 inches at 72 points per inch). The title comes from the file name and the author from
// the settings, and no Subject entry is written when none is set.
TEST(CliCreate, WritesTheProjectToTheNamedFile) {
    TestHome home;
    home.addPages(3);
    writeSettings([](Settings& s) { s.pdfAuthor = "Ann Example"; });
    const CliRun r = cli(home, {"create", "-o", home.file("report.pdf")});
    ASSERT_EQ(r.code, 0) << qPrintable(r.err);
    EXPECT_EQ(r.out, home.file("report.pdf") + "\n");

    const QString pdf = home.file("report.pdf");
    EXPECT_TRUE(test::passesQpdfCheck(pdf));
    EXPECT_EQ(test::extractedImages(pdf), pageBytes(3));
    EXPECT_EQ(test::pageSizes(pdf), QList<QSize>(3, QSize(612, 792)));
    const auto info = test::pdfInfo(pdf);
    EXPECT_EQ(info.value("Title"), "report.pdf");
    EXPECT_EQ(info.value("Author"), "Ann Example");
    EXPECT_EQ(info.value("Producer"), "Orbek PDF Engine");
    EXPECT_FALSE(info.contains("Subject"));
}

TEST(CliCreate, TextOptionsOverrideTheDefaults) {
    TestHome home;
    home.addPages(1);
    // The value after --keywords is "--draft", taken as text and not as an option. The backslash
    // and the non-ASCII subject must come through unchanged.
    const CliRun r = cli(home, {"create", "-o", home.file("q3.pdf"), "--title", "Q3 (draft).pdf",
                                "--author", "C:\\scans", "--subject",
                                QString::fromUtf8("Übersicht"), "--keywords", "--draft"});
    ASSERT_EQ(r.code, 0) << qPrintable(r.err);
    const QString pdf = home.file("q3.pdf");
    EXPECT_TRUE(test::passesQpdfCheck(pdf));
    const auto info = test::pdfInfo(pdf);
    EXPECT_EQ(info.value("Title"), "Q3 (draft).pdf");
    EXPECT_EQ(info.value("Author"), "C:\\scans");
    EXPECT_EQ(info.value("Subject"), QString::fromUtf8("Übersicht"));
    EXPECT_EQ(info.value("Keywords"), "--draft");
}

// The page size the settings hold.
enum class Chosen { Letter, Legal, A4, Actual };

// setting is what the settings choose, flags is what the command line adds, and portrait is the
// expected size of the portrait page.
struct PaperCase {
    const char* name;
    Chosen setting;
    QStringList flags;
    QSize portrait;
};

class CliPaper : public ::testing::TestWithParam<PaperCase> {};

// The two pages are one portrait and one landscape, so the second expected size is the first one
// turned on its side.
TEST_P(CliPaper, ComesFromTheSettingsUnlessGiven) {
    const PaperCase& c = GetParam();
    TestHome home;
    home.addPages(1, 1, {40, 52});
    home.addPages(1, 2, {52, 40});
    // Exactly one of the four paper fields is set to true.
    writeSettings([&](Settings& s) {
        s.letter = c.setting == Chosen::Letter;
        s.legal = c.setting == Chosen::Legal;
        s.a4 = c.setting == Chosen::A4;
        s.actualSize = c.setting == Chosen::Actual;
    });
    const CliRun r = cli(home, QStringList{"create", "-o", home.file("p.pdf")} + c.flags);
    ASSERT_EQ(r.code, 0) << qPrintable(r.err);
    EXPECT_TRUE(test::passesQpdfCheck(home.file("p.pdf")));
    EXPECT_EQ(test::pageSizes(home.file("p.pdf")),
              (QList<QSize>{c.portrait, c.portrait.transposed()}));
}

INSTANTIATE_TEST_SUITE_P(
    Options, CliPaper,
    ::testing::Values(PaperCase{"letter_setting", Chosen::Letter, {}, {612, 792}},
                      PaperCase{"legal_setting", Chosen::Legal, {}, {612, 1008}},
                      PaperCase{"a4_setting", Chosen::A4, {}, {595, 842}},
                      // The pages record no resolution: letter.
                      PaperCase{"actual_setting", Chosen::Actual, {}, {612, 792}},
                      PaperCase{"legal_flag", Chosen::Letter, {"--legal"}, {612, 1008}},
                      PaperCase{"letter_flag", Chosen::Legal, {"--letter"}, {612, 792}},
                      PaperCase{"letter_flag_over_a4", Chosen::A4, {"--letter"}, {612, 792}},
                      PaperCase{"paper_a4", Chosen::Legal, {"--paper", "a4"}, {595, 842}},
                      PaperCase{"paper_legal", Chosen::A4, {"--paper", "legal"}, {612, 1008}},
                      PaperCase{"paper_letter", Chosen::Actual, {"--paper", "letter"}, {612, 792}},
                      PaperCase{"paper_actual", Chosen::Legal, {"--paper", "actual"}, {612, 792}}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// The automatic name is the host name followed by six digits shaped as hours, minutes and seconds,
// then .pdf. The host name is escaped so any dots in it match literally.
TEST(CliCreate, AutoNamesTheFileByTheSettingsScheme) {
    TestHome home;
    home.addPages(2);
    const QString folder = home.file("auto");
    QDir().mkpath(folder);
    writeSettings([&](Settings& s) {
        s.saveScheme = "PC Name + Time";
        s.pdfAutoDir = folder;
    });
    const CliRun r = cli(home, {"create", "--auto"});
    ASSERT_EQ(r.code, 0) << qPrintable(r.err);

    // Exactly one file must appear in the automatic folder. The title is that file's name, and the
    // pages are embedded unchanged.
    const QStringList made = QDir(folder).entryList(QDir::Files);
    ASSERT_EQ(made.size(), 1);
    const QRegularExpression name("^" + QRegularExpression::escape(QSysInfo::machineHostName()) +
                                  "[0-2][0-9][0-5][0-9][0-5][0-9]\\.pdf$");
    EXPECT_TRUE(name.match(made[0]).hasMatch()) << qPrintable(made[0]);
    const QString pdf = QDir(folder).filePath(made[0]);
    EXPECT_EQ(r.out, pdf + "\n");
    EXPECT_TRUE(test::passesQpdfCheck(pdf));
    EXPECT_EQ(test::pdfInfo(pdf).value("Title"), made[0]);
    EXPECT_EQ(test::extractedImages(pdf), pageBytes(2));
}

// An unknown scheme fails with status 1, names the valid schemes, prints nothing on standard
// output and leaves no PDF in the home folder.
TEST(CliCreate, UnknownSchemeCannotCreateTheFile) {
    TestHome home;
    home.addPages(1);
    writeSettings([&](Settings& s) { s.saveScheme = "Weekday + Time"; });
    const CliRun r = cli(home, {"create", "--auto"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "Cannot create file for the autosave scheme \"Weekday + Time\": there is no "
                     "such scheme. Choose \"Date + Time\", \"PC Name + Time\" or \"User Name + "
                     "Time\" under File > Select Autosave Scheme...\n");
    EXPECT_TRUE(r.out.isEmpty());
    EXPECT_TRUE(QDir(home.path()).entryList({"*.pdf"}, QDir::Files).isEmpty());
}

// With no page files the run fails with status 1, the message names the work folder, and the
// target file is never created.
TEST(CliCreate, NoPagesWritesNothing) {
    TestHome home;
    const CliRun r = cli(home, {"create", "-o", home.file("none.pdf")});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "The project has no pages (no page files in " + home.work() +
                         "); no PDF was written.\n");
    EXPECT_FALSE(QFileInfo::exists(home.file("none.pdf")));
}

// Page 2 holds only a GIF header. The error must start with that page's path, and no PDF may be
// left behind.
TEST(CliCreate, BadPageFileFailsAndNamesIt) {
    TestHome home;
    home.addPages(2);
    test::writeBytes(pageFile(2), "GIF89a");
    const CliRun r = cli(home, {"create", "-o", home.file("bad.pdf")});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.startsWith(pageFile(2) + " is not a readable JPEG picture"))
        << qPrintable(r.err);
    EXPECT_FALSE(QFileInfo::exists(home.file("bad.pdf")));
}

// Each damaged JPEG replaces page 3 in turn in the same home. Every run must fail, give that
// damage's reason and leave no output file from any run.
TEST(CliCreate, CutOrForeignJpegPagesFailAndNameThePage) {
    TestHome home;
    home.addPages(3);
    for (const test::DamagedJpeg& c : test::damagedJpegs()) {
        test::writeBytes(pageFile(3), c.data);
        const CliRun r = cli(home, {"create", "-o", home.file("bad.pdf")});
        EXPECT_EQ(r.code, 1) << c.name;
        EXPECT_TRUE(r.err.startsWith(pageFile(3) + " ")) << qPrintable(r.err);
        EXPECT_TRUE(r.err.contains(c.reason)) << qPrintable(r.err);
        EXPECT_FALSE(QFileInfo::exists(home.file("bad.pdf"))) << c.name;
    }
}

struct UsageCase {
    const char* name;
    QStringList args;
};

class CliCreateUsage : public ::testing::TestWithParam<UsageCase> {};

// Argument errors end with status 2, apart from the status 1 of failed work, print usage and write
// no PDF.
TEST_P(CliCreateUsage, ExitsTwoAndWritesNothing) {
    TestHome home;
    home.addPages(1);
    const CliRun r = cli(home, QStringList{"create"} + GetParam().args);
    EXPECT_EQ(r.code, 2) << qPrintable(r.err);
    EXPECT_TRUE(r.err.contains("usage:")) << qPrintable(r.err);
    EXPECT_TRUE(QDir(home.path()).entryList({"*.pdf"}, QDir::Files).isEmpty());
}

// --paper values are lowercase only. An empty -o name, a stray argument and --estimate together
// with -o are all usage errors.
INSTANTIATE_TEST_SUITE_P(
    Arguments, CliCreateUsage,
    ::testing::Values(UsageCase{"no_target", {}},
                      UsageCase{"both_targets", {"-o", "x.pdf", "--auto"}},
                      UsageCase{"both_papers", {"--auto", "--letter", "--legal"}},
                      UsageCase{"paper_and_flag", {"--auto", "--paper", "a4", "--legal"}},
                      UsageCase{"unknown_paper", {"--auto", "--paper", "A5"}},
                      UsageCase{"paper_in_capitals", {"--auto", "--paper", "A4"}},
                      UsageCase{"paper_without_value", {"--auto", "--paper"}},
                      UsageCase{"missing_value", {"-o"}}, UsageCase{"empty_name", {"-o", ""}},
                      UsageCase{"stray_argument", {"-o", "x.pdf", "y.pdf"}},
                      UsageCase{"unknown_option", {"--auto", "--color"}},
                      UsageCase{"two_sizes", {"--auto", "--compact", "--smallest"}},
                      UsageCase{"original_and_compact", {"-o", "x.pdf", "--original", "--compact"}},
                      UsageCase{"estimate_and_output", {"--estimate", "-o", "x.pdf"}}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST(CliCreate, ActualSizePagesAreThePicturesAtTheirRecordedResolution) {
    TestHome home;
    QImage white(600, 900, QImage::Format_RGB32);
    white.fill(Qt::white);
    test::writeBytes(pageFile(1), withJpegDensity(encodeJpeg(white), {1, 200, 200}));
    // JFIF unit 1 is dots per inch and unit 2 dots per centimetre. Page 2 is 40 per cm, about
    // 101.6 dpi, so its 900-pixel side gives 900 x 72 / 101.6 = 637.8, rounded to 638.
    test::writeBytes(pageFile(2), withJpegDensity(encodeJpeg(white), {2, 40, 40}));
    test::writeBytes(pageFile(3), encodeJpeg(white.transformed(QTransform().rotate(90))));
    const CliRun r = cli(home, {"create", "-o", home.file("a.pdf"), "--paper", "actual"});
    ASSERT_EQ(r.code, 0) << qPrintable(r.err);
    EXPECT_TRUE(test::passesQpdfCheck(home.file("a.pdf")));
    // 600 x 72 / 200 = 216; 600 x 7200 / (254 x 40) = 425.2; none: letter.
    EXPECT_EQ(test::pageSizes(home.file("a.pdf")),
              (QList<QSize>{{216, 324}, {425, 638}, {792, 612}}));
    EXPECT_EQ(test::extractedImages(home.file("a.pdf")), pageBytes(3));
}

// A text page and a colour photo as a scanner writes them.
void addScannedPages() {
    // A text page and a colour page, both 850 x 1100, so the size tests can tell how each kind is
    // encoded.
    test::writeBytes(pageFile(1), test::scannedPage(test::Scanned::Text, {850, 1100}, 100));
    test::writeBytes(pageFile(2), test::scannedPage(test::Scanned::Colour, {850, 1100}, 100));
}

struct SizeCase {
    const char* name;
    const char* setting;
    QStringList flags;
    const char* textPage; // how pdfimages lists the text page's image
};

class CliPdfSize : public ::testing::TestWithParam<SizeCase> {};

// Compact or Smallest encodes the text page as CCITT. Original, or an unknown setting such as
// "Tiny", keeps it as JPEG. The colour page stays RGB in every case.
TEST_P(CliPdfSize, ComesFromTheSettingsUnlessGiven) {
    TestHome home;
    addScannedPages();
    writeSettings([](Settings& s) { s.pdfSize = GetParam().setting; });
    const QString pdf = home.file("s.pdf");
    const CliRun r = cli(home, QStringList{"create", "-o", pdf} + GetParam().flags);
    ASSERT_EQ(r.code, 0) << qPrintable(r.err);
    EXPECT_TRUE(test::passesQpdfCheck(pdf));
    const QList<test::ListedImage> listed = test::listedImages(pdf);
    ASSERT_EQ(listed.size(), 2);
    EXPECT_EQ(listed[0].encoding, GetParam().textPage);
    EXPECT_EQ(listed[1].color, "rgb");
}

INSTANTIATE_TEST_SUITE_P(
    Options, CliPdfSize,
    ::testing::Values(SizeCase{"original_setting", "Original", {}, "jpeg"},
                      SizeCase{"compact_setting", "Compact", {}, "ccitt"},
                      SizeCase{"unknown_setting", "Tiny", {}, "jpeg"},
                      SizeCase{"compact_flag", "Original", {"--compact"}, "ccitt"},
                      SizeCase{"smallest_flag", "Original", {"--smallest"}, "ccitt"},
                      SizeCase{"original_flag", "Smallest", {"--original"}, "jpeg"}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// Compact must come out at less than half the size of Original for the same pages.
TEST(CliCreate, CompactWritesASmallerPdfThanOriginal) {
    TestHome home;
    addScannedPages();
    ASSERT_EQ(cli(home, {"create", "-o", home.file("o.pdf"), "--original"}).code, 0);
    ASSERT_EQ(cli(home, {"create", "-o", home.file("c.pdf"), "--compact"}).code, 0);
    EXPECT_LT(QFileInfo(home.file("c.pdf")).size(), QFileInfo(home.file("o.pdf")).size() / 2);
}

// --estimate needs no -o or --auto. It prints "About N KB" or "About N MB" with at most one
// decimal, and leaves the work folder unchanged. The *.pdf* pattern also catches files named after
// a PDF with something added. With no pages it still fails with status 1.
TEST(CliCreate, EstimatePrintsTheSizeAndWritesNothing) {
    TestHome home;
    addScannedPages();
    const QStringList pages = QDir(home.work()).entryList(QDir::Files);
    for (const char* size : {"--original", "--compact", "--smallest"}) {
        const CliRun r = cli(home, {"create", "--estimate", size});
        EXPECT_EQ(r.code, 0) << qPrintable(r.err);
        EXPECT_TRUE(QRegularExpression("^About \\d+(\\.\\d)? [KM]B\n$").match(r.out).hasMatch())
            << qPrintable(r.out);
    }
    EXPECT_EQ(QDir(home.work()).entryList(QDir::Files), pages);
    EXPECT_TRUE(QDir(home.path()).entryList({"*.pdf*"}, QDir::Files).isEmpty());

    TestHome empty;
    const CliRun none = cli(empty, {"create", "--estimate"});
    EXPECT_EQ(none.code, 1);
    EXPECT_TRUE(none.err.startsWith("The project has no pages")) << qPrintable(none.err);
}

TEST(CliCreate, HelpNamesThePaperOption) {
    TestHome home;
    const CliRun r = cli(home, {"--help"});
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(r.out.contains("--paper letter|legal|a4|actual")) << qPrintable(r.out);
}

// A write that fails half-way (here the file size limit of the process) must
// leave the earlier PDF under its name and no piece of the new one.
TEST(CliCreate, FailedWriteLeavesTheEarlierFileWhole) {
    // Six pages of 800 x 1040 must total more than 40 KiB, so 40 blocks are exceeded whether a
    // block is 512 or 1024 bytes.
    TestHome home;
    home.addPages(6, 1, {800, 1040});
    qint64 total = 0;
    for (const QByteArray& page : pageBytes(6))
        total += page.size();
    ASSERT_GT(total, 40 * 1024); // more than the limit below in either block size
    const QString pdf = home.file("kept.pdf");
    test::writeBytes(pdf, "the earlier PDF");
    QString out, err;
    // The shell ignores SIGXFSZ, and exec keeps that setting, so a write past ulimit -f fails with
    // "File too large" and does not kill the program. "$0" is the program path.
    const int code =
        test::runProgram("/bin/sh",
                         {"-c", "trap '' XFSZ; ulimit -f 40; exec \"$0\" \"$@\"",
                          CORVIDANE_CLI_PATH, "--home", home.path(), "create", "-o", pdf},
                         &out, &err);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(err, "Unable to write to " + pdf + ". File too large\n");
    EXPECT_EQ(test::readBytes(pdf), "the earlier PDF");
    // Only kept.pdf remains in the home folder, hidden files included, so no partial or temporary
    // file is left.
    EXPECT_EQ(QDir(home.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"kept.pdf"});
}

} // namespace
} // namespace corvidane
