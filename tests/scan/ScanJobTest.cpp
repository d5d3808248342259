// The scan job's page processing: grey conversion, the resolution estimate,
// numbering after the existing pages, and a page file that cannot be written.

#include "scan/ScanJob.h"
#include "ScanTestSupport.h"
#include "platform/Error.h"
#include "platform/JpegCodec.h"
#include "project/Workspace.h"
#include "support/ScriptedPrompter.h"
#include "support/TestHome.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace corvidane;
using namespace corvidane::test;
using namespace corvidane::twain;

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
        QImage page(3, 2, QImage::Format_RGB888);
        page.fill(QColor::fromRgb(r.in));
        ConvertToGrayscale(page);
        EXPECT_EQ(page.pixel(2, 1), qRgb(r.out, r.out, r.out))
            << qRed(r.in) << "," << qGreen(r.in) << "," << qBlue(r.in);
    }
}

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

TEST(EstimatedDpi, IsTheWidthOverEightAndAHalfInches) {
    EXPECT_DOUBLE_EQ(estimatedDpiOf(2550), 300.0);
    EXPECT_DOUBLE_EQ(estimatedDpiOf(2754), 324.0);
    EXPECT_FALSE(estimatedDpiOf(2754) > kRescanAboveDpi);
    EXPECT_NEAR(estimatedDpiOf(2755), 324.1, 0.05);
    EXPECT_TRUE(estimatedDpiOf(2755) > kRescanAboveDpi);
}

namespace {

class PageWriting : public ::testing::Test {
protected:
    TestHome home;
    ScriptedPrompter prompter;
    ScriptedSource source;

    // Acquires `colours.size()` one-colour pages of the given widths.
    void acquire(const std::vector<std::pair<QRgb, int>>& pages) {
        ScriptedDsm dsm(source);
        source.events = {MSG_XFERREADY};
        for (const auto& [colour, width] : pages)
            source.pages.push_back(
                {TWRC_XFERDONE,
                 makeDib(width, 20, 24, {}, [c = colour](int, int) { return unsigned(c); })});
        TWAIN_SetSourceUiHidden(true);
        ASSERT_TRUE(acquireScanBatch(ScanJobOptions{}));
    }
};

} // namespace

TEST_F(PageWriting, NewPagesFollowTheExistingOnesInBatchOrder) {
    home.addPages(3);
    acquire({{qRgb(255, 0, 0), 30}, {qRgb(0, 0, 255), 50}});
    ScanJobOptions options;
    options.existingPages = 3;
    options.quality = 100;
    QStringList written, statuses;
    ScanJobHooks hooks;
    hooks.pageWritten = [&](int n, const QString& path) {
        written << QString("%1 %2").arg(n).arg(QFileInfo(path).fileName());
    };
    hooks.status = [&](const QString& s) { statuses << s; };
    const double dpi = writeScannedPages(options, hooks);
    EXPECT_EQ(written, (QStringList{"4 Page4.jpg", "5 Page5.jpg"}));
    EXPECT_EQ(statuses, (QStringList{"Processing Images", "Processing Images"}));
    EXPECT_DOUBLE_EQ(dpi, 50 / 8.5) << "the last page's width counts";
    const QImage first = loadJpegFile(pageFile(4));
    EXPECT_EQ(first.size(), QSize(30, 20)) << "each page file has its own image's size";
    EXPECT_GT(qRed(first.pixel(15, 10)), 240);
    EXPECT_EQ(loadJpegFile(pageFile(5)).size(), QSize(50, 20));
    EXPECT_EQ(pageCount(), 5);
}

TEST_F(PageWriting, GreyPagesAreEncodedAsThreeComponentGrey) {
    acquire({{qRgb(255, 0, 0), 16}});
    ScanJobOptions options;
    options.convertToGray = true;
    options.quality = 100;
    QStringList statuses;
    ScanJobHooks hooks;
    hooks.status = [&](const QString& s) { statuses << s; };
    writeScannedPages(options, hooks);
    EXPECT_EQ(statuses, (QStringList{"Processing Images", "Processing Image"}));
    const QImage page = loadJpegFile(pageFile(1));
    const QRgb p = page.pixel(8, 10);
    EXPECT_NEAR(qRed(p), 76, 2);
    EXPECT_NEAR(qGreen(p), 76, 2);
    EXPECT_NEAR(qBlue(p), 76, 2);
}

TEST_F(PageWriting, APageThatCannotBeWrittenEndsTheJobThere) {
    acquire({{qRgb(1, 2, 3), 8}, {qRgb(4, 5, 6), 8}, {qRgb(7, 8, 9), 8}});
    // Page2.jpg cannot be made: a folder has its name.
    ASSERT_TRUE(QDir(home.work()).mkdir("Page2.jpg"));
    ScanJobOptions options;
    EXPECT_THROW(writeScannedPages(options), Error);
    EXPECT_TRUE(QFileInfo(pageFile(1)).isFile());
    EXPECT_FALSE(QFileInfo::exists(pageFile(3)));
    const QStringList leftovers = QDir(home.work()).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(leftovers, QStringList{"Page1.jpg"}) << "no half-written file stays";
}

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
