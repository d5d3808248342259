// The session layer with our Source Manager over SANE's test backend,
// without the source's dialog: pages, sizes, colour modes, feeder batches and
// the SANE errors that end them.

#include "ScanTestSupport.h"
#include "platform/Error.h"
#include "scan/Dib.h"
#include "scan/MultiTWAIN.h"
#include "scan/SharedLibrary.h"
#include "scan/SourceManagerBridge.h"
#include "support/ScriptedPrompter.h"

#include <QImage>
#include <cmath>
#include <gtest/gtest.h>

using namespace corvidane;
using namespace corvidane::test;
using namespace corvidane::twain;

namespace {

// Runs the TWAIN session layer over the SANE bridge and SANE's test backend, with the source's
// dialog hidden. Each test fills in ScanSettings. scan() routes the session to the bridge, runs
// TWAIN_AcquireBatch, then renders and frees each page, keeping its picture and DIB header for the
// checks. ScriptedPrompter records every message box, so a test that expects a box queues an
// answer first; TearDown requires every box answered and the TWAIN state back at 1. The last two
// tests list the devices and call the bridge's DSM_Entry directly to check the order that triplets
// must come in.
class SaneBridge : public ::testing::Test {
protected:
    SaneTestEnvironment sane;
    ScriptedPrompter prompter;
    std::vector<QImage> pictures;
    std::vector<dib::InfoHeader> headers;

    void TearDown() override {
        EXPECT_EQ(TwainState(), 1);
        EXPECT_EQ(prompter.unansweredBoxes(), 0);
    }

    // One acquire without the source's dialog; keeps each page's picture and
    // DIB header and frees the pages.
    TW_HANDLE scan(const ScanSettings& settings) {
        useSaneBridge(settings);
        TWAIN_SetSourceUiHidden(true);
        // The handle of the last page, or null when the batch ended on a failed transfer, as the
        // error tests expect.
        const TW_HANDLE last = TWAIN_AcquireBatch();
        // pictures and headers grow across calls, so a test that scans more than once clears them
        // first.
        for (int i = 0; i < TWAIN_BatchCount(); ++i) {
            const TW_HANDLE dib = TWAIN_BatchImage(i);
            dib::InfoHeader h{};
            // The DIB block starts with its info header, which is copied before the page is freed.
            std::memcpy(&h, memory::lockBlock(dib), sizeof h);
            headers.push_back(h);
            QImage picture;
            TWAIN_DibToPicture(dib, picture);
            pictures.push_back(picture);
            TWAIN_FreeDib(dib);
        }
        return last;
    }
};

int pixelsFor(double mm, double dpi) {
    // The cast truncates: 30 mm at 60 dpi is 70.87, so 70 pixels, and 20 mm gives 47.
    return static_cast<int>(mm / 25.4 * dpi);
}

ScanSettings feeder(double dpi) {
    ScanSettings s;
    s.device = "test:0";
    s.source = "feeder";
    s.resolution = dpi;
    return s;
}

} // namespace

TEST_F(SaneBridge, AFeederBatchDeliversTenPagesOfTheChosenSize) {
    ScanSettings s = feeder(60);
    // tl-x 5 and br-x 35 give a width of 30 mm, and with br-y 20 the page is 20 mm high. At 60 dpi
    // that is 70 by 47 pixels.
    s.options = {{"tl-x", "5"}, {"br-x", "35"}, {"br-y", "20"}};
    EXPECT_NE(scan(s), nullptr);
    ASSERT_EQ(pictures.size(), 10u) << "the test device's feeder holds ten sheets";
    for (const QImage& p : pictures)
        EXPECT_EQ(p.size(), QSize(pixelsFor(30, 60), pixelsFor(20, 60)));
    EXPECT_EQ(headers[0].biBitCount, 24);
    // 60 dpi is lround(60 / 0.0254) = 2362 pixels per metre.
    EXPECT_EQ(headers[0].biXPelsPerMeter, std::lround(60 / 0.0254)) << "the resolution travels";
    EXPECT_TRUE(prompter.boxes.isEmpty()) << "an emptied feeder is the normal end";
}

TEST_F(SaneBridge, AFlatbedGivesOnePageAndTheWholeAreaOnRequest) {
    ScanSettings s;
    s.source = "flatbed";
    s.resolution = 20;
    // full asks for the whole 200 by 200 mm area, which is 157 pixels square at 20 dpi.
    s.paper = "full";
    scan(s);
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(pictures[0].size(), QSize(pixelsFor(200, 20), pixelsFor(200, 20)));
}

TEST_F(SaneBridge, ColourModesBecomeTheMatchingBitmaps) {
    const struct {
        const char* mode;
        const char* picture;
        int depth;
        int bits;
        QRgb corner;
    } rows[] = {
        {"color", "Solid white", 8, 24, qRgb(255, 255, 255)},
        {"gray", "Solid white", 8, 8, qRgb(255, 255, 255)},
        {"lineart", "Solid black", 1, 1, qRgb(0, 0, 0)},
        {"lineart", "Solid white", 1, 1, qRgb(255, 255, 255)},
        {"color", "Solid white", 16, 24, qRgb(255, 255, 255)},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.mode) + " " + r.picture);
        // scan() appends, so each row starts from empty lists.
        pictures.clear();
        headers.clear();
        ScanSettings s;
        s.source = "flatbed";
        s.mode = r.mode;
        s.options = {{"test-picture", r.picture}};
        // Only the 16-bit row asks for depth 16, and its picture still comes out as a 24-bit
        // bitmap.
        if (r.depth == 16)
            s.options.append(ScanSettings::Option{"depth", "16"});
        scan(s);
        ASSERT_EQ(pictures.size(), 1u);
        EXPECT_EQ(headers[0].biBitCount, r.bits);
        // Both corners of a solid picture must match, so a shifted row or inverted line art shows.
        EXPECT_EQ(pictures[0].pixel(0, 0), r.corner);
        EXPECT_EQ(pictures[0].pixel(pictures[0].width() - 1, pictures[0].height() - 1), r.corner);
    }
}

TEST_F(SaneBridge, SaneErrorsEndTheBatchWithThePagesBeforeThemAndTellWhy) {
    const struct {
        const char* status;
        int page;
        const char* reason;
    } rows[] = {
        {"SANE_STATUS_JAMMED", 4, "Document feeder jammed"},
        {"SANE_STATUS_COVER_OPEN", 2, "Scanner cover is open"},
        {"SANE_STATUS_IO_ERROR", 3, "Error during device I/O"},
        {"SANE_STATUS_DEVICE_BUSY", 5, "Device busy"},
        {"SANE_STATUS_NO_DOCS", 1, "Document feeder out of documents"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.status);
        pictures.clear();
        ScanSettings s = feeder(20);
        // The test backend returns r.status on page r.page, so pages 1 to r.page - 1 arrive and no
        // more.
        s.options = {{"read-return-value", r.status, r.page}};
        // The error box needs an answer queued, or TearDown counts it as unanswered.
        prompter.answer(Answer::Ok);
        EXPECT_EQ(scan(s), nullptr) << "the batch ended with a failed transfer";
        EXPECT_EQ(static_cast<int>(pictures.size()), r.page - 1);
        ASSERT_FALSE(prompter.boxes.isEmpty());
        EXPECT_EQ(prompter.boxes.last().caption, "TWAIN Error");
        // For a jam on page 4 the text is: The scan stopped: Document feeder jammed (test:0, page
        // 4).
        EXPECT_EQ(prompter.boxes.last().text,
                  QString("The scan stopped: %1 (test:0, page %2)").arg(r.reason).arg(r.page));
    }
}

TEST_F(SaneBridge, ACancelledPageEndsTheBatchWithoutABox) {
    ScanSettings s = feeder(20);
    s.options = {{"read-return-value", "SANE_STATUS_CANCELLED", 3}};
    // A cancel ends the batch with null and two pages but shows no box, so no answer is queued.
    EXPECT_EQ(scan(s), nullptr);
    EXPECT_EQ(pictures.size(), 2u);
    EXPECT_TRUE(prompter.boxes.isEmpty());
}

TEST_F(SaneBridge, WhatTheDeviceCannotDoIsToldBeforeScanning) {
    const struct {
        const char* name;
        ScanSettings settings;
        const char* detail;
    } rows[] = {
        {"unknown device", ScanSettings{"nosuch:device", {}, {}, {}, {}, {}},
         "Unable to open the scanner nosuch:device: Invalid argument"},
        {"paper too large", ScanSettings{"test:1", {}, {}, {}, "letter", {}},
         "US Letter 8.5 X 11 (215.9 x 279.4 mm) does not fit the scan area of test:1 (200 x 200 "
         "mm)"},
        {"resolution", ScanSettings{"test:0", {}, {}, 5000.0, {}, {}},
         "The scanner test:0 scans at 1 to 1200 dpi, not at 5000 dpi"},
    };
    // These faults are found before any page is read. The batch stays empty, and the box carries a
    // generic text with the cause in its detail.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        prompter.answer(Answer::Ok);
        EXPECT_EQ(scan(r.settings), nullptr);
        EXPECT_EQ(TWAIN_BatchCount(), 0);
        ASSERT_FALSE(prompter.boxes.isEmpty());
        EXPECT_EQ(prompter.boxes.last().text, "TWAIN_ReportLastError: an error occurred");
        EXPECT_EQ(prompter.boxes.last().detail, r.detail);
    }
}

TEST_F(SaneBridge, ListsTheTestDevices) {
    // The bridge at its build path lists test:0 and test:1. A path with no library makes
    // listScanDevices throw Error.
    TWAIN_SetSourceManagerPath(CORVIDANE_SANE_DSM_PATH);
    const QList<ScanDevice> devices = listScanDevices();
    ASSERT_EQ(devices.size(), 2);
    EXPECT_EQ(devices[0].name, "test:0");
    EXPECT_EQ(devices[1].name, "test:1");
    EXPECT_EQ(devices[0].vendor, "Noname");
    TWAIN_SetSourceManagerPath("/nonexistent.so");
    EXPECT_THROW(listScanDevices(), Error);
}

TEST_F(SaneBridge, RefusesTripletsOutOfTurn) {
    // Calls the bridge's DSM_Entry directly, without the session layer, to check that triplets
    // sent out of state order fail.
    SharedLibrary library(CORVIDANE_SANE_DSM_PATH);
    auto entry = reinterpret_cast<DSMENTRYPROC>(library.symbol("DSM_Entry"));
    ASSERT_NE(entry, nullptr);
    TW_IDENTITY app{};
    TW_IDENTITY source{};
    TW_HANDLE image = nullptr;
    TW_HANDLE parent = nullptr;
    EXPECT_EQ(entry(&app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &source), TWRC_FAILURE)
        << "no source before the Source Manager is open";
    ASSERT_EQ(entry(&app, nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &parent), TWRC_SUCCESS);
    // feeder(20) names test:0, so MSG_OPENDS reports it as the source's product.
    useSaneBridge(feeder(20));
    ASSERT_EQ(entry(&app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &source), TWRC_SUCCESS);
    EXPECT_STREQ(source.ProductName, "test:0");
    EXPECT_EQ(entry(&app, &source, DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &image), TWRC_FAILURE)
        << "no transfer before the source is enabled";
    TW_STATUS status{};
    // After the failed transfer, DAT_STATUS still succeeds and reports TWCC_SEQERROR for it.
    EXPECT_EQ(entry(&app, &source, DG_CONTROL, DAT_STATUS, MSG_GET, &status), TWRC_SUCCESS);
    EXPECT_EQ(status.ConditionCode, TWCC_SEQERROR);
    EXPECT_EQ(entry(&app, nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &parent), TWRC_FAILURE)
        << "the source is still open";
    // The source is closed before the Source Manager; after both, the state is back at 1, which
    // TearDown checks.
    EXPECT_EQ(entry(&app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &source), TWRC_SUCCESS);
    EXPECT_EQ(entry(&app, nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &parent), TWRC_SUCCESS);
}
