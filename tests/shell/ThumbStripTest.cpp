// The strip with more pages than it keeps thumbnails of: the cells on screen
// and one screenful each side are decoded, at most kThumbnailCacheSize
// thumbnails are kept, and scrolling brings the new cells' thumbnails in and
// forgets the farthest.

#include "shell/ThumbStrip.h"
#include "project/Thumbnail.h"
#include "support/TestHome.h"

#include <QDir>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <vector>

using namespace corvidane;
using namespace corvidane::test;

namespace {

constexpr int kPages = kThumbnailCacheSize + 60;

class StripWithManyPages : public ::testing::Test {
protected:
    void SetUp() override {
        paths = home.addPages(kPages, 1, {24, 30});
        strip.resize(5 * kThumbnailSize + 40, kThumbnailSize + 30);
        strip.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&strip));
    }

    // The rows whose cells are on screen.
    std::set<int> visibleRows() const {
        std::set<int> rows;
        for (int row = 0; row < strip.count(); ++row)
            if (strip.viewport()->rect().intersects(strip.visualRect(strip.model()->index(row, 0))))
                rows.insert(row);
        return rows;
    }

    void scrollToRow(int row) { strip.scrollTo(strip.model()->index(row, 0)); }

    TestHome home;
    QStringList paths;
    ThumbStrip strip;
};

} // namespace

TEST_F(StripWithManyPages, DecodesTheCellsOnScreenAndOneScreenfulBeyond) {
    strip.setFolder(home.work());
    EXPECT_EQ(strip.count(), kPages);
    QTRY_VERIFY_WITH_TIMEOUT(strip.thumbnailsReady(), 20000);
    const std::set<int> onScreen = visibleRows();
    const int shown = static_cast<int>(onScreen.size());
    ASSERT_GE(shown, 5);
    // At the start nothing lies to the left: the screen and one more to the right.
    EXPECT_EQ(strip.keptThumbnails(), 2 * shown);
    for (int row = 0; row < 2 * shown; ++row)
        ASSERT_EQ(strip.thumbnail(row), makeThumbnail(paths[row])) << row;
    EXPECT_TRUE(strip.thumbnail(2 * shown).isNull());
    EXPECT_TRUE(strip.thumbnail(kPages - 1).isNull());
}

TEST_F(StripWithManyPages, KeepsNoMoreThumbnailsThanTheCacheHoldsTheNearestToTheView) {
    strip.setFolder(home.work());
    QTRY_VERIFY_WITH_TIMEOUT(strip.thumbnailsReady(), 20000);
    // Across the whole strip a screenful at a time: every page is decoded
    // once on the way, the cache keeps the nearest and forgets the first.
    QScrollBar* bar = strip.horizontalScrollBar();
    while (bar->value() < bar->maximum()) {
        bar->setValue(std::min(bar->maximum(), bar->value() + bar->pageStep()));
        QTRY_VERIFY_WITH_TIMEOUT(strip.thumbnailsReady(), 20000);
        ASSERT_LE(strip.keptThumbnails(), kThumbnailCacheSize);
    }
    EXPECT_EQ(strip.keptThumbnails(), kThumbnailCacheSize);
    for (int row : visibleRows())
        EXPECT_EQ(strip.thumbnail(row), makeThumbnail(paths[row])) << row;
    EXPECT_EQ(strip.thumbnail(kPages - 1), makeThumbnail(paths.last()));
    EXPECT_TRUE(strip.thumbnail(0).isNull());

    // And back: the first page is decoded again.
    bar->setValue(0);
    QTRY_VERIFY_WITH_TIMEOUT(strip.thumbnailsReady(), 20000);
    EXPECT_EQ(strip.thumbnail(0), makeThumbnail(paths.first()));
    EXPECT_LE(strip.keptThumbnails(), kThumbnailCacheSize);
}

TEST_F(StripWithManyPages, AScrollBeforeTheFirstCellsAreDecodedWantsTheCellsNowOnScreen) {
    strip.setFolder(home.work());
    // Straight to the far end, before the first cells are decoded.
    scrollToRow(kPages - 1);
    const std::set<int> onScreen = visibleRows();
    ASSERT_TRUE(onScreen.count(kPages - 1));
    QTRY_VERIFY_WITH_TIMEOUT(strip.thumbnailsReady(), 20000);
    for (int row : onScreen)
        EXPECT_EQ(strip.thumbnail(row), makeThumbnail(paths[row])) << row;
    // Then one screenful to the left; nothing lies to the right.
    const int shown = static_cast<int>(onScreen.size());
    const int firstWanted = *onScreen.begin() - shown;
    EXPECT_FALSE(strip.thumbnail(firstWanted).isNull());
    EXPECT_TRUE(strip.thumbnail(firstWanted - 1).isNull());
    // The first cells may have been decoded before the jump; nothing more.
    EXPECT_LE(strip.keptThumbnails(), 4 * shown);
}

TEST_F(StripWithManyPages, AnUnreadablePageIsNotDecodedAgainOnEveryScroll) {
    writeBytes(paths[1], "garbage, no JPEG");
    strip.setFolder(home.work());
    QTRY_VERIFY_WITH_TIMEOUT(strip.thumbnailsReady(), 20000);
    EXPECT_TRUE(strip.thumbnail(1).isNull());
    QSignalSpy finished(&strip, &ThumbStrip::thumbnailsFinished);
    strip.horizontalScrollBar()->setValue(strip.horizontalScrollBar()->value() + 7);
    EXPECT_TRUE(strip.thumbnailsReady());
    EXPECT_EQ(finished.count(), 0);
}

TEST_F(StripWithManyPages, ARefreshForgetsThumbnailsOfChangedAndVanishedFiles) {
    strip.setFolder(home.work());
    QTRY_VERIFY_WITH_TIMEOUT(strip.thumbnailsReady(), 20000);
    writeBytes(paths[0], testJpeg({60, 20}, 77));
    QFile touched(paths[0]);
    ASSERT_TRUE(touched.open(QIODevice::ReadWrite));
    touched.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime);
    touched.close();
    ASSERT_TRUE(QFile::remove(paths[2]));
    strip.refresh();
    EXPECT_EQ(strip.count(), kPages - 1);
    EXPECT_TRUE(strip.thumbnail(0).isNull()) << "the changed page's old thumbnail";
    EXPECT_EQ(strip.thumbnail(1), makeThumbnail(paths[1])) << "an unchanged page, kept";
    QTRY_VERIFY_WITH_TIMEOUT(strip.thumbnailsReady(), 20000);
    EXPECT_EQ(strip.thumbnail(0), makeThumbnail(paths[0]));
    EXPECT_EQ(strip.thumbnail(0).size(), QSize(60, 20));
    EXPECT_LE(strip.keptThumbnails(), kThumbnailCacheSize);
}

// Scrolled to the middle of 200 pages, the strip asks for the cells on
// screen first, left to right, then outwards from them, one screenful each
// side: the next cell to the right before the next to the left. The decoding is held while the view
// is placed and runs on one thread, so the order of the asks is the plan's.
TEST(StripDecodeOrder, TheVisibleRowsAreAskedForFirstThenOutwards) {
    TestHome home;
    const QStringList paths = home.addPages(200, 1, {8, 8});
    ThumbStrip strip;
    strip.resize(5 * kThumbnailSize + 40, kThumbnailSize + 30);
    strip.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&strip));
    std::mutex mutex;
    QStringList asked;
    strip.setDecodeThreads(1);
    strip.setThumbnailMaker([&](const QString& path) {
        const std::lock_guard lock(mutex);
        asked << path;
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::white);
        return image;
    });
    strip.setDecodingHeld(true);
    strip.setFolder(home.work());
    ASSERT_EQ(strip.count(), 200);
    strip.scrollTo(strip.model()->index(100, 0), QAbstractItemView::PositionAtCenter);
    QTRY_VERIFY_WITH_TIMEOUT(
        strip.viewport()->rect().contains(strip.visualRect(strip.model()->index(100, 0)).center()),
        5000);
    std::vector<int> visible;
    for (int row = 0; row < strip.count(); ++row)
        if (strip.viewport()->rect().intersects(strip.visualRect(strip.model()->index(row, 0))))
            visible.push_back(row);
    ASSERT_GE(visible.size(), 5u);
    ASSERT_GT(visible.front(), 50);
    EXPECT_FALSE(strip.thumbnailsReady());
    {
        const std::lock_guard lock(mutex);
        EXPECT_TRUE(asked.isEmpty()) << "nothing is decoded while held";
    }

    strip.setDecodingHeld(false);
    QTRY_VERIFY_WITH_TIMEOUT(strip.thumbnailsReady(), 20000);
    const std::lock_guard lock(mutex);
    QStringList expected;
    for (int row : visible)
        expected << paths[row];
    const int first = visible.front(), last = visible.back();
    const int shown = static_cast<int>(visible.size());
    for (int step = 1; step <= shown; ++step)
        expected << paths[last + step] << paths[first - step];
    EXPECT_EQ(asked.mid(0, shown), expected.mid(0, shown)) << "the cells on screen first";
    EXPECT_EQ(asked, expected) << "then outwards, one screenful each side, every page once";
    EXPECT_EQ(strip.keptThumbnails(), 3 * shown);
}
