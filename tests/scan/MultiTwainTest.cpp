// The session layer against a scripted Source Manager: the calls it makes,
// the states it passes, the boxes it shows and the batch it returns.

#include "scan/MultiTWAIN.h"
#include "ScanTestSupport.h"
#include "support/ScriptedPrompter.h"

#include <QImage>
#include <QLibraryInfo>
#include <QSet>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

using namespace corvidane;
using namespace corvidane::test;
using namespace corvidane::twain;

namespace {

// Each constant is the text callName gives a DAT/MSG pair, as it appears in source.calls. Expected
// call orders can then be written as plain string lists.
const QString kOpenDsm = callName(DAT_PARENT, MSG_OPENDSM);
const QString kCloseDsm = callName(DAT_PARENT, MSG_CLOSEDSM);
const QString kOpenDs = callName(DAT_IDENTITY, MSG_OPENDS);
const QString kCloseDs = callName(DAT_IDENTITY, MSG_CLOSEDS);
const QString kEnable = callName(DAT_USERINTERFACE, MSG_ENABLEDS);
const QString kDisable = callName(DAT_USERINTERFACE, MSG_DISABLEDS);
const QString kGet = callName(DAT_IMAGENATIVEXFER, MSG_GET);
const QString kEndXfer = callName(DAT_PENDINGXFERS, MSG_ENDXFER);
const QString kReset = callName(DAT_PENDINGXFERS, MSG_RESET);
const QString kCallback = callName(DAT_CALLBACK, MSG_REGISTER_CALLBACK);
const QString kStatusText = callName(DAT_STATUSTEXT, MSG_GET);

// A one-pixel 24-bit page whose colour tells which page it was.
TW_HANDLE page(int n) {
    // The page number is stored in red, so it must stay within 0–255. This is why the capacity
    // test numbers its pages n % 250.
    return makeDib(1, 1, 24, {}, [n](int, int) { return qRgb(n, 0, 0); });
}

// Reads the number back by converting the DIB to a picture. Callers still free the handle
// afterwards.
int pageNumberOf(TW_HANDLE dib) {
    QImage picture;
    TWAIN_DibToPicture(dib, picture);
    return qRed(picture.pixel(0, 0));
}

// Each test gets a fresh prompter and scripted source. The layer's batch list, however, persists
// between tests, which SetUp and TearDown account for.
class Layer : public ::testing::Test {
protected:
    ScriptedPrompter prompter;
    ScriptedSource source;

    // The layer keeps listing the last batch until the next acquire; those
    // images belong to the test that made them and were freed there.
    QSet<TW_HANDLE> earlierBatch;

    void SetUp() override {
        // Tests run with the source's interface hidden unless they show it themselves. The earlier
        // batch's handles are noted so TearDown does not free them a second time.
        TWAIN_SetSourceUiHidden(true);
        for (int i = 0; i < TWAIN_BatchCount(); ++i)
            earlierBatch.insert(TWAIN_BatchImage(i));
    }
    // Frees only the batch images this test produced, plus the pages the source never handed over.
    // It then checks that the layer is back in state 1 and that the prompter reports no unanswered
    // box.
    void TearDown() override {
        for (int i = 0; i < TWAIN_BatchCount(); ++i)
            if (!earlierBatch.contains(TWAIN_BatchImage(i)))
                TWAIN_FreeDib(TWAIN_BatchImage(i));
        for (const auto& p : source.pages)
            TWAIN_FreeDib(p.dib);
        EXPECT_EQ(TwainState(), 1) << "every path ends with the Source Manager unloaded";
        EXPECT_EQ(prompter.unansweredBoxes(), 0);
    }
    // Page numbers follow position from 1, and every result uses one up. So {done, cancel, done}
    // yields pages 1 and 3. Only done results carry a DIB.
    void feed(std::initializer_list<TW_UINT16> results) {
        int n = 1;
        for (TW_UINT16 rc : results) {
            source.pages.push_back({rc, rc == TWRC_XFERDONE ? page(n) : nullptr});
            ++n;
        }
    }
    QStringList boxTexts() const {
        QStringList texts;
        for (const Box& b : prompter.boxes)
            texts << b.text;
        return texts;
    }
};

} // namespace

TEST_F(Layer, NoSourceManagerShowsTheLoadBoxAndReturnsNothing) {
    // A path to no file makes loading fail. The warning box is answered Ok from the script.
    TWAIN_SetSourceManagerPath("/nonexistent/libcorvidane-sane-dsm.so");
    prompter.answer(Answer::Ok);
    EXPECT_EQ(TWAIN_AcquireBatch(), nullptr);
    EXPECT_EQ(TWAIN_BatchCount(), 0);
    ASSERT_EQ(prompter.boxes.size(), 1);
    const Box& box = prompter.boxes[0];
    EXPECT_EQ(box.caption, "TWAIN Error");
    EXPECT_EQ(box.text, "Unable to load Source Manager (TWAIN_32.DLL)");
    EXPECT_EQ(box.icon, BoxIcon::Warning);
    EXPECT_EQ(box.buttons, QList<Answer>{Answer::Ok});

    // Selecting a source hits the same load failure and shows the same box. The path is cleared at
    // the end so it does not carry into later tests.
    prompter.answer(Answer::Ok);
    EXPECT_EQ(TWAIN_SelectImageSource(), 0);
    EXPECT_EQ(prompter.boxes.last().text, "Unable to load Source Manager (TWAIN_32.DLL)");
    TWAIN_SetSourceManagerPath({});
}

TEST_F(Layer, ALibraryWithoutDsmEntryIsNoSourceManager) {
    // Qt's own core library is a shared library without our entry point.
    TWAIN_SetSourceManagerPath(QLibraryInfo::path(QLibraryInfo::LibrariesPath) +
                               "/libQt6Core.so.6");
    prompter.answer(Answer::Ok);
    EXPECT_EQ(TWAIN_AcquireBatch(), nullptr);
    // The library loads, but because the entry point is missing it gets the same box as a missing
    // file.
    EXPECT_EQ(boxTexts(), QStringList{"Unable to load Source Manager (TWAIN_32.DLL)"});
    TWAIN_SetSourceManagerPath({});
}

TEST_F(Layer, NoSourceReportsTheLastErrorAndClosesTheSourceManagerAgain) {
    ScriptedDsm dsm(source);
    source.openSucceeds = false;
    prompter.answer(Answer::Ok);
    EXPECT_EQ(TWAIN_AcquireBatch(), nullptr);
    EXPECT_EQ(TWAIN_BatchCount(), 0);
    EXPECT_EQ(boxTexts(), QStringList{"TWAIN_ReportLastError: an error occurred"});
    EXPECT_EQ(prompter.boxes[0].caption, "TWAIN Error");
    // No source was opened, so no MSG_CLOSEDS appears. The status text is asked for to build the
    // message, and the Source Manager is then closed.
    EXPECT_EQ(source.calls, (QStringList{kOpenDsm, kOpenDs, kStatusText, kCloseDsm}));
}

TEST_F(Layer, EnableAnsweredWithAnOddCodeCountsAsEnabled) {
    ScriptedDsm dsm(source);
    // TWRC_CHECKSTATUS from enable is taken as success. Events are polled, a null event comes
    // first, then the close request leads to MSG_DISABLEDS.
    source.enableRc = TWRC_CHECKSTATUS;
    source.events = {MSG_NULL, MSG_CLOSEDSREQ};
    EXPECT_EQ(TWAIN_AcquireBatch(), nullptr);
    EXPECT_TRUE(prompter.boxes.isEmpty()) << "closing the source's dialog is no error";
    EXPECT_TRUE(source.calls.contains(kDisable)) << "state 5 was reached and left";
}

TEST_F(Layer, EnableFailureReportsTheLastError) {
    ScriptedDsm dsm(source);
    source.enableRc = TWRC_FAILURE;
    prompter.answer(Answer::Ok);
    EXPECT_EQ(TWAIN_AcquireBatch(), nullptr);
    EXPECT_EQ(boxTexts(), QStringList{"TWAIN_ReportLastError: an error occurred"});
    // Enable failed, so no MSG_DISABLEDS is sent, and the last call closes the Source Manager.
    EXPECT_FALSE(source.calls.contains(kDisable));
    EXPECT_EQ(source.calls.last(), kCloseDsm);
}

TEST_F(Layer, CloseRequestWithoutScanningEndsWithNothing) {
    ScriptedDsm dsm(source);
    TWAIN_SetSourceUiHidden(false);
    source.events = {MSG_CLOSEDSREQ};
    EXPECT_EQ(TWAIN_AcquireBatch(), nullptr);
    EXPECT_EQ(TWAIN_BatchCount(), 0);
    EXPECT_TRUE(prompter.boxes.isEmpty());
    // With the interface shown, the source is asked for it modeless. One event poll delivers the
    // close request, and the source is disabled and closed in the reverse order of opening.
    EXPECT_EQ(source.lastUi.ShowUI, TW_TRUE);
    EXPECT_EQ(source.lastUi.ModalUI, TW_FALSE);
    EXPECT_EQ(source.calls,
              (QStringList{kOpenDsm, kOpenDs, kCallback, kEnable,
                           callName(DAT_EVENT, MSG_PROCESSEVENT), kDisable, kCloseDs, kCloseDsm}));
}

TEST_F(Layer, AFeederBatchOfThreeFillsTheFirstSlots) {
    ScriptedDsm dsm(source);
    source.events = {MSG_XFERREADY};
    feed({TWRC_XFERDONE, TWRC_XFERDONE, TWRC_XFERDONE});
    const TW_HANDLE last = TWAIN_AcquireBatch();
    ASSERT_EQ(TWAIN_BatchCount(), 3);
    // The returned handle is the last page transferred. Indices past the count, or below 0, give
    // null.
    EXPECT_EQ(last, TWAIN_BatchImage(2));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(pageNumberOf(TWAIN_BatchImage(i)), i + 1);
    EXPECT_EQ(TWAIN_BatchImage(3), nullptr);
    EXPECT_EQ(TWAIN_BatchImage(-1), nullptr);
    // SetUp hid the interface, so ShowUI is false. Each of the three pages costs one MSG_GET
    // followed by one MSG_ENDXFER.
    EXPECT_EQ(source.lastUi.ShowUI, TW_FALSE);
    EXPECT_EQ(source.calls.count(kGet), 3);
    EXPECT_EQ(source.calls.count(kEndXfer), 3);
    EXPECT_TRUE(prompter.boxes.isEmpty());
}

TEST_F(Layer, ACancelledPageIsSkippedAndTheBatchGoesOn) {
    ScriptedDsm dsm(source);
    source.events = {MSG_XFERREADY};
    feed({TWRC_XFERDONE, TWRC_CANCEL, TWRC_XFERDONE});
    EXPECT_NE(TWAIN_AcquireBatch(), nullptr);
    ASSERT_EQ(TWAIN_BatchCount(), 2);
    EXPECT_EQ(pageNumberOf(TWAIN_BatchImage(0)), 1);
    // Page 2 was cancelled, so slot 1 holds page 3 and no gap is left.
    EXPECT_EQ(pageNumberOf(TWAIN_BatchImage(1)), 3);
}

TEST_F(Layer, ACancelledLastPageReturnsNoImageButKeepsTheCount) {
    ScriptedDsm dsm(source);
    // After the cancelled last page the source stays enabled until it asks
    // to be closed.
    source.events = {MSG_XFERREADY, MSG_CLOSEDSREQ};
    feed({TWRC_XFERDONE, TWRC_XFERDONE, TWRC_CANCEL});
    // Because the last transfer was cancelled, the return is null, yet the two earlier pages stay
    // counted.
    EXPECT_EQ(TWAIN_AcquireBatch(), nullptr);
    EXPECT_EQ(TWAIN_BatchCount(), 2);
}

TEST_F(Layer, AFailedTransferResetsAndKeepsTheEarlierPages) {
    ScriptedDsm dsm(source);
    source.events = {MSG_XFERREADY, MSG_CLOSEDSREQ};
    feed({TWRC_XFERDONE, TWRC_FAILURE, TWRC_XFERDONE});
    EXPECT_EQ(TWAIN_AcquireBatch(), nullptr);
    ASSERT_EQ(TWAIN_BatchCount(), 1);
    EXPECT_EQ(pageNumberOf(TWAIN_BatchImage(0)), 1);
    // The failure triggers one reset, which drops page 3 without a transfer. Its DIB stays in
    // source.pages for TearDown to free.
    EXPECT_EQ(source.calls.count(kReset), 1);
    EXPECT_EQ(source.calls.count(kGet), 2) << "no transfer after the reset";
    EXPECT_TRUE(prompter.boxes.isEmpty()) << "a source that gives no reason gets no box";
}

TEST_F(Layer, AFailedTransferShowsTheSourcesReason) {
    ScriptedDsm dsm(source);
    source.events = {MSG_XFERREADY, MSG_CLOSEDSREQ};
    source.failureText = "Document feeder jammed";
    feed({TWRC_XFERDONE, TWRC_FAILURE});
    prompter.answer(Answer::Ok);
    TWAIN_AcquireBatch();
    EXPECT_EQ(TWAIN_BatchCount(), 1);
    ASSERT_EQ(prompter.boxes.size(), 1);
    EXPECT_EQ(prompter.boxes[0].caption, "TWAIN Error");
    EXPECT_EQ(prompter.boxes[0].icon, BoxIcon::Warning);
    // The source's failure text follows a fixed prefix in a warning box.
    EXPECT_EQ(prompter.boxes[0].text, "The scan stopped: Document feeder jammed");
}

TEST_F(Layer, PagesPastTheListsCapacityAreFreedAndTheRestIsReset) {
    ScriptedDsm dsm(source);
    source.events = {MSG_XFERREADY};
    for (int n = 0; n < kBatchCapacity + 2; ++n)
        source.pages.push_back({TWRC_XFERDONE, page(n % 250)});
    prompter.answer(Answer::Ok);
    const TW_HANDLE last = TWAIN_AcquireBatch();
    EXPECT_EQ(TWAIN_BatchCount(), kBatchCapacity);
    EXPECT_EQ(last, TWAIN_BatchImage(kBatchCapacity - 1));
    EXPECT_EQ(pageNumberOf(last), (kBatchCapacity - 1) % 250);
    // One page past capacity is transferred, then the rest is reset. The source's queue ends
    // empty, and a single box named BatchFull appears whose text contains 999.
    EXPECT_EQ(source.calls.count(kGet), kBatchCapacity + 1);
    EXPECT_EQ(source.calls.count(kReset), 1);
    EXPECT_TRUE(source.pages.empty());
    ASSERT_EQ(prompter.boxes.size(), 1);
    EXPECT_EQ(prompter.boxes[0].name, "BatchFull");
    EXPECT_TRUE(prompter.boxes[0].text.contains("999")) << qPrintable(prompter.boxes[0].text);
}

TEST_F(Layer, ANewAcquireForgetsTheLastBatchWithoutFreeingIt) {
    ScriptedDsm dsm(source);
    source.events = {MSG_XFERREADY};
    feed({TWRC_XFERDONE, TWRC_XFERDONE});
    TWAIN_AcquireBatch();
    const TW_HANDLE kept[] = {TWAIN_BatchImage(0), TWAIN_BatchImage(1)};
    // A close request alone transfers nothing, yet the list ends empty: starting an acquire clears
    // it.
    source.events = {MSG_CLOSEDSREQ};
    TWAIN_AcquireBatch();
    EXPECT_EQ(TWAIN_BatchCount(), 0);
    EXPECT_EQ(TWAIN_BatchImage(0), nullptr);
    // The layer did not free the earlier handles. The test frees them itself, since TearDown finds
    // the list empty.
    EXPECT_EQ(pageNumberOf(kept[1]), 2) << "the caller still owns the earlier images";
    for (TW_HANDLE h : kept)
        TWAIN_FreeDib(h);
}

TEST_F(Layer, NoSecondAcquireOrSelectionWhileOneRuns) {
    ScriptedDsm dsm(source);
    source.events = {MSG_NULL, MSG_XFERREADY};
    feed({TWRC_XFERDONE});
    bool tried = false;
    // Runs during the first event poll, while the outer acquire is in state 5. Both nested calls
    // must refuse, and the single MSG_OPENDSM shows they never reached the Source Manager.
    source.onProcessEvent = [&] {
        if (tried)
            return;
        tried = true;
        EXPECT_EQ(TWAIN_AcquireBatch(), nullptr);
        EXPECT_EQ(TWAIN_SelectImageSource(), 0);
        EXPECT_EQ(TwainState(), 5);
    };
    EXPECT_NE(TWAIN_AcquireBatch(), nullptr);
    EXPECT_TRUE(tried);
    EXPECT_EQ(TWAIN_BatchCount(), 1);
    EXPECT_EQ(source.calls.count(kOpenDsm), 1);
}

TEST_F(Layer, SelectImageSourceReportsTheUsersChoice) {
    ScriptedDsm dsm(source);
    EXPECT_EQ(TWAIN_SelectImageSource(), 1);
    // A selection opens the Source Manager, shows the choice and closes it again, leaving no
    // source open.
    EXPECT_EQ(source.calls,
              (QStringList{kOpenDsm, callName(DAT_IDENTITY, MSG_USERSELECT), kCloseDsm}));
    source.userSelects = false;
    EXPECT_EQ(TWAIN_SelectImageSource(), 0);
}

TEST(LayerIdentity, IsAPacked156ByteRecordWithTheProgramsValues) {
    // The record must match TWAIN's packed layout, which the 156-byte size checks.
    EXPECT_EQ(sizeof(TW_IDENTITY), 156u);
    TWAIN_SetAppIdentity(1, 2, 0, 0, "1.7", "Corvidane", "", "Corvidane");
    const TW_IDENTITY& id = TWAIN_AppIdentity();
    // Id is 0 as set here. Protocol 1.6 and the two supported groups come from the layer, not from
    // the arguments.
    EXPECT_EQ(id.Id, 0u);
    EXPECT_EQ(id.Version.MajorNum, 1);
    EXPECT_EQ(id.Version.MinorNum, 2);
    EXPECT_STREQ(id.Version.Info, "1.7");
    EXPECT_EQ(id.ProtocolMajor, 1);
    EXPECT_EQ(id.ProtocolMinor, 6);
    // Compared as copies: the record is packed, so its fields may be misaligned.
    EXPECT_EQ(TW_UINT32{id.SupportedGroups}, TW_UINT32{DG_CONTROL | DG_IMAGE});
    EXPECT_STREQ(id.ProductFamily, "");
    EXPECT_STREQ(id.ProductName, "Corvidane");
}

TEST(LayerIdentity, LongTextsAreCutAt33BytesWithoutSplittingACharacter) {
    TWAIN_SetAppIdentity(1, 2, 0, 0, "1.7", QString(40, 'm'), QString(32, 'f') + "é", "Corvidane");
    const TW_IDENTITY& id = TWAIN_AppIdentity();
    // The 40 m's are cut to 33 bytes. The 32 f's plus é would need 34 bytes, and cutting at 33
    // would split é, so it is dropped to leave 32.
    EXPECT_EQ(std::string(id.Manufacturer), std::string(33, 'm'));
    EXPECT_EQ(std::string(id.ProductFamily), std::string(32, 'f')) << "é needs two bytes";
}

namespace {

// Takes the images one at a time and notes each in the source's call list,
// so the order of transfers and hand-overs shows.
class Receiver final : public TWAIN_ImageReceiver {
public:
    explicit Receiver(ScriptedSource& source) : source_(source) {}
    // The receiver owns every image it is handed and frees them all when it goes out of scope.
    ~Receiver() override {
        for (TW_HANDLE dib : images)
            TWAIN_FreeDib(dib);
    }
    void imageTransferred(TW_HANDLE dib) override {
        images.push_back(dib);
        // The note goes into the source's call list, so each hand-over shows between its MSG_GET
        // and MSG_ENDXFER.
        source_.calls << QString("took %1").arg(pageNumberOf(dib));
    }
    Next nextTransfer() override {
        // Without a script, every image is followed by another transfer. next receives how many
        // images have been taken so far.
        return next ? next(static_cast<int>(images.size())) : Next::Transfer;
    }
    // The layer consults this before closing the source, as the closing test below shows.
    bool busy() const override { return isBusy; }

    std::vector<TW_HANDLE> images;
    std::function<Next(int taken)> next;
    bool isBusy = false;

private:
    ScriptedSource& source_;
};

// The source's calls without the event polls, which depend on timing.
QStringList withoutEvents(const QStringList& calls) {
    QStringList kept;
    for (const QString& c : calls)
        if (c != callName(DAT_EVENT, MSG_PROCESSEVENT))
            kept << c;
    return kept;
}

} // namespace

TEST_F(Layer, EachImageIsHandedOverAsItsTransferCompletes) {
    ScriptedDsm dsm(source);
    source.events = {MSG_XFERREADY};
    feed({TWRC_XFERDONE, TWRC_XFERDONE, TWRC_XFERDONE});
    Receiver receiver(source);
    EXPECT_TRUE(TWAIN_AcquireEach(receiver));
    EXPECT_EQ(
        withoutEvents(source.calls),
        (QStringList{kOpenDsm, kOpenDs, kCallback, kEnable, kGet, "took 1", kEndXfer, kGet,
                     "took 2", kEndXfer, kGet, "took 3", kEndXfer, kDisable, kCloseDs, kCloseDsm}));
    EXPECT_EQ(TWAIN_BatchCount(), 3);
    // The count still reports three, but the list stays empty because the receiver owns the
    // images.
    EXPECT_EQ(TWAIN_BatchImage(0), nullptr) << "the list stays empty";
    EXPECT_EQ(TWAIN_LastTransferResult(), TWRC_XFERDONE);
}

TEST_F(Layer, AWaitingReceiverHoldsTheNextTransferUntilItContinues) {
    ScriptedDsm dsm(source);
    source.events = {MSG_XFERREADY};
    feed({TWRC_XFERDONE, TWRC_XFERDONE, TWRC_XFERDONE});
    Receiver receiver(source);
    bool ready = false;
    int stateWhileWaiting = 0;
    // After the first image the receiver waits, once. A timer 30 ms later records the state, notes
    // "ready" and resumes. The timer can fire only while the layer keeps processing events during
    // the wait.
    receiver.next = [&](int taken) {
        if (taken == 1 && !ready) {
            QTimer::singleShot(30, [&] {
                stateWhileWaiting = TwainState();
                source.calls << "ready";
                ready = true;
                TWAIN_ContinueTransfers();
            });
            return TWAIN_ImageReceiver::Next::Wait;
        }
        return TWAIN_ImageReceiver::Next::Transfer;
    };
    EXPECT_TRUE(TWAIN_AcquireEach(receiver));
    EXPECT_EQ(stateWhileWaiting, 6) << "the source waits with its transfers pending";
    const QStringList calls = withoutEvents(source.calls);
    // The first four calls open the Source Manager and the source, register the callback and
    // enable it. After that, the second MSG_GET must follow "ready".
    EXPECT_EQ(calls.mid(4, 7),
              (QStringList{kGet, "took 1", kEndXfer, "ready", kGet, "took 2", kEndXfer}));
    EXPECT_EQ(receiver.images.size(), 3u);
}

TEST_F(Layer, AReceiverThatStopsEndsTheBatch) {
    ScriptedDsm dsm(source);
    source.events = {MSG_XFERREADY};
    feed({TWRC_XFERDONE, TWRC_XFERDONE, TWRC_XFERDONE});
    Receiver receiver(source);
    // Stopping after one image leaves two pages pending. The layer resets instead of transferring
    // them, and shows no box.
    receiver.next = [](int taken) {
        return taken == 1 ? TWAIN_ImageReceiver::Next::Stop : TWAIN_ImageReceiver::Next::Transfer;
    };
    TWAIN_AcquireEach(receiver);
    EXPECT_EQ(receiver.images.size(), 1u);
    EXPECT_EQ(source.calls.count(kGet), 1);
    EXPECT_EQ(source.calls.count(kReset), 1);
    EXPECT_TRUE(source.pages.empty()) << "the pending pages were dropped";
    EXPECT_TRUE(prompter.boxes.isEmpty());
}

TEST_F(Layer, TheSourceClosesOnlyOnceTheReceiverIsDone) {
    ScriptedDsm dsm(source);
    source.events = {MSG_XFERREADY};
    feed({TWRC_XFERDONE});
    Receiver receiver(source);
    receiver.isBusy = true;
    // The receiver stays busy after its only image. Since "done" must come before MSG_DISABLEDS,
    // the source stays enabled until the receiver resumes the layer.
    QTimer::singleShot(30, [&] {
        source.calls << "done";
        receiver.isBusy = false;
        TWAIN_ContinueTransfers();
    });
    EXPECT_TRUE(TWAIN_AcquireEach(receiver));
    EXPECT_EQ(withoutEvents(source.calls).mid(4),
              (QStringList{kGet, "took 1", kEndXfer, "done", kDisable, kCloseDs, kCloseDsm}));
}

TEST_F(Layer, AFailedTransferIsToldAfterTheAcquire) {
    ScriptedDsm dsm(source);
    source.events = {MSG_XFERREADY, MSG_CLOSEDSREQ};
    source.failureText = "Document feeder jammed";
    feed({TWRC_XFERDONE, TWRC_FAILURE});
    prompter.answer(Answer::Ok);
    Receiver receiver(source);
    // A failed transfer makes AcquireEach return false. Once it has returned, the failure code and
    // the source's reason can still be read, and the first page still counts.
    EXPECT_FALSE(TWAIN_AcquireEach(receiver));
    EXPECT_EQ(TWAIN_BatchCount(), 1);
    EXPECT_EQ(TWAIN_LastTransferResult(), TWRC_FAILURE);
    EXPECT_EQ(TWAIN_TransferFailure(), "Document feeder jammed");
}
