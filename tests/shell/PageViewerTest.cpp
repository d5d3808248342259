/*
 * Tests how a page is sized and decoded for the screen, and how the page viewer under the
 * thumbnail strip behaves. The first part checks the pure sizing functions (fitZoom, shownSize,
 * reductionFor, reducedSize) against a table. It then checks decodePageView on real JPEG files:
 * reuse of a previous view, file stamps, and bad or truncated files. The fixture part builds a
 * strip and a PageViewer in one frame whose viewport is exactly kArea. It drives them through the
 * strip's selection, refreshes, zoom calls, mouse and keys, and file replacements, and waits for
 * decodes to settle before checking pixels.
 */
#include "shell/PageViewer.h"
#include "platform/JpegCodec.h"
#include "platform/SafeFile.h"
#include "project/PageDecode.h"
#include "project/Workspace.h"
#include "shell/ThumbStrip.h"
#include "support/JpegFixtures.h"
#include "support/TestHome.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>

using namespace corvidane;
using namespace corvidane::test;

namespace {

const QSize kLetter300{2550, 3300}; // a Letter page scanned at 300 dpi
// The area a page is fitted into: the decode tests pass it directly, and the fixture sizes its
// frame so the viewer's viewport matches it exactly.
const QSize kArea{1000, 700};

QString pagePath(const TestHome& home, int n) {
    // Pages are named Page1.jpg, Page2.jpg and so on in the work folder; the error-message tests
    // look for these bare names.
    return QDir(home.work()).filePath(QString("Page%1.jpg").arg(n));
}

// The blue level testPicture gives page `seed`: tells the pages apart.
int blueOf(int seed) {
    return (seed * 47) % 256;
}

// JPEG is lossy, so colours are compared channel by channel within a tolerance rather than
// exactly.
bool near(QRgb a, QRgb b, int tolerance) {
    return std::abs(qRed(a) - qRed(b)) <= tolerance &&
           std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// Replaces a file the way the program's commands do: a new file renamed
// over the old one.
void replaceFile(const QString& path, const QByteArray& bytes) {
    // The rename gives the path a new inode, which the stamp tests use to tell replacements apart.
    writeFileAtomically(path, [&](QIODevice& out) { out.write(bytes); });
}

// --- the decode size for a zoom or an area ------------------------------------

struct FitCase {
    // Used both as the test name suffix and as the trace label.
    const char* name;
    QSize full, area;
    // The expected JPEG scale divisor: 1, 2, 4 or 8. `decoded` is the picture size at that
    // divisor, and `shown` is the fitted size on screen.
    int reduction;
    QSize decoded, shown;
};

// First row traced: zoom is min(1000/2550, 700/3300) = 0.2121, so shown is 541x700. At 1/8 the
// decode would be 319x413, too small; at 1/4 it is 638x825, which covers 541x700, so the reduction
// is 4. Sizes at a reduction round up, as 2551/4 = 637.75 becomes 638.
const FitCase kFitCases[] = {
    {"letter_300dpi_into_1000x700", kLetter300, kArea, 4, {638, 825}, {541, 700}},
    {"letter_300dpi_into_a_wide_low_strip", kLetter300, {1920, 900}, 2, {1275, 1650}, {695, 900}},
    {"letter_300dpi_into_a_small_area", kLetter300, {300, 200}, 8, {319, 413}, {155, 200}},
    {"landscape_page_limited_by_height", {3300, 2550}, kArea, 2, {1650, 1275}, {906, 700}},
    {"composed_page_past_half", {850, 1100}, kArea, 1, {850, 1100}, {541, 700}},
    {"small_page_is_not_blown_up", {40, 52}, kArea, 1, {40, 52}, {40, 52}},
    {"odd_size_rounds_up_like_the_decoder", {2551, 3301}, kArea, 4, {638, 826}, {541, 700}},
    {"exactly_half_keeps_the_half", {2000, 1000}, {1000, 500}, 2, {1000, 500}, {1000, 500}},
    {"just_past_half_decodes_whole", {2000, 1000}, {1002, 501}, 1, {2000, 1000}, {1002, 501}},
    {"exactly_an_eighth", {8000, 8000}, {1000, 1000}, 8, {1000, 1000}, {1000, 1000}},
    {"area_of_nothing_takes_the_smallest", kLetter300, {0, 0}, 8, {319, 413}, {1, 1}},
};

// Test names and failures show the case's name, not its bytes.
void PrintTo(const FitCase& c, std::ostream* out) {
    *out << c.name;
}

class FitToArea : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitToArea, ChoosesTheSmallestDctScaleThatCoversTheShownPage) {
    const FitCase& c = GetParam();
    // fitZoom never enlarges: a 40x52 page in 1000x700 keeps zoom 1.0 and stays 40x52.
    const double zoom = fitZoom(c.full, c.area);
    EXPECT_LE(zoom, 1.0);
    const QSize shown = shownSize(c.full, zoom);
    EXPECT_EQ(shown, c.shown);
    // The area may be 0x0, so the bound is at least 1; the empty-area case expects a 1x1 shown
    // size with the smallest scale, 8.
    EXPECT_LE(shown.width(), std::max(1, c.area.width()));
    EXPECT_LE(shown.height(), std::max(1, c.area.height()));
    // Zoom 0.5 on 2000x1000 gives 1000x500, which the half decode exactly covers, so the result is
    // 2. Zoom 0.501 gives 1002x501, which the half decode misses by a pixel, so the whole picture
    // (1) is chosen.
    const int reduction = reductionFor(c.full, zoom);
    EXPECT_EQ(reduction, c.reduction);
    EXPECT_EQ(reducedSize(c.full, reduction), c.decoded);
    // The next smaller scale would have to be enlarged.
    if (reduction < 8) {
        // Proves minimality: the next divisor's picture must be smaller than the shown size in at
        // least one dimension.
        const QSize smaller = reducedSize(c.full, reduction * 2);
        EXPECT_TRUE(smaller.width() < shown.width() || smaller.height() < shown.height());
    }
}

// The name generator makes each instance's name the row's `name`, so filters and failures use
// readable names.
INSTANTIATE_TEST_SUITE_P(Pages, FitToArea, ::testing::ValuesIn(kFitCases),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// The same through the real decoder: the pictures have the sizes of the table.
TEST(PageDecode, DecodesRealPagesAtTheTablesSizes) {
    TestHome home;
    // Same table, now checked through real encoded files, header sizes and the decoder's own
    // scaling.
    for (const FitCase& c : kFitCases) {
        // Only the 8000x8000 row exceeds this (64 million pixels); its sizes are covered by the
        // arithmetic test alone.
        if (c.full.width() * static_cast<qint64>(c.full.height()) > 10'000'000)
            continue; // the table's arithmetic covers the giant page
        SCOPED_TRACE(c.name);
        const QString path = pagePath(home, 1);
        writeBytes(path, testJpeg(c.full, 3, 86));
        // Request fields: file, area, an explicit zoom (nullopt means fit to area), and a previous
        // view to reuse from, here none.
        const PageView view = decodePageView({path, c.area, std::nullopt, {}});
        ASSERT_TRUE(view.isValid()) << view.error.toStdString();
        EXPECT_EQ(view.fullSize, c.full);
        EXPECT_EQ(view.reduction, c.reduction);
        EXPECT_EQ(view.decoded.size(), c.decoded);
        EXPECT_EQ(view.shown.size(), c.shown);
        // The view records the stamp of the file it was decoded from, which later tests compare to
        // detect changes.
        EXPECT_EQ(view.stamp, PageFileStamp::of(path));
    }
}

TEST(PageDecode, ReducedPictureMatchesTheFullOneScaledDown) {
    TestHome home;
    const QString path = pagePath(home, 1);
    writeBytes(path, testJpeg(kLetter300, 5, 92));
    const PageView fitted = decodePageView({path, kArea, std::nullopt, {}});
    ASSERT_TRUE(fitted.isValid());
    ASSERT_EQ(fitted.reduction, 4);
    const QImage full = loadJpegFile(path);
    // Relative positions map the same spot in the 541x700 reduced picture and the 2550x3300 full
    // one.
    for (const QPointF at : {QPointF(0.1, 0.1), QPointF(0.5, 0.5), QPointF(0.9, 0.2),
                             QPointF(0.3, 0.85), QPointF(0.75, 0.6)}) {
        const QPoint inShown(static_cast<int>(at.x() * fitted.shown.width()),
                             static_cast<int>(at.y() * fitted.shown.height()));
        const QPoint inFull(static_cast<int>(at.x() * full.width()),
                            static_cast<int>(at.y() * full.height()));
        EXPECT_TRUE(near(fitted.shown.pixel(inShown), full.pixel(inFull), 10))
            << at.x() << "," << at.y();
    }
    // The top-left corner carries the seed's blue level, so this confirms the right page was
    // decoded.
    EXPECT_TRUE(near(fitted.shown.pixel(0, 0), qRgb(0, 0, blueOf(5)), 10));
}

TEST(PageDecode, ZoomPastHalfDecodesTheWholePictureAndEnlargesNothing) {
    TestHome home;
    const QString path = pagePath(home, 1);
    writeBytes(path, testJpeg(kLetter300, 1, 86));
    struct Zoom {
        double zoom;
        int reduction;
        QSize shown;
    };
    // Each row is (zoom, expected reduction, expected shown size). At 2/3 the shown page is
    // 1700x2200, larger than a half decode, so the whole picture is decoded. At 2.0 the shown size
    // stays 2550x3300. At 1/16 the divisor stops at 8: decoded is 319x413 while shown is 159x206.
    for (const Zoom z :
         {Zoom{0.5, 2, {1275, 1650}}, Zoom{2.0 / 3, 1, {1700, 2200}}, Zoom{1.0, 1, kLetter300},
          Zoom{2.0, 1, kLetter300}, Zoom{0.25, 4, {638, 825}}, Zoom{1.0 / 16, 8, {159, 206}}}) {
        SCOPED_TRACE(z.zoom);
        const PageView view = decodePageView({path, kArea, z.zoom, {}});
        ASSERT_TRUE(view.isValid());
        EXPECT_EQ(view.zoom, z.zoom);
        EXPECT_EQ(view.reduction, z.reduction);
        EXPECT_EQ(view.decoded.size(), reducedSize(kLetter300, z.reduction));
        // Enlarged pages are scaled by the painter, only where they show.
        EXPECT_EQ(view.shown.size(), z.shown);
    }
}

TEST(PageDecode, UnchangedFileIsNotDecodedAgainAndAChangedOneIs) {
    TestHome home;
    const QString path = pagePath(home, 1);
    writeBytes(path, testJpeg(kLetter300, 1, 86));
    const PageView first = decodePageView({path, kArea, std::nullopt, {}});
    ASSERT_TRUE(first.isValid());

    // Another area at the same reduction only scales the picture decoded before.
    const PageView again = decodePageView({path, {900, 650}, std::nullopt, first});
    ASSERT_TRUE(again.isValid());
    // Equal pixel pointers mean the decoded picture shares its data with the previous view rather
    // than being decoded again.
    EXPECT_EQ(again.decoded.constBits(), first.decoded.constBits());
    EXPECT_EQ(again.shown.size(), QSize(502, 650));

    // A new reduction decodes again.
    const PageView whole = decodePageView({path, kArea, 1.0, first});
    EXPECT_NE(whole.decoded.constBits(), first.decoded.constBits());
    EXPECT_EQ(whole.decoded.size(), kLetter300);

    // So does a changed file, whatever the previous view says.
    replaceFile(path, testJpeg({3300, 2550}, 2, 86));
    // The previous view still names the old stamp; the replaced file's new stamp forces a fresh
    // decode from the new header.
    const PageView turned = decodePageView({path, kArea, std::nullopt, first});
    ASSERT_TRUE(turned.isValid());
    EXPECT_EQ(turned.fullSize, QSize(3300, 2550));
    EXPECT_TRUE(near(turned.shown.pixel(0, 0), qRgb(0, 0, blueOf(2)), 10));
}

// A file of `size` bytes: the JPEG data and zeros after its end marker,
// which decoders ignore. Pages of equal size that differ in their pictures.
QByteArray paddedJpeg(QSize picture, int seed, qsizetype size) {
    QByteArray data = testJpeg(picture, seed, 86);
    // The target size must be at least the JPEG's own length, since the padding count is the
    // difference.
    EXPECT_LE(data.size(), size);
    data.append(size - data.size(), '\0');
    return data;
}

// Gives `path` the modification time (to the nanosecond) of `stamp`.
void setModified(const QString& path, const PageFileStamp& stamp) {
    // Index 0 is the access time, left untouched by UTIME_OMIT; index 1 is the modification time.
    timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    // Splits nanoseconds into whole seconds and remainder: for example 1,500,000,000 ns becomes 1
    // s and 500,000,000 ns.
    times[1].tv_sec = static_cast<time_t>(stamp.modifiedNs / 1000000000);
    times[1].tv_nsec = static_cast<long>(stamp.modifiedNs % 1000000000);
    ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

TEST(PageDecode, StampSeesARenamedReplacementOfEqualSizeAndTime) {
    TestHome home;
    const QString path = pagePath(home, 1);
    writeBytes(path, paddedJpeg({400, 300}, 1, 60000));
    const PageFileStamp before = PageFileStamp::of(path);
    ASSERT_TRUE(before.exists);
    EXPECT_EQ(before.size, 60000);

    // Same padded size and, after setModified, the same time: only the inode from the rename can
    // differ.
    replaceFile(path, paddedJpeg({400, 300}, 2, 60000));
    setModified(path, before);
    const PageFileStamp after = PageFileStamp::of(path);
    EXPECT_EQ(after.size, before.size);
    EXPECT_EQ(after.modifiedNs, before.modifiedNs);
    EXPECT_NE(after.inode, before.inode);
    EXPECT_NE(after, before);

    // A missing path and an empty path both give a stamp that does not exist.
    EXPECT_FALSE(PageFileStamp::of(pagePath(home, 9)).exists);
    EXPECT_FALSE(PageFileStamp::of({}).exists);
}

struct BadPage {
    const char* name;
    // The FIFO case checks that a special file is refused rather than read.
    QByteArray bytes; // empty with `fifo`: a FIFO stands there instead
    bool fifo = false;
};

TEST(PageDecode, FileThatCannotBeShownGivesAShortMessage) {
    TestHome home;
    const QByteArray good = testJpeg(kLetter300, 1, 86);
    // Cases cover unreadable content, a header cut short, only the start marker, a FIFO, and a
    // header claiming a size beyond the allowed page size.
    const BadPage cases[] = {
        {"garbage", QByteArray(5000, 'x')},
        {"empty", QByteArray()},
        {"header_cut_off", good.left(120)},
        {"start_marker_only", QByteArray("\xFF\xD8\xFF", 3)},
        {"fifo", QByteArray(), true},
        // Shown at 1/8 it would still take 25 million pixels: refused from the header.
        {"larger_than_a_page_may_be", jpegClaiming({20000, 20000})},
    };
    for (const BadPage& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = pagePath(home, 1);
        // Each case starts from a removed path, because makeFifo cannot create over an existing
        // file.
        QFile::remove(path);
        if (c.fifo)
            ASSERT_TRUE(makeFifo(path));
        else
            writeBytes(path, c.bytes);
        const PageView view = decodePageView({path, kArea, std::nullopt, {}});
        EXPECT_FALSE(view.isValid());
        EXPECT_TRUE(view.shown.isNull());
        // Messages name the file but not its folder, so they stay short.
        EXPECT_TRUE(view.error.contains("Page1.jpg")) << view.error.toStdString();
        EXPECT_FALSE(view.error.contains(home.work())) << view.error.toStdString();
    }
    QFile::remove(pagePath(home, 1));
    // A missing file also yields a message naming the file rather than a picture.
    const PageView missing = decodePageView({pagePath(home, 1), kArea, std::nullopt, {}});
    EXPECT_FALSE(missing.isValid());
    EXPECT_TRUE(missing.error.contains("Page1.jpg"));
}

TEST(PageDecode, TruncatedPageShowsWhatItHolds) {
    TestHome home;
    const QString path = pagePath(home, 1);
    const QByteArray good = testJpeg(kLetter300, 1, 86);
    // Half the bytes still hold a full header, so the fitted size is the full page's 541x700. The
    // top-left rows decode, so their colour is checked.
    writeBytes(path, good.left(good.size() / 2));
    const PageView view = decodePageView({path, kArea, std::nullopt, {}});
    ASSERT_TRUE(view.isValid()) << view.error.toStdString();
    EXPECT_EQ(view.shown.size(), QSize(541, 700));
    EXPECT_TRUE(near(view.shown.pixel(0, 0), qRgb(0, 0, blueOf(1)), 10));
}

// --- the viewer under a strip ---------------------------------------------------

class Viewer : public ::testing::Test {
protected:
    // Declared before `frame`, so the widgets are destroyed before the temporary home folder goes
    // away.
    TestHome home;
    QWidget frame;
    ThumbStrip* strip = nullptr;
    PageViewer* viewer = nullptr;

    // The strip must exist before the viewer, which takes it by reference.
    void SetUp() override {
        auto* layout = new QVBoxLayout(&frame);
        layout->setContentsMargins(0, 0, 0, 0);
        strip = new ThumbStrip(&frame);
        viewer = new PageViewer(*strip, &frame);
        layout->addWidget(strip);
        layout->addWidget(viewer, 1);
        // The frame height is the strip's 220 plus the layout spacing plus 700, so with zero
        // margins the viewer's viewport ends up exactly 1000x700, as asserted below.
        strip->setFixedHeight(220);
        frame.resize(kArea.width(), kArea.height() + 220 + layout->spacing());
        frame.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
        ASSERT_EQ(viewer->viewport()->size(), kArea);
    }

    // Page n is written with seed n, so its corner's blue level identifies it.
    void writePages(int count, QSize size = kLetter300) {
        for (int n = 1; n <= count; ++n)
            writeBytes(pagePath(home, n), testJpeg(size, n, 86));
    }
    // Waits until the viewer shows `path` with nothing more to decode.
    bool shows(const QString& path) {
        // Checking that decoding has stopped as well as the file name avoids reading a view that a
        // pending decode is about to replace.
        return QTest::qWaitFor([&] { return viewer->shownFile() == path && !viewer->isDecoding(); },
                               10000);
    }
    QImage screen() { return viewer->viewport()->grab().toImage(); }
    // Empty area around the page is painted in the palette's Dark colour.
    QRgb background() { return viewer->palette().color(QPalette::Dark).rgb(); }
    int selectedPage() {
        // indexOf gives -1 with nothing selected, so this returns 0 in that case and 1-based
        // numbers otherwise.
        return static_cast<int>(strip->files().indexOf(strip->selectedFile())) + 1;
    }
};

TEST_F(Viewer, ShowsTheSelectedPageFittedAndDecodedAtAQuarter) {
    writePages(1);
    strip->setFolder(home.work());
    ASSERT_TRUE(shows(pagePath(home, 1)));
    EXPECT_TRUE(viewer->isFitting());
    EXPECT_EQ(viewer->view().reduction, 4);
    EXPECT_EQ(viewer->view().decoded.size(), QSize(638, 825));
    EXPECT_EQ(viewer->view().shown.size(), QSize(541, 700));
    EXPECT_TRUE(viewer->message().isEmpty());
    // A fitted page fits inside the viewport, so neither scroll bar has any range.
    EXPECT_EQ(viewer->horizontalScrollBar()->maximum(), 0);
    EXPECT_EQ(viewer->verticalScrollBar()->maximum(), 0);

    // The page stands in the middle, its pixels one to one on the screen.
    const QImage shot = screen();
    // The 541-pixel-wide page is centred in 1000: left margin (1000 - 541) / 2 = 229.
    const int left = (1000 - 541) / 2;
    EXPECT_EQ(shot.pixel(10, 350), background());
    EXPECT_EQ(shot.pixel(990, 350), background());
    for (const QPoint p : {QPoint(0, 0), QPoint(270, 350), QPoint(540, 699), QPoint(100, 600)})
        EXPECT_EQ(shot.pixel(left + p.x(), p.y()), viewer->view().shown.pixel(p)) << p.x();
}

TEST_F(Viewer, ZoomSteps100PercentAndFitAgain) {
    writePages(1);
    strip->setFolder(home.work());
    ASSERT_TRUE(shows(pagePath(home, 1)));
    const double fitted = viewer->zoom();
    // Fitting a 2550x3300 page into 1000x700 is limited by height: 700/3300, about 0.2121.
    EXPECT_NEAR(fitted, 700.0 / 3300, 1e-9);

    // Each step moves to the next zoom level in order: 1/4, 1/3, 1/2, 2/3; zooming out from 1
    // gives 3/4.
    viewer->zoomIn(); // 1/4
    ASSERT_TRUE(shows(pagePath(home, 1)));
    EXPECT_FALSE(viewer->isFitting());
    EXPECT_DOUBLE_EQ(viewer->zoom(), 0.25);
    EXPECT_EQ(viewer->view().reduction, 4);
    EXPECT_EQ(viewer->view().shown.size(), QSize(638, 825));

    viewer->zoomIn(); // 1/3
    viewer->zoomIn(); // 1/2
    ASSERT_TRUE(shows(pagePath(home, 1)));
    EXPECT_DOUBLE_EQ(viewer->zoom(), 0.5);
    EXPECT_EQ(viewer->view().reduction, 2);

    viewer->zoomIn(); // 2/3: past a half, the whole picture
    ASSERT_TRUE(shows(pagePath(home, 1)));
    EXPECT_DOUBLE_EQ(viewer->zoom(), 2.0 / 3);
    EXPECT_EQ(viewer->view().reduction, 1);
    EXPECT_EQ(viewer->view().decoded.size(), kLetter300);

    viewer->actualSize();
    ASSERT_TRUE(shows(pagePath(home, 1)));
    EXPECT_DOUBLE_EQ(viewer->zoom(), 1.0);
    // At zoom 1 the scroll ranges are page size minus viewport: 2550 - 1000 = 1550 and 3300 - 700
    // = 2600.
    EXPECT_EQ(viewer->horizontalScrollBar()->maximum(), 2550 - viewer->viewport()->width());
    EXPECT_EQ(viewer->verticalScrollBar()->maximum(), 3300 - viewer->viewport()->height());
    // At 100 % the screen shows the page's own pixels.
    viewer->horizontalScrollBar()->setValue(0);
    viewer->verticalScrollBar()->setValue(0);
    EXPECT_EQ(screen().pixel(200, 300), viewer->view().decoded.pixel(200, 300));

    viewer->zoomOut(); // 3/4
    ASSERT_TRUE(shows(pagePath(home, 1)));
    EXPECT_DOUBLE_EQ(viewer->zoom(), 0.75);

    viewer->fitToArea();
    ASSERT_TRUE(shows(pagePath(home, 1)));
    EXPECT_TRUE(viewer->isFitting());
    EXPECT_EQ(viewer->view().reduction, 4);
    EXPECT_EQ(viewer->view().shown.size(), QSize(541, 700));
    EXPECT_EQ(viewer->verticalScrollBar()->maximum(), 0);
}

TEST_F(Viewer, CtrlWheelZoomsAboutThePointUnderTheMouse) {
    writePages(1);
    strip->setFolder(home.work());
    ASSERT_TRUE(shows(pagePath(home, 1)));
    const QPointF at(500, 100);
    // The page point under the mouse: 100 / 0.2121, about 471.4 page pixels from the top.
    const double pageY = at.y() / viewer->zoom(); // the page fills the height
    QWheelEvent wheel(at, viewer->viewport()->mapToGlobal(at), {}, {0, 120}, Qt::NoButton,
                      Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewer->viewport(), &wheel);
    EXPECT_DOUBLE_EQ(viewer->zoom(), 0.25);
    // After zooming to 0.25 that point lies at 471.4 * 0.25, about 117.9, so the view scrolls by
    // about 17.9 to keep it under y = 100.
    EXPECT_NEAR(viewer->verticalScrollBar()->value(), pageY * 0.25 - at.y(), 1.0);

    // Without Ctrl the wheel scrolls.
    const int before = viewer->verticalScrollBar()->value();
    // A negative angle delta without Ctrl scrolls down, raising the scroll value and leaving the
    // zoom at 0.25.
    QWheelEvent scroll(at, viewer->viewport()->mapToGlobal(at), {}, {0, -120}, Qt::NoButton,
                       Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewer->viewport(), &scroll);
    EXPECT_GT(viewer->verticalScrollBar()->value(), before);
    EXPECT_DOUBLE_EQ(viewer->zoom(), 0.25);
}

TEST_F(Viewer, DraggingPansThePage) {
    writePages(1);
    strip->setFolder(home.work());
    ASSERT_TRUE(shows(pagePath(home, 1)));
    viewer->actualSize();
    viewer->horizontalScrollBar()->setValue(300);
    viewer->verticalScrollBar()->setValue(400);
    auto mouse = [&](QEvent::Type type, QPoint at, Qt::MouseButtons held) {
        QMouseEvent event(type, at, viewer->viewport()->mapToGlobal(at), Qt::LeftButton, held,
                          Qt::NoModifier);
        QApplication::sendEvent(viewer->viewport(), &event);
    };
    // Scrolling moves against the drag: going from (500,400) to (420,330) moves left 80 and up 70,
    // raising the values from 300,400 to 380,470.
    mouse(QEvent::MouseButtonPress, {500, 400}, Qt::LeftButton);
    mouse(QEvent::MouseMove, {420, 330}, Qt::LeftButton);
    EXPECT_EQ(viewer->horizontalScrollBar()->value(), 380);
    EXPECT_EQ(viewer->verticalScrollBar()->value(), 470);
    // A further move of -20,-30 brings the totals to 400,500; the release itself changes nothing.
    mouse(QEvent::MouseMove, {400, 300}, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, {400, 300}, Qt::NoButton);
    EXPECT_EQ(viewer->horizontalScrollBar()->value(), 400);
    EXPECT_EQ(viewer->verticalScrollBar()->value(), 500);
    // Moving after the release pans no more.
    mouse(QEvent::MouseMove, {100, 100}, Qt::NoButton);
    EXPECT_EQ(viewer->horizontalScrollBar()->value(), 400);
}

TEST_F(Viewer, FollowsAPageFileThatChangesWhenTheStripIsRefreshed) {
    writePages(2);
    strip->setFolder(home.work());
    ASSERT_TRUE(shows(pagePath(home, 1)));
    const PageFileStamp before = viewer->view().stamp;

    // Page 1 turned: a new file of other proportions renamed over it.
    replaceFile(pagePath(home, 1), testJpeg({3300, 2550}, 7, 86));
    strip->refresh();
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer->view().fullSize == QSize(3300, 2550); }));
    ASSERT_TRUE(shows(pagePath(home, 1)));
    EXPECT_NE(viewer->view().stamp, before);
    EXPECT_EQ(viewer->view().shown.size(), QSize(906, 700));
    EXPECT_TRUE(near(viewer->view().shown.pixel(0, 0), qRgb(0, 0, blueOf(7)), 10));
}

TEST_F(Viewer, FollowsAPageReplacedOutsideWithoutARefresh) {
    writePages(1);
    strip->setFolder(home.work());
    ASSERT_TRUE(shows(pagePath(home, 1)));
    // There is no refresh here, so the viewer must notice on its own that the displayed file
    // changed.
    replaceFile(pagePath(home, 1), testJpeg({1200, 900}, 4, 86));
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer->view().fullSize == QSize(1200, 900); }));
    EXPECT_TRUE(near(viewer->view().shown.pixel(0, 0), qRgb(0, 0, blueOf(4)), 10));

    // The new file is watched in its turn.
    replaceFile(pagePath(home, 1), testJpeg({900, 1200}, 6, 86));
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer->view().fullSize == QSize(900, 1200); }));
    EXPECT_TRUE(near(viewer->view().shown.pixel(0, 0), qRgb(0, 0, blueOf(6)), 10));
}

TEST_F(Viewer, ReplacementOfEqualSizeAndTimeIsShown) {
    writeBytes(pagePath(home, 1), paddedJpeg({800, 600}, 1, 120000));
    strip->setFolder(home.work());
    ASSERT_TRUE(shows(pagePath(home, 1)));
    const PageFileStamp before = viewer->view().stamp;
    replaceFile(pagePath(home, 1), paddedJpeg({800, 600}, 3, 120000));
    // With size and time forced equal, only the inode reveals the change when the strip refreshes.
    setModified(pagePath(home, 1), before);
    const PageFileStamp after = PageFileStamp::of(pagePath(home, 1));
    ASSERT_EQ(after.size, before.size);
    ASSERT_EQ(after.modifiedNs, before.modifiedNs);
    strip->refresh();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return near(viewer->view().shown.pixel(0, 0), qRgb(0, 0, blueOf(3)), 10); }));
}

TEST_F(Viewer, EmptyProjectShowsNothing) {
    strip->setFolder(home.work());
    // Lets queued events run once so that an empty folder has been handed to the viewer.
    QTest::qWait(0);
    EXPECT_TRUE(viewer->shownFile().isEmpty());
    EXPECT_FALSE(viewer->isDecoding());

    writePages(2);
    strip->refresh();
    ASSERT_TRUE(shows(pagePath(home, 1)));
    // The spy is attached before clearing, so the empty-page notice is not missed.
    QSignalSpy shown(viewer, &PageViewer::pageShown);
    strip->clearStrip(); // Flush All
    ASSERT_TRUE(shown.wait(5000));
    EXPECT_TRUE(viewer->shownFile().isEmpty());
    EXPECT_TRUE(viewer->view().shown.isNull());
    const QImage shot = screen();
    for (const QPoint p : {QPoint(500, 350), QPoint(300, 100), QPoint(700, 600)})
        EXPECT_EQ(shot.pixel(p), background());

    // No page selected while pages exist: nothing either.
    strip->refresh();
    ASSERT_TRUE(shows(pagePath(home, 1)));
    // Clearing the selection while pages still exist also empties the viewer.
    strip->selectionModel()->clear();
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer->shownFile().isEmpty(); }));
}

TEST_F(Viewer, BadPageFileShowsAShortMessageInsteadOfAPicture) {
    writePages(2);
    writeBytes(pagePath(home, 2), QByteArray("this is no picture at all"));
    strip->setFolder(home.work());
    ASSERT_TRUE(shows(pagePath(home, 1)));
    strip->selectRow(1);
    ASSERT_TRUE(shows(pagePath(home, 2)));
    EXPECT_TRUE(viewer->message().startsWith("Page2.jpg ")) << viewer->message().toStdString();
    EXPECT_TRUE(viewer->view().shown.isNull());
    // The message is painted in the area: text pixels, no picture of page 1.
    const QImage shot = screen();
    // Counts non-background pixels. The message's text gives more than 50, while a page picture
    // (541x700, about 379,000 pixels) would far exceed one twentieth of the area, 35,000.
    int text = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            text += shot.pixel(x, y) != background();
    EXPECT_GT(text, 50);
    EXPECT_LT(text, shot.width() * shot.height() / 20);

    // Back on a good page the picture returns and the message goes.
    strip->selectRow(0);
    ASSERT_TRUE(shows(pagePath(home, 1)));
    EXPECT_TRUE(viewer->message().isEmpty());
}

TEST_F(Viewer, PageDeletedOrTurnedIntoAFifoOutsideSaysSo) {
    writePages(2, {300, 400});
    strip->setFolder(home.work());
    ASSERT_TRUE(shows(pagePath(home, 1)));
    ASSERT_TRUE(QFile::remove(pagePath(home, 1)));
    // A deleted file yields a message without any strip refresh.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !viewer->message().isEmpty(); }));
    EXPECT_TRUE(viewer->message().startsWith("Cannot open file Page1.jpg"))
        << viewer->message().toStdString();
    EXPECT_TRUE(viewer->view().shown.isNull());

    // A FIFO put in its place is refused without blocking the viewer.
    ASSERT_TRUE(makeFifo(pagePath(home, 1)));
    strip->refresh();
    // The viewer reports the FIFO and finishes decoding instead of waiting on a reader.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return viewer->message().contains("FIFO", Qt::CaseInsensitive) && !viewer->isDecoding();
    })) << viewer->message().toStdString();
    strip->selectRow(1);
    // A good page afterwards clears the message.
    ASSERT_TRUE(shows(pagePath(home, 2)));
    EXPECT_TRUE(viewer->message().isEmpty());
}

TEST_F(Viewer, ClosingWhileAPageIsDecodedIsSafe) {
    writePages(3);
    strip->setFolder(home.work());
    strip->selectRow(2);
    // Lets the selection reach the viewer so that a decode of page 3 is in progress before
    // deletion.
    QCoreApplication::processEvents();
    EXPECT_TRUE(viewer->isDecoding());
    delete viewer; // waits for the decode; its result is never delivered
    // Deleting a child widget removes it from the frame, so the frame will not delete it again;
    // clearing the pointer stops later use.
    viewer = nullptr;
    // The strip keeps working with no viewer attached.
    strip->selectRow(0);
    QCoreApplication::processEvents();
    EXPECT_EQ(strip->count(), 3);
}

TEST_F(Viewer, PageDownAndUpStepTheStripsSelection) {
    writePages(3, {300, 400});
    strip->setFolder(home.work());
    ASSERT_TRUE(shows(pagePath(home, 1)));
    viewer->setFocus();
    struct Step {
        Qt::Key key;
        int page;
    };
    // Page Down at the last page and Page Up at the first leave the selection where it is.
    for (const Step s :
         {Step{Qt::Key_PageDown, 2}, Step{Qt::Key_PageDown, 3}, Step{Qt::Key_PageDown, 3},
          Step{Qt::Key_PageUp, 2}, Step{Qt::Key_PageUp, 1}, Step{Qt::Key_PageUp, 1}}) {
        QTest::keyClick(viewer, s.key);
        EXPECT_EQ(selectedPage(), s.page);
        ASSERT_TRUE(shows(pagePath(home, s.page)));
        EXPECT_TRUE(near(viewer->view().shown.pixel(0, 0), qRgb(0, 0, blueOf(s.page)), 10));
    }
    // With none selected, Page Down starts at the first page.
    strip->selectionModel()->clear();
    // With nothing selected, Page Down treats the position before the first page as the start,
    // giving page 1.
    QTest::keyClick(viewer, Qt::Key_PageDown);
    EXPECT_EQ(selectedPage(), 1);
}

TEST_F(Viewer, SteppingFastShowsOnlyTheLatestPage) {
    constexpr int kPages = 12;
    // Medium-sized pages, so several steps land while a decode is still running.
    writePages(kPages, {1275, 1650});
    strip->setFolder(home.work());
    ASSERT_TRUE(shows(pagePath(home, 1)));
    QStringList seen;
    // Records each shown file in order, so late deliveries of skipped pages would appear out of
    // order.
    QObject::connect(viewer, &PageViewer::pageShown, viewer, [&] { seen << viewer->shownFile(); });
    // Each step reaches the viewer (and starts or queues a decode) before the
    // next one, faster than pages decode.
    for (int i = 1; i < kPages; ++i) {
        viewer->nextPage();
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(selectedPage(), kPages);
    ASSERT_TRUE(shows(pagePath(home, kPages)));
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_EQ(seen.last(), pagePath(home, kPages));
    // Results for pages stepped past are dropped, never shown late: what was
    // shown only ever moved forward.
    for (qsizetype i = 1; i < seen.size(); ++i)
        EXPECT_GT(pageNumberOf(seen[i]), pageNumberOf(seen[i - 1])) << seen.join(" ").toStdString();
    EXPECT_TRUE(near(viewer->view().shown.pixel(0, 0), qRgb(0, 0, blueOf(kPages)), 10));
}

TEST_F(Viewer, AreaResizedRefitsThePage) {
    writePages(1);
    strip->setFolder(home.work());
    ASSERT_TRUE(shows(pagePath(home, 1)));
    // The viewport becomes roughly 1600x1300. The zoom is limited by height, about 1300/3300 =
    // 0.394, giving a page of about 1004x1300. A 1/4 decode (638x825) no longer covers it, but 1/2
    // (1275x1650) does.
    frame.resize(1600, 220 + 1300);
    // A shown height above 1000 is taken as the sign that the refit has happened.
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer->view().shown.height() > 1000; }));
    ASSERT_TRUE(shows(pagePath(home, 1)));
    const QSize area = viewer->viewport()->size();
    EXPECT_EQ(viewer->view().shown.size(), shownSize(kLetter300, fitZoom(kLetter300, area)));
    EXPECT_EQ(viewer->view().reduction, 2);
}

} // namespace
