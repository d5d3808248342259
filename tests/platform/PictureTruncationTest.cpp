#include "platform/PictureTruncation.h"
#include "support/PictureFixtures.h"
#include "support/TestHome.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

namespace corvidane::test {
namespace {

// Each fixture is whole as written and no longer whole once any of its
// picture data is gone; what follows the first picture may go.
TEST(PictureTruncation, CutFilesAreToldFromWholeOnes) {
    struct Row {
        const char* kind;
        std::function<bool(const QByteArray&)> whole;
        qsizetype spareTail; // bytes at the end the first picture does not need
    };
    const Row rows[] = {
        {"gif", gifFirstPictureWhole, 1}, // the trailer
        {"bmp", bitmapPixelsWhole, 0},
        {"bmp-rle", bitmapPixelsWhole, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.kind);
        QTemporaryDir dir;
        const QString path = dir.filePath("picture");
        writePictureFixture(row.kind, path);
        const QByteArray bytes = readBytes(path);
        EXPECT_TRUE(row.whole(bytes));
        EXPECT_TRUE(row.whole(bytes.left(bytes.size() - row.spareTail)));
        for (const qsizetype cut : {row.spareTail + 1, row.spareTail + 2, bytes.size() / 2,
                                    bytes.size() - 20, bytes.size()})
            EXPECT_FALSE(row.whole(bytes.left(bytes.size() - cut))) << cut << " bytes cut";
    }
}

} // namespace
} // namespace corvidane::test
