/*
 * Tests the page viewer as it sits in the main window: its place below the thumbnail strip, and
 * how a rotate command, a flush, page keys, thumbnail clicks and zoom shortcuts reach it. Each
 * test adds pages to the test home before calling start(), which builds the forms, shows the
 * window and finds the strip and the viewer by object name. Checks on the picture go through
 * shows(), which waits for decoding to settle.
 */
#include "shell/AppForms.h"
#include "shell/PageViewer.h"
#include "shell/TFCorvidane.h"
#include "shell/ThumbStrip.h"
#include "support/ScriptedPrompter.h"
#include "support/TestHome.h"
#include "support/WindowControls.h"
#include "support/WindowTest.h"

#include <QAction>
#include <QDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace corvidane;
using namespace corvidane::test;

namespace {

// The viewer as it stands in the main window, below the strip.
class WindowViewer : public WindowTest {
protected:
    TFCorvidane* window = nullptr;
    ThumbStrip* strip = nullptr;
    PageViewer* viewer = nullptr;

    void start() {
        forms = std::make_unique<AppForms>(QString());
        window = forms->FCorvidane;
        window->resize(1400, 1000);
        window->show();
        window->activateWindow();
        // The window must be active so that the key clicks sent later reach the focused widget.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        strip = control<ThumbStrip>(*window, "JvThumbView1");
        viewer = control<PageViewer>(*window, "PageViewer1");
    }
    QString page(int n) { return QDir(home.work()).filePath(QString("Page%1.jpg").arg(n)); }
    // Polls for up to 10 s until the viewer names `path` and has stopped decoding. Checking the
    // file name alone could pass before the picture is ready.
    bool shows(const QString& path) {
        return QTest::qWaitFor([&] { return viewer->shownFile() == path && !viewer->isDecoding(); },
                               10000);
    }
    // Converts the strip's 0-based list position to a page number, so Page1 gives 1. A file not in
    // the list gives -1 + 1 = 0.
    int selectedPage() {
        return static_cast<int>(strip->files().indexOf(strip->selectedFile())) + 1;
    }
};

TEST_F(WindowViewer, StandsBelowTheStripAndTakesTheRoomLeft) {
    home.addPages(2, 1, {300, 400});
    start();
    ASSERT_TRUE(shows(page(1)));
    const QRect stripBox = strip->geometry();
    const QRect viewerBox = viewer->geometry();
    EXPECT_GT(viewerBox.top(), stripBox.bottom());
    EXPECT_EQ(viewerBox.width(), stripBox.width());
    // The strip keeps one row of thumbnails; the viewer grows with the window.
    EXPECT_LE(stripBox.height(), 260);
    EXPECT_GT(viewerBox.height(), 500);
    const int before = viewerBox.height();
    window->resize(1400, 800);
    // The 200 pixels taken from the window come wholly from the viewer, and the strip keeps its
    // height.
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer->height() == before - 200; }));
    EXPECT_EQ(strip->height(), stripBox.height());
}

TEST_F(WindowViewer, TurnedPageIsShownOnceTheCommandRewroteIt) {
    home.addPages(2, 1, {300, 400});
    start();
    ASSERT_TRUE(shows(page(1)));
    EXPECT_EQ(viewer->view().fullSize, QSize(300, 400));
    // Rotating turns the 300x400 page into 400x300. Calling shows() again confirms the rewritten
    // file is decoded, and no box was raised.
    window->action("RotateCW901")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer->view().fullSize == QSize(400, 300); }));
    EXPECT_TRUE(shows(page(1)));
    EXPECT_TRUE(prompter.boxes.isEmpty());
}

TEST_F(WindowViewer, FlushAllLeavesNoPicture) {
    home.addPages(2, 1, {300, 400});
    start();
    ASSERT_TRUE(shows(page(1)));
    // Answers the flush confirmation with Ok so that the flush goes ahead.
    prompter.answer(Answer::Ok);
    window->FlushProject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer->shownFile().isEmpty(); }));
    EXPECT_TRUE(viewer->view().shown.isNull());
}

TEST_F(WindowViewer, PageKeysStepTheStripWhereverTheFocusIs) {
    home.addPages(3, 1, {300, 400});
    start();
    ASSERT_TRUE(shows(page(1)));
    strip->setFocus();
    QTest::keyClick(strip, Qt::Key_PageDown);
    EXPECT_EQ(selectedPage(), 2);
    ASSERT_TRUE(shows(page(2)));
    viewer->setFocus();
    QTest::keyClick(viewer, Qt::Key_PageDown);
    EXPECT_EQ(selectedPage(), 3);
    ASSERT_TRUE(shows(page(3)));
    // Sent to the window itself while the viewer holds the focus.
    QTest::keyClick(window, Qt::Key_PageUp);
    EXPECT_EQ(selectedPage(), 2);
    ASSERT_TRUE(shows(page(2)));
    // A click on a thumbnail moves the viewer as well.
    QTest::mouseClick(strip->viewport(), Qt::LeftButton, {},
                      strip->visualRect(strip->model()->index(0, 0)).center());
    EXPECT_EQ(selectedPage(), 1);
    ASSERT_TRUE(shows(page(1)));
}

TEST_F(WindowViewer, ZoomShortcutsReachTheViewer) {
    home.addPages(1, 1, {2550, 3300});
    start();
    ASSERT_TRUE(shows(page(1)));
    ASSERT_TRUE(viewer->isFitting());
    const double fitted = viewer->zoom();
    // With the focus on the strip, the shortcuts must still reach the viewer through the window.
    strip->setFocus();

    QTest::keyClick(window, Qt::Key_Plus, Qt::ControlModifier);
    EXPECT_FALSE(viewer->isFitting());
    EXPECT_GT(viewer->zoom(), fitted);
    const double zoomedIn = viewer->zoom();
    QTest::keyClick(window, Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_LT(viewer->zoom(), zoomedIn);
    // At 100 % the 2550x3300 page is decoded at reduction 1. Back at fitting, the reduction is
    // above 1.
    QTest::keyClick(window, Qt::Key_1, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(viewer->zoom(), 1.0);
    ASSERT_TRUE(shows(page(1)));
    EXPECT_EQ(viewer->view().reduction, 1);
    QTest::keyClick(window, Qt::Key_0, Qt::ControlModifier);
    EXPECT_TRUE(viewer->isFitting());
    // The scroll bars of 100 % go, and the page fits the whole area again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer->zoom() == fitted; }));
    ASSERT_TRUE(shows(page(1)));
    EXPECT_EQ(viewer->view().zoom, fitted);
    EXPECT_GT(viewer->view().reduction, 1);
}

} // namespace
