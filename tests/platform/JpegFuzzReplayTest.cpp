// Replays the JPEG reader's fuzz seeds and every crash the fuzzer has found,
// without libFuzzer, so that a fixed fault stays fixed.

#include "platform/Error.h"
#include "platform/JpegImage.h"
#include "support/FuzzInputs.h"
#include "support/JpegReaderExercise.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

using namespace corvidane;
using namespace corvidane::test;

namespace {

TEST(JpegFuzzReplay, SeedsAndCrashReproducersReadAsExpected) {
    const QStringList inputs = fuzzInputs("jpeg");
    int whole = 0;
    for (const QString& file : inputs) {
        const QByteArray bytes = readBytes(file);
        EXPECT_EQ(exerciseJpegReader(bytes), QString()) << qPrintable(file);
        try {
            JpegImage::fromData(bytes, file, JpegCheck::Whole);
            ++whole;
        } catch (const Error&) {
            // damaged seeds are refused; the exercise above checked how
        }
    }
    EXPECT_GE(inputs.size(), 10); // the seeds are there
    EXPECT_GE(whole, 6);          // and the good ones among them pass the walk
}

} // namespace
