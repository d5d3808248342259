// Scanned images with one owner: taken out of the batch list, freed when the
// owner goes; and the DIB reader's fuzz inputs replayed.

#include "ScanTestSupport.h"
#include "scan/MultiTWAIN.h"
#include "support/DibReaderExercise.h"
#include "support/FuzzInputs.h"
#include "support/ScriptedPrompter.h"
#include "support/TestHome.h"

#include <QImage>
#include <gtest/gtest.h>

using namespace corvidane;
using namespace corvidane::test;
using namespace corvidane::twain;

namespace {

// Reads the colour of the top-left pixel through TWAIN_DibToPicture; each test page is 1 x 1 with
// red equal to its page number, so the result tells which scanned page a handle holds.
int redOf(TW_HANDLE dib) {
    QImage picture;
    TWAIN_DibToPicture(dib, picture);
    return qRed(picture.pixel(0, 0));
}

TEST(ScannedImage, TakingASlotHandsTheImageOverAndEmptiesTheSlot) {
    ScriptedPrompter prompter;
    ScriptedSource source;
    TWAIN_SetSourceUiHidden(true);
    ScriptedDsm dsm(source);
    source.events = {MSG_XFERREADY};
    // Page n is a one-pixel DIB with red n, so slot 0 holds red 1 and slot 1 holds red 2.
    for (int n = 1; n <= 2; ++n)
        source.pages.push_back(
            {TWRC_XFERDONE, makeDib(1, 1, 24, {}, [n](int, int) { return qRgb(n, 0, 0); })});
    TWAIN_AcquireBatch();
    ASSERT_EQ(TWAIN_BatchCount(), 2);

    // Taking slot 1 moves the second page into the owner; the batch keeps a null entry in its
    // place.
    ScannedImage second = TWAIN_TakeBatchImage(1);
    ASSERT_TRUE(second);
    EXPECT_EQ(redOf(second.get()), 2);
    EXPECT_EQ(TWAIN_BatchImage(1), nullptr);
    EXPECT_FALSE(TWAIN_TakeBatchImage(1)) << "a slot is taken once";
    EXPECT_EQ(TWAIN_BatchCount(), 2) << "the count tells what the acquire stored";
    // -1, the stored count 2 and kBatchCapacity all lie outside the stored slots, and each gives
    // an empty owner.
    for (int outside : {-1, 2, kBatchCapacity})
        EXPECT_FALSE(TWAIN_TakeBatchImage(outside)) << outside;

    {
        ScannedImage first = TWAIN_TakeBatchImage(0);
        EXPECT_EQ(redOf(first.get()), 1);
    } // freed here; the sanitizer build reports a leak otherwise
    EXPECT_EQ(TWAIN_BatchImage(0), nullptr);
    second.reset();
    EXPECT_EQ(TwainState(), 1);
    EXPECT_EQ(prompter.unansweredBoxes(), 0);
}

TEST(ScannedImage, AnOwnerOfNoneFreesNothing) {
    ScannedImage none;
    EXPECT_FALSE(none);
    // The owner wraps a 16-byte block from allocBlock and releases it when the test's scope ends.
    ScannedImage block(memory::allocBlock(16));
    ASSERT_TRUE(block);
    EXPECT_EQ(memory::blockSize(block.get()), 16u);
}

TEST(DibFuzzReplay, SeedsAndCrashReproducersReadAsExpected) {
    const QStringList inputs = fuzzInputs("dib");
    for (const QString& file : inputs)
        EXPECT_EQ(exerciseDibReader(readBytes(file)), QString()) << qPrintable(file);
    // With fewer than ten inputs the loop above could pass having checked nothing.
    EXPECT_GE(inputs.size(), 10); // the seeds are there
}

} // namespace
