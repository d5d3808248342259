// The scan job's page processing: grey conversion, the resolution estimate,
// numbering that never replaces a file, pages written as they arrive, a batch
// cut short, and a page file that cannot be written.

#include "scan/ScanJob.h"
#include "ScanTestSupport.h"
#include "platform/Error.h"
#include "platform/JpegCodec.h"
#include "platform/JpegImage.h"
#include "project/Workspace.h"
#include "scan/Dib.h"
#include "support/ScriptedPrompter.h"
#include "support/TestHome.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>

using namespace corvidane;
using namespace corvidane::test;
using namespace corvidane::twain;

// The rows cover the three primaries, black, white, greys that must stay the same, and one mixed
// colour, each with its exact expected grey level.
TEST(ConvertToGrayscale, UsesTheIntegerWeights) {
    const struct {
        QRgb in;
        int out;
    } rows[] = {
        {qRgb(255, 0, 0), 76},      {qRgb(0, 255, 0), 150},   {qRgb(0, 0, 255), 27},
        {qRgb(255, 255, 255), 255}, {qRgb(0, 0, 0), 0},       {qRgb(128, 128, 128), 128},
        {qRgb(17, 17, 17), 17},     {qRgb(10, 200, 30), 124},
    };
    for (const auto& r : rows) {
        // The whole 3 × 2 picture is one colour, and the check reads the bottom-right pixel, so
        // the conversion must reach the last row and column.
        QImage page(3, 2, QImage::Format_RGB888);
        page.fill(QColor::fromRgb(r.in));
        ConvertToGrayscale(page);
        EXPECT_EQ(page.pixel(2, 1), qRgb(r.out, r.out, r.out))
            << qRed(r.in) << "," << qGreen(r.in) << "," << qBlue(r.in);
    }
}

// Only 24-bit RGB888 pictures are converted. Pictures in these other formats, including an indexed
// one with a one-entry red colour table, must come back unchanged.
TEST(ConvertToGrayscale, LeavesBitmapsOfOtherDepthsAlone) {
    for (QImage::Format f :
         {QImage::Format_RGB32, QImage::Format_ARGB32, QImage::Format_Indexed8}) {
        QImage page(4, 4, f);
        if (f == QImage::Format_Indexed8)
            page.setColorTable({qRgb(255, 0, 0)});
        page.fill(f == QImage::Format_Indexed8 ? 0u : qRgb(255, 0, 0));
        const QImage before = page.copy();
        ConvertToGrayscale(page);
        EXPECT_EQ(page, before) << f;
    }
}

// The estimate is width / 8.5: 2550 gives 300 and 2754 gives exactly 324, which is not above
// kRescanAboveDpi. 2755 gives about 324.12, which is above it, so the threshold lies between these
// two values.
TEST(EstimatedDpi, IsTheWidthOverEightAndAHalfInches) {
    EXPECT_DOUBLE_EQ(estimatedDpiOf(2550), 300.0);
    EXPECT_DOUBLE_EQ(estimatedDpiOf(2754), 324.0);
    EXPECT_FALSE(estimatedDpiOf(2754) > kRescanAboveDpi);
    EXPECT_NEAR(estimatedDpiOf(2755), 324.1, 0.05);
    EXPECT_TRUE(estimatedDpiOf(2755) > kRescanAboveDpi);
}

namespace {

// A one-colour 24-bit page.
TW_HANDLE colourPage(QRgb colour, int width, int height = 20) {
    // Builds a 24-bit DIB of the given size in which every pixel has the one colour.
    return makeDib(width, height, 24, {}, [colour](int, int) { return unsigned(colour); });
}

// Runs scan jobs against a scripted TWAIN source, recording status messages and the pages reported
// as written.
class PageWriting : public ::testing::Test {
protected:
    TestHome home;
    ScriptedPrompter prompter;
    ScriptedSource source;
    QStringList statuses, written;
    ScanJobHooks hooks;

    void SetUp() override {
        hooks.status = [this](const QString& s) { statuses << s; };
        // Records each written page as "number filename". It also checks that the hook is called
        // on the application's main thread even though pages are encoded alongside transfers.
        hooks.pageWritten = [this](int n, const QString& path) {
            EXPECT_EQ(QThread::currentThread(), qApp->thread()) << "hooks run on the job's thread";
            written << QString("%1 %2").arg(n).arg(QFileInfo(path).fileName());
        };
    }
    void TearDown() override {
        // Frees the DIBs that were handed to the scripted source, then checks that the TWAIN state
        // is back at 1, so the job must have closed the source and the manager.
        for (const auto& p : source.pages)
            TWAIN_FreeDib(p.dib);
        EXPECT_EQ(TwainState(), 1);
    }

    // One scan job over the scripted source with one-colour pages of the
    // given colours and widths.
    ScanJobResult scan(const std::vector<std::pair<QRgb, int>>& pages,
                       ScanJobOptions options = {}) {
        // The scripted manager is tied to this source only for the job's duration. A single
        // MSG_XFERREADY starts the transfers, and each listed page then ends with TWRC_XFERDONE.
        ScriptedDsm dsm(source);
        source.events = {MSG_XFERREADY};
        for (const auto& [colour, width] : pages)
            source.pages.push_back({TWRC_XFERDONE, colourPage(colour, width)});
        return runScanJob(options, hooks);
    }

    // Hidden and system files are listed too, so any temporary file left behind by a failed write
    // would show up.
    QStringList fileNames() const {
        return QDir(home.work()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }
};

} // namespace

TEST_F(PageWriting, NewPagesFollowTheExistingOnesInBatchOrder) {
    home.addPages(3);
    ScanJobOptions options;
    // Three existing pages make the two new ones Page4 and Page5.
    options.existingPages = 3;
    options.quality = 100;
    const ScanJobResult result = scan({{qRgb(255, 0, 0), 30}, {qRgb(0, 0, 255), 50}}, options);
    EXPECT_TRUE(result.acquired);
    EXPECT_TRUE(result.complete);
    EXPECT_EQ(result.pagesWritten, 2);
    EXPECT_EQ(written, (QStringList{"4 Page4.jpg", "5 Page5.jpg"}));
    EXPECT_EQ(statuses, (QStringList{"Processing Images", "Processing Images"}));
    // Only the last page's width counts: 50 / 8.5 ≈ 5.88. The first page's 30 would give about
    // 3.53.
    EXPECT_DOUBLE_EQ(result.estimatedDpi, 50 / 8.5) << "the last page's width counts";
    const QImage first = loadJpegFile(pageFile(4));
    EXPECT_EQ(first.size(), QSize(30, 20)) << "each page file has its own image's size";
    EXPECT_GT(qRed(first.pixel(15, 10)), 240);
    EXPECT_EQ(loadJpegFile(pageFile(5)).size(), QSize(50, 20));
    EXPECT_EQ(pageCount(), 5);
}

// A pure red page converts to grey level 76, as in the weights table above. JPEG encoding may move
// each channel by up to 2.
TEST_F(PageWriting, GreyPagesAreEncodedAsThreeComponentGrey) {
    ScanJobOptions options;
    options.convertToGray = true;
    options.quality = 100;
    scan({{qRgb(255, 0, 0), 16}}, options);
    EXPECT_EQ(statuses, (QStringList{"Processing Images", "Processing Image"}));
    const QImage page = loadJpegFile(pageFile(1));
    const QRgb p = page.pixel(8, 10);
    EXPECT_NEAR(qRed(p), 76, 2);
    EXPECT_NEAR(qGreen(p), 76, 2);
    EXPECT_NEAR(qBlue(p), 76, 2);
}

// A folder already named Page2.jpg makes the second page's file impossible to create. The error
// must name that path, and the first page stays written.
TEST_F(PageWriting, APageThatCannotBeWrittenEndsTheBatchThere) {
    // Page2.jpg cannot be made: a folder has its name.
    ASSERT_TRUE(QDir(home.work()).mkdir("Page2.jpg"));
    std::vector<std::pair<QRgb, int>> pages(6, {qRgb(1, 2, 3), 8});
    try {
        scan(pages);
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_TRUE(QString(e.what()).contains(pageFile(2))) << e.what();
    }
    EXPECT_EQ(written, QStringList{"1 Page1.jpg"});
    EXPECT_EQ(fileNames(), QStringList{"Page1.jpg"}) << "no half-written file stays";
    EXPECT_TRUE(QFileInfo(pageFile(2)).isDir());
    // Pending transfers are reset exactly once when the write fails. At most three images are
    // fetched, because the third may already be transferring while the second is being written.
    EXPECT_EQ(source.calls.count(callName(DAT_PENDINGXFERS, MSG_RESET)), 1)
        << "the rest of the batch is not scanned";
    EXPECT_LE(source.calls.count(callName(DAT_IMAGENATIVEXFER, MSG_GET)), 3);
}

// From the third transfer on, the hook checks whether the page two before it already exists as a
// file. The widths 300 to 305 tell the pages apart when checking their order.
TEST_F(PageWriting, EachPageIsWrittenWhileTheNextOnesTransfer) {
    // At the transfer of image i, at most image i - 1 is still in the job's
    // hands: image i - 2 is a page file already.
    QStringList seenAtTransfer;
    int transfers = 0;
    source.onTransfer = [&] {
        ++transfers;
        if (transfers > 2)
            seenAtTransfer << QString("%1:%2").arg(transfers).arg(
                QFileInfo::exists(pageFile(transfers - 2)) ? "written" : "missing");
    };
    std::vector<std::pair<QRgb, int>> pages;
    for (int i = 0; i < 6; ++i)
        pages.push_back({qRgb(40 * i, 0, 0), 300 + i});
    const ScanJobResult result = scan(pages);
    EXPECT_EQ(result.pagesWritten, 6);
    EXPECT_EQ(seenAtTransfer.join(' '), "3:written 4:written 5:written 6:written");
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(loadJpegFile(pageFile(i + 1)).width(), 300 + i) << "pages in batch order";
}

namespace {

// Counts the blocks released through countFreedPage. The test that uses it resets it to 0 first.
std::atomic<int> freedPages{0};

// A source's hook that counts the blocks the job frees, then frees them.
void countFreedPage(void* block) {
    // The release hook is cleared first so that freeBlock frees the block rather than coming back
    // to this hook.
    static_cast<memory::BlockHeader*>(block)->release = nullptr;
    memory::freeBlock(block);
    ++freedPages;
}

} // namespace

// The hook records how many pages have been freed at each transfer. The expected list 0, 1, 2, 3,
// 4 means page k is fetched only after pages 1 to k − 1 have been freed.
TEST_F(PageWriting, TheNextTransferWaitsUntilThePixelsBeforeItAreFreed) {
    // So a batch holds one page's pixels at a time, and a source can give
    // each page the memory of the one before.
    freedPages = 0;
    QList<int> freedAtTransfer;
    source.onTransfer = [&] { freedAtTransfer << freedPages; };
    std::vector<std::pair<QRgb, int>> pages;
    for (int i = 0; i < 5; ++i)
        pages.push_back({qRgb(40 * i, 0, 0), 600});
    ScriptedDsm dsm(source);
    source.events = {MSG_XFERREADY};
    for (const auto& [colour, width] : pages) {
        const TW_HANDLE dib = colourPage(colour, width, 800);
        // Each 600 × 800 page is given the counting release hook before the source hands it over.
        static_cast<memory::BlockHeader*>(dib)->release = &countFreedPage;
        source.pages.push_back({TWRC_XFERDONE, dib});
    }
    const ScanJobResult result = runScanJob({}, hooks);
    EXPECT_EQ(result.pagesWritten, 5);
    EXPECT_EQ(freedAtTransfer, (QList<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(freedPages, 5);
}

// In each row, two pages arrive, then the third ends in failure or cancel, and then the source
// asks to be closed. The job must keep both pages and report why it stopped.
TEST_F(PageWriting, ABatchCutShortKeepsItsPagesAndSaysHow) {
    const struct {
        const char* name;
        TW_UINT16 thirdPage;
        QString failureText;
        bool cancelled;
    } rows[] = {
        {"failure with a reason", TWRC_FAILURE, "Document feeder jammed", false},
        {"failure without one", TWRC_FAILURE, "", false},
        {"cancelled page", TWRC_CANCEL, "", true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // The folder, the recorded pages and the source are reset for each row, so no row sees
        // another row's files or calls.
        QDir(home.work()).removeRecursively();
        ensureWorkFolder();
        written.clear();
        source = ScriptedSource{};
        source.failureText = r.failureText;
        ScriptedDsm dsm(source);
        source.events = {MSG_XFERREADY, MSG_CLOSEDSREQ};
        source.pages = {{TWRC_XFERDONE, colourPage(qRgb(9, 9, 9), 10)},
                        {TWRC_XFERDONE, colourPage(qRgb(9, 9, 9), 10)},
                        {r.thirdPage, nullptr}};
        // A failure with a reason is expected to show a message box, so the scripted prompter is
        // given an OK answer for it.
        if (!r.failureText.isEmpty())
            prompter.answer(Answer::Ok);
        const ScanJobResult result = runScanJob({}, hooks);
        EXPECT_TRUE(result.acquired);
        EXPECT_FALSE(result.complete);
        EXPECT_EQ(result.cancelled, r.cancelled);
        EXPECT_EQ(result.stopReason, r.failureText);
        EXPECT_EQ(result.pagesWritten, 2);
        EXPECT_EQ(fileNames(), (QStringList{"Page1.jpg", "Page2.jpg"}));
    }
}

// A close request with no transfer ready means nothing was acquired, and the job must not create
// any file.
TEST_F(PageWriting, NoImageTakesTheAbortPath) {
    ScriptedDsm dsm(source);
    source.events = {MSG_CLOSEDSREQ};
    const ScanJobResult result = runScanJob({}, hooks);
    EXPECT_FALSE(result.acquired);
    EXPECT_EQ(result.pagesWritten, 0);
    EXPECT_TRUE(fileNames().isEmpty());
}

TEST_F(PageWriting, TheUsersCancelIsToldApartFromTheSources) {
    // With its dialog shown, a source asks to be closed when the user cancels
    // there; without it, at the end of every batch.
    const TW_HANDLE none = nullptr;
    const struct {
        const char* name;
        bool sourceUi;
        std::vector<TW_UINT16> transfers;
        const char* failureText;
        bool userCancelled;
        QString status;
    } rows[] = {
        {"dialog closed before scanning", true, {}, "", true, "Scan cancelled"},
        {"source closed before scanning", false, {}, "", false, ""},
        {"the third sheet cancelled, then the dialog closed",
         true,
         {TWRC_XFERDONE, TWRC_XFERDONE, TWRC_CANCEL},
         "",
         true,
         "Scan cancelled: 2 pages kept"},
        {"the source's own cancel", false, {TWRC_XFERDONE, TWRC_CANCEL}, "", false, ""},
        {"the dialog closed after a jam",
         true,
         {TWRC_XFERDONE, TWRC_FAILURE},
         "Document feeder jammed",
         true,
         ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        QDir(home.work()).removeRecursively();
        ensureWorkFolder();
        source = ScriptedSource{};
        source.failureText = r.failureText;
        ScriptedDsm dsm(source);
        source.events = {MSG_CLOSEDSREQ};
        // MSG_XFERREADY comes before the close request only when there are transfers. Otherwise
        // the close request is the only event.
        if (!r.transfers.empty())
            source.events.push_front(MSG_XFERREADY);
        for (TW_UINT16 rc : r.transfers)
            source.pages.push_back(
                {rc, rc == TWRC_XFERDONE ? colourPage(qRgb(9, 9, 9), 10) : none});
        // A non-empty failure reason makes the job show a box, which the prompter answers with OK.
        if (*r.failureText)
            prompter.answer(Answer::Ok);
        ScanJobOptions options;
        options.showSourceUi = r.sourceUi;
        const ScanJobResult result = runScanJob(options, hooks);
        EXPECT_EQ(result.userCancelled, r.userCancelled);
        EXPECT_FALSE(result.noScanner);
        // scanCancelledText gives the user-facing message. It is empty when the source, not the
        // user, ended the scan, and also when a jam was already reported in a box.
        EXPECT_EQ(scanCancelledText(result), r.status);
    }
}

// userSelects = false makes the user cancel the source selection. The source must then never be
// opened, no file is made, and no message box is shown.
TEST_F(PageWriting, ACancelledSelectionScansNothing) {
    ScriptedDsm dsm(source);
    source.userSelects = false;
    source.events = {MSG_XFERREADY};
    source.pages.push_back({TWRC_XFERDONE, colourPage(qRgb(9, 9, 9), 10)});
    ScanJobOptions options;
    options.showSelectSource = true;
    const ScanJobResult result = runScanJob(options, hooks);
    EXPECT_FALSE(result.acquired);
    EXPECT_TRUE(result.userCancelled);
    EXPECT_EQ(scanCancelledText(result), "Scan cancelled");
    EXPECT_FALSE(source.calls.contains(callName(DAT_IDENTITY, MSG_OPENDS)));
    EXPECT_TRUE(fileNames().isEmpty());
    EXPECT_TRUE(prompter.boxes.isEmpty());
}

TEST_F(PageWriting, TheProgressLineCountsThePagesWritten) {
    QStringList progress;
    // For lines ending in "scanned", the third word from the end is the count. In "Scanning page 2
    // - 1 page scanned" that word is "1", and it must equal the number of pages already reported
    // as written.
    hooks.progress = [&](const QString& text) {
        // Each line is told after its page's hook: the page is there.
        if (text.endsWith("scanned")) {
            EXPECT_EQ(written.size(), text.section(' ', -3, -3).toInt()) << qPrintable(text);
        }
        progress << text;
    };
    scan({{qRgb(9, 9, 9), 10}, {qRgb(9, 9, 9), 12}, {qRgb(9, 9, 9), 14}});
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.first(), "Scanning page 1");
    EXPECT_EQ(progress.last(), "3 pages scanned") << "no sheet transfers after the last";
    // Each sheet number appears in a set, so repeated lines for the same sheet are allowed, but
    // sheets 1 to 3 must each appear.
    QSet<QString> sheets;
    for (const QString& text : progress.filter(QRegularExpression("^Scanning page ")))
        sheets << text.section(' ', 2, 2);
    EXPECT_EQ(sheets, (QSet<QString>{"1", "2", "3"})) << qPrintable(progress.join('|'));
}

// The text names the sheet being transferred and counts the pages written, which can be fewer than
// the sheets when blank sheets are skipped. With no transfer under way, only the count is shown.
TEST(ScanProgressText, NamesTheSheetUnderWayAndCountsThePagesWritten) {
    const struct {
        int sheet, written;
        bool transferring;
        QString text;
    } rows[] = {
        {1, 0, true, "Scanning page 1"},
        {2, 1, true, "Scanning page 2 - 1 page scanned"},
        {4, 3, true, "Scanning page 4 - 3 pages scanned"},
        {4, 2, true, "Scanning page 4 - 2 pages scanned"}, // one blank sheet skipped
        {1, 1, false, "1 page scanned"},
        {10, 10, false, "10 pages scanned"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(scanProgressText(r.sheet, r.written, r.transferring), r.text);
}

// Page1, Page2, Page5 and cover.jpg are four files, so numbering by file count would give 5. The
// new pages must be 6 and 7, and Page5 and the cover must keep their bytes.
TEST_F(PageWriting, NewPagesNeverReplaceAFileOfTheFolder) {
    // A gap in the numbers and a stray picture: the count of files (4) would
    // name the new page Page5.jpg, which is a page of the project.
    home.addPages(2);
    home.addPages(1, 5);
    writeBytes(home.work() + "/cover.jpg", testJpeg({8, 8}, 3));
    const QByteArray page5 = readBytes(pageFile(5));
    const QByteArray cover = readBytes(home.work() + "/cover.jpg");
    ScanJobOptions options;
    options.existingPages = pageCount();
    scan({{qRgb(0, 255, 0), 12}, {qRgb(0, 255, 0), 14}}, options);
    EXPECT_EQ(written, (QStringList{"6 Page6.jpg", "7 Page7.jpg"}));
    EXPECT_EQ(readBytes(pageFile(5)), page5);
    EXPECT_EQ(readBytes(home.work() + "/cover.jpg"), cover);
    EXPECT_EQ(loadJpegFile(pageFile(7)).width(), 14);
}

// The expected number is the larger of the strip count and the highest page number, plus one. For
// "a gap", max(3, 5) + 1 = 6. Names match case-insensitively and ignore leading zeros, so
// Page0009.jpg counts as 9. Names with other characters and files that are not JPEGs are ignored.
TEST(FirstNewPageNumber, ComesAfterTheCountAndTheHighestPageNumber) {
    const struct {
        const char* name;
        QStringList files;
        int stripCount;
        int expected;
    } rows[] = {
        {"empty project", {}, 0, 1},
        {"pages 1 to 3", {"Page1.jpg", "Page2.jpg", "Page3.jpg"}, 3, 4},
        {"a gap", {"Page1.jpg", "Page2.jpg", "Page5.jpg"}, 3, 6},
        {"only a high page", {"Page7.jpg"}, 1, 8},
        {"a stray picture", {"Page1.jpg", "cover.jpg"}, 2, 3},
        {"stray pictures outnumber the pages", {"Page1.jpg", "a.jpg", "b.jpg", "c.jpg"}, 4, 5},
        {"a page name in other letters", {"Page1.jpg", "page4.JPG"}, 2, 5},
        {"leading zeros", {"Page1.jpg", "Page0009.jpg"}, 2, 10},
        {"the strip shows more than the folder holds", {"Page1.jpg"}, 6, 7},
        {"not a page name", {"Page1.jpg", "Page2b.jpg", "Page-9.jpg", "Page 8.jpg"}, 4, 5},
        {"other files do not count", {"Page1.jpg", "Page9.png", "notes.txt"}, 1, 2},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // Each row gets its own home, whose work folder firstNewPageNumber reads.
        TestHome home;
        for (const QString& f : r.files)
            writeBytes(home.work() + "/" + f, "x");
        EXPECT_EQ(firstNewPageNumber(r.stripCount), r.expected);
    }
}

TEST(FirstNewPageNumber, NoNumberAfterTheLargestThereIs) {
    // One name holds the largest int and the other a number too large for one. Neither leaves a
    // next number, so both must raise an error instead of wrapping around.
    for (const char* name : {"Page2147483647.jpg", "Page99999999999999999999.jpg"}) {
        TestHome home;
        writeBytes(home.work() + "/" + name, "x");
        try {
            firstNewPageNumber(1);
            ADD_FAILURE() << name;
        } catch (const Error& e) {
            EXPECT_TRUE(QString(e.what()).contains("No new page can be numbered")) << e.what();
        }
    }
}

// For grey output, the bytes must equal what encodeJpeg gives for the picture converted to RGB888
// and then to grey. Odd sizes and a 1 × 1 picture test row padding and edges.
TEST(EncodeScannedPage, GreyPagesGiveTheBytesOfEncodeJpeg) {
    const auto pixel = [](int x, int y) { return unsigned(qRgb(x * 7, y * 5, x ^ y)); };
    for (QSize size : {QSize(35, 39), QSize(39, 41), QSize(1, 1)}) {
        TW_HANDLE dib = makeDib(size.width(), size.height(), 24, {}, pixel);
        QImage picture;
        TWAIN_DibToPicture(dib, picture);
        QImage grey = picture.convertToFormat(QImage::Format_RGB888);
        ConvertToGrayscale(grey);
        double dpi = 0;
        EXPECT_EQ(encodeScannedPage(dib, true, 75, dpi), encodeJpeg(grey, 75))
            << size.width() << "x" << size.height();
    }
}

// Every size is tried with both row orders and with 24 and 32 bits per pixel. The bytes must match
// encoding the rendered picture at the same quality, and dpi must be width / 8.5.
TEST(EncodeScannedPage, ColourDibsGiveTheBytesOfThePicturePath) {
    // Colour DIBs are encoded in place; the result must be what rendering
    // them into a picture and encoding that gives.
    for (QSize size : {QSize(35, 39), QSize(39, 41), QSize(1, 1)})
        for (bool topDown : {false, true})
            for (int bits : {24, 32}) {
                const auto pixel = [](int x, int y) { return unsigned(qRgb(x * 7, y * 5, x ^ y)); };
                TW_HANDLE dib = makeDib(size.width(), size.height(), bits, {}, pixel, topDown);
                QImage picture;
                TWAIN_DibToPicture(dib, picture);
                const QByteArray expected = encodeJpeg(picture, 86);
                double dpi = 0;
                EXPECT_EQ(encodeScannedPage(dib, false, 86, dpi), expected)
                    << size.width() << "x" << size.height() << " " << bits
                    << (topDown ? " top-down" : "");
                EXPECT_DOUBLE_EQ(dpi, size.width() / 8.5);
            }
}

TEST(EncodeScannedPage, RecordsTheScanResolutionOfTheDibInTheJfifSegment) {
    // 11811 and 5906 pixels per metre: 300 and 150 dots per inch.
    for (const bool grey : {false, true})
        for (int bits : {24, 32}) {
            TW_HANDLE dib =
                makeDib(30, 20, bits, {}, [](int x, int y) { return unsigned(qRgb(x, y, 9)); });
            // Writes the resolution into the DIB's info header. 11811 × 0.0254 ≈ 299.99 and 5906 ×
            // 0.0254 ≈ 150.01, which become 300 and 150 in the JFIF segment.
            auto* header = reinterpret_cast<dib::InfoHeader*>(memory::lockBlock(dib));
            header->biXPelsPerMeter = 11811;
            header->biYPelsPerMeter = 5906;
            double dpi = 0;
            const QByteArray page = encodeScannedPage(dib, grey, 86, dpi);
            // JpegCheck::Whole reads the whole stream, so the page must also be a complete JPEG,
            // not only have a valid header.
            const JpegHeader h = readJpegHeader(page, {}, JpegCheck::Whole);
            EXPECT_EQ(h.density, (JpegDensity{1, 300, 150})) << bits << (grey ? " grey" : "");
            EXPECT_EQ(decodeJpeg(page).size(), QSize(30, 20));
        }
    // A DIB without a resolution gives a page without one.
    TW_HANDLE dib = makeDib(8, 8, 24, {}, [](int, int) { return 0u; });
    double dpi = 0;
    // With no pixels-per-metre values set, the page's JFIF density must be reported as unknown.
    EXPECT_FALSE(readJpegHeader(encodeScannedPage(dib, false, 86, dpi)).density.known());
}
