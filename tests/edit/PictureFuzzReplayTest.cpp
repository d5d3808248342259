// Replays the picture-intake fuzz target's seeds and every crash it has
// found, without libFuzzer, so that a fixed fault stays fixed.

#include "support/PictureIntakeExercise.h"
#include "support/TestHome.h"

#include <QDir>
#include <QDirIterator>
#include <gtest/gtest.h>

using namespace corvidane::test;

namespace {

TEST(PictureFuzzReplay, SeedsAndCrashReproducersGoThroughIntakeAsExpected) {
    const QDir data(QString(CORVIDANE_TEST_DATA) + "/edit");
    int replayed = 0;
    for (const char* folder : {"fuzz-seeds", "fuzz-crashes"}) {
        QDirIterator it(data.filePath(folder), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            EXPECT_EQ(exercisePictureIntake(readBytes(file)), QString()) << qPrintable(file);
            ++replayed;
        }
    }
    EXPECT_GE(replayed, 18); // the seeds are there
}

} // namespace
