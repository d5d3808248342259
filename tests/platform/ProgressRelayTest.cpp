#include "platform/ProgressRelay.h"

#include <QCoreApplication>
#include <QObject>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include <thread>

using namespace corvidane;

namespace {

// Reports from a worker arrive on the context's thread, in order, each once.
TEST(ProgressRelay, ReportsFromAWorkerArriveInOrderOnTheContextsThread) {
    QObject context;
    ProgressRelay relay(&context);
    QList<int> shown;
    bool onContextThread = true;
    std::thread worker([&] {
        for (int page = 1; page <= 5; ++page)
            relay.report(0, [&, page] {
                onContextThread = onContextThread && QThread::currentThread() == context.thread();
                shown << page;
            });
    });
    worker.join();
    QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 5, 5000);
    EXPECT_EQ(shown, (QList<int>{1, 2, 3, 4, 5}));
    EXPECT_TRUE(onContextThread);
}

// However many reports come in before the loop turns, one delivery is
// queued; up to 16 are shown whole.
TEST(ProgressRelay, ABurstIsOneDeliveryAndAShortOneIsShownWhole) {
    QObject context;
    ProgressRelay relay(&context, 0);
    QList<int> shown;
    for (int page = 1; page <= 16; ++page)
        relay.report(page % 2, [&, page] { shown << page; });
    QTRY_COMPARE_WITH_TIMEOUT(relay.deliveries(), 1, 5000);
    QCoreApplication::processEvents();
    EXPECT_EQ(relay.deliveries(), 1);
    EXPECT_EQ(shown.size(), 16);
}

// Past the first 16 and out of time, a delivery shows only the newest report
// of each kind, still in the order they came.
TEST(ProgressRelay, ABacklogSkipsToTheNewestOfEachKind) {
    QObject context;
    ProgressRelay relay(&context, 0);
    QStringList shown;
    for (int page = 1; page <= 30; ++page)
        relay.report(0, [&, page] { shown << QString("layout %1").arg(page); });
    for (int page = 1; page <= 5; ++page)
        relay.report(1, [&, page] { shown << QString("write %1").arg(page); });
    relay.report(0, [&] { shown << "layout 31"; });
    relay.flush();
    ASSERT_EQ(shown.size(), 18);
    EXPECT_EQ(shown.at(15), "layout 16");
    EXPECT_EQ(shown.at(16), "write 5");
    EXPECT_EQ(shown.at(17), "layout 31");
    EXPECT_EQ(relay.shown(), 18);
    // The delivery queued by the first report finds nothing left.
    QCoreApplication::processEvents();
    EXPECT_EQ(relay.deliveries(), 1);
}

// A context that is gone drops what was still to be shown.
TEST(ProgressRelay, NothingRunsAfterTheContextIsGone) {
    bool ran = false;
    {
        QObject context;
        ProgressRelay relay(&context);
        relay.report(0, [&] { ran = true; });
    }
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
}

} // namespace
