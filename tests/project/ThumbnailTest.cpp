// Thumbnails of page files: made at the size the strip draws them, never
// enlarged, and a null picture for a file that is no readable JPEG.

#include "project/Thumbnail.h"
#include "support/JpegFixtures.h"
#include "support/TestHome.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace corvidane;
using namespace corvidane::test;

TEST(Thumbnail, IsMadeAtTheSizeTheStripDrawsItNeverLarger) {
    struct Row {
        const char* name;
        QSize page;
        QSize thumbnail;
    };
    const Row rows[] = {
        {"letter page at 300 dpi", {2550, 3300}, {128, 166}},
        {"landscape page", {3300, 2550}, {184, 142}},
        {"strip of paper, limited by the width", {3000, 200}, {184, 12}},
        {"tall and narrow, limited by the height", {300, 3000}, {16, 166}},
        {"exactly the drawn size", {184, 166}, {184, 166}},
        {"small picture kept as it is", {40, 52}, {40, 52}},
        {"odd size", {35, 39}, {35, 39}},
    };
    TestHome home;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = QDir(home.work()).filePath("page.jpg");
        writeBytes(path, testJpeg(row.page, 3));
        const QImage thumbnail = makeThumbnail(path);
        EXPECT_EQ(thumbnail.size(), row.thumbnail);
        EXPECT_LE(thumbnail.width(), kThumbnailWidth);
        EXPECT_LE(thumbnail.height(), kThumbnailHeight);
        // The picture is the page's, reduced: the ramp's corners stay apart.
        const QImage reduced =
            testPicture(row.page, 3)
                .scaled(row.thumbnail, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        for (const QPoint corner :
             {QPoint(0, 0), QPoint(row.thumbnail.width() - 1, row.thumbnail.height() - 1)}) {
            const QRgb want = reduced.pixel(corner), got = thumbnail.pixel(corner);
            EXPECT_NEAR(qRed(got), qRed(want), 24) << corner.x() << "," << corner.y();
            EXPECT_NEAR(qGreen(got), qGreen(want), 24) << corner.x() << "," << corner.y();
        }
    }
}

TEST(Thumbnail, OfAFileThatIsNoReadableJpegIsNull) {
    TestHome home;
    const QDir work(home.work());
    writeBytes(work.filePath("garbage.jpg"), "not a picture at all");
    writeBytes(work.filePath("empty.jpg"), {});
    writeBytes(work.filePath("cut.jpg"), testJpeg({300, 400}).left(20));
    writeBytes(work.filePath("huge.jpg"), jpegClaiming({20000, 20000}));
    for (const char* name : {"garbage.jpg", "empty.jpg", "cut.jpg", "missing.jpg", "huge.jpg"})
        EXPECT_TRUE(makeThumbnail(work.filePath(name)).isNull()) << name;
    EXPECT_TRUE(makeThumbnail(work.path()).isNull()) << "a folder";
}

// The strip only shows pages: one cut short in its picture data shows what
// its data hold, as large as the whole page's thumbnail.
TEST(Thumbnail, OfAPageCutShortShowsWhatItHolds) {
    TestHome home;
    const QDir work(home.work());
    const QByteArray whole = testJpeg({300, 400});
    writeBytes(work.filePath("whole.jpg"), whole);
    writeBytes(work.filePath("cut.jpg"), whole.left(whole.size() / 2));
    const QImage thumbnail = makeThumbnail(work.filePath("cut.jpg"));
    ASSERT_FALSE(thumbnail.isNull());
    EXPECT_EQ(thumbnail.size(), makeThumbnail(work.filePath("whole.jpg")).size());
}
