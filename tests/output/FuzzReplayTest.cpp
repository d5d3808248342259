// Replays the fuzz target's seed files and every crash it has found, without
// libFuzzer, so that a fixed fault stays fixed.

#include "support/ProjectReaderExercise.h"
#include "support/TestHome.h"

#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace corvidane::test;

namespace {

TEST(FuzzReplay, SeedsAndCrashReproducersReadAsExpected) {
    const QDir data(QString(CORVIDANE_TEST_DATA) + "/output");
    int replayed = 0;
    for (const char* folder : {"fuzz-seeds", "fuzz-crashes"}) {
        QDirIterator it(data.filePath(folder), QDir::Files);
        while (it.hasNext()) {
            const QString file = it.next();
            QTemporaryDir scratch;
            EXPECT_EQ(exerciseProjectReader(readBytes(file), scratch.path()), QString())
                << qPrintable(file);
            ++replayed;
        }
    }
    EXPECT_GE(replayed, 10); // the seeds are there
}

} // namespace
