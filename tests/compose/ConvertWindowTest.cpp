/*
 * Drives the picture import-and-convert composer (TFConvert) through its widgets and checks
 * several things: what its picture views, rotate arrows, size spin box and buttons do, and which
 * page files reach the project. The ConvertWindow fixture shows the TFCorvidane window over a test
 * home holding a given number of pages, and only then builds the composer on it. openPicture
 * queues an answer in the scripted prompter before clicking Open Picture. mouse sends raw events
 * to the placement view, so points are that view's own pixels. Add to Project runs as a page job,
 * so tests either wait for it or hold it at a PageJobGate.
 */
#include "LayoutPictures.h"
#include "compose/ConvertWidgets.h"
#include "compose/TFConvert.h"
#include "platform/JpegCodec.h"
#include "platform/JpegEncoder.h"
#include "project/ProjectBusy.h"
#include "project/Workspace.h"
#include "shell/AppForms.h"
#include "shell/TFCorvidane.h"
#include "support/MenuCaptions.h"
#include "support/PageJobGate.h"
#include "support/PictureFixtures.h"
#include "support/ScriptedPrompter.h"
#include "support/TestHome.h"
#include "support/WindowControls.h"
#include "support/WindowTest.h"
#include "widgets/QtPrompter.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>
#include <gtest/gtest.h>

using namespace corvidane;
using namespace corvidane::test;

namespace {

// The one filter the open prompt is expected to offer, compared as a whole string against what the
// prompter recorded.
const char* const kFilter = "All (*.jpg;*.jpeg;*.bmp;*.tif;*.tiff;*.gif;*.ico;*.fax;*.pcx;*.pcc;"
                            "*.pcd;*.dib;*.psd;*.pdd;*.png;*.scr;*.psp)";

class ConvertWindow : public WindowTest {
protected:
    // Owned here so a test can destroy the composer early, between loop rounds or while its page
    // job still runs.
    std::unique_ptr<TFConvert> dialog;

    // Page files are added before the window is shown. The composer is built after showWindow and
    // takes the TFCorvidane window both as its source and as its Qt parent.
    TFConvert& start(int pages = 0) {
        home.addPages(pages);
        showWindow();
        dialog = std::make_unique<TFConvert>(*forms->FCorvidane, forms->FCorvidane);
        dialog->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        return *dialog;
    }
    TFCorvidane& w() { return *forms->FCorvidane; }
    // Reads the composer state behind the widgets: angle, size factor, pictures and accepted
    // layout.
    const Composer& composer() { return dialog->composer(); }

    // A picture file in the test's folder.
    QString picture(const QString& name, const QImage& image, const char* format) {
        const QString path = home.file(name);
        EXPECT_TRUE(image.save(path, format)) << qPrintable(name);
        return path;
    }
    void openPicture(const QString& path) {
        // The path is queued before the click because the button asks the prompter at once; an
        // empty path plays a cancelled prompt.
        prompter.choosePath(path);
        dialog->RbButton1->click();
    }
    // A press, a move with the button held, a release, a move without it,
    // on the placement view's pixel `p` (QTest would take (0, 0) for the
    // view's centre).
    void mouse(QEvent::Type type, QPoint p, Qt::MouseButtons held) {
        // Press and release name the left button as the one that changed; a move names none and
        // carries only the held buttons.
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, QPointF(p), dialog->Image2->mapToGlobal(QPointF(p)), button, held,
                          Qt::NoModifier);
        QApplication::sendEvent(dialog->Image2, &event);
    }
    void place(QPoint p) {
        mouse(QEvent::MouseButtonPress, p, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, p, Qt::NoButton);
    }
    // "Add to Project", and the page job it starts (if any) run to its end.
    void addToProject() {
        dialog->RbButton4->click();
        // A failed wait ends only this helper, because gtest's fatal assertions return from the
        // function they are in; the calling test carries on.
        ASSERT_TRUE(waitForPageJob(w()));
    }
    void right() { dialog->UpDown1->rightArrow()->click(); }
    void left() { dialog->UpDown1->leftArrow()->click(); }
    QStringList boxTexts() const {
        QStringList texts;
        for (const Box& b : prompter.boxes)
            texts << b.text;
        return texts;
    }
};

// Equal minimum and maximum sizes mean the form cannot be resized.
TEST_F(ConvertWindow, TheFormAsDesigned) {
    TFConvert& d = start();
    EXPECT_EQ(d.objectName(), "FConvert");
    EXPECT_EQ(d.windowTitle(), "Import and Convert Picture Files");
    EXPECT_EQ(d.size(), QSize(765, 419));
    EXPECT_EQ(d.minimumSize(), d.maximumSize());
    EXPECT_EQ(d.property("helpContext").toInt(), 38);
    EXPECT_TRUE(d.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(d.isModal());

    const struct {
        const char* name;
        const char* caption;
    } buttons[] = {{"Button1", "Horiz Mirror"},     {"Button2", "Vert Mirror"},
                   {"RbButton1", " Open Picture"},  {"RbButton2", "Accept Move"},
                   {"RbButton6", "  Clear Last"},   {"RbButton5", "  Clear All"},
                   {"RbButton4", "Add to Project"}, {"RbButton3", "    Close"}};
    for (const auto& b : buttons)
        EXPECT_EQ(button(d, b.name)->text(), b.caption) << b.name;

    EXPECT_EQ(control<PictureView>(d, "abfImage2")->size(), QSize(341, 397));
    EXPECT_EQ(control<PictureView>(d, "abfImage1")->size(), QSize(183, 239));
    EXPECT_EQ(control<PictureView>(d, "Image2")->size(), QSize(183, 239));
    EXPECT_EQ(d.Image2->cursor().shape(), Qt::CrossCursor);
    QStringList labels;
    for (const QLabel* label : d.findChildren<QLabel*>())
        labels << label->text();
    for (const char* text :
         {"Size", "Rotate", "Picture relative to PDF Layout", "Placement in PDF Layout"})
        EXPECT_TRUE(labels.contains(text)) << text;
    // Every view stays within the client area.
    for (const PictureView* view : d.findChildren<PictureView*>())
        EXPECT_TRUE(QRect(QPoint(0, 0), d.size())
                        .contains(QRect(view->mapTo(&d, QPoint(0, 0)), view->size())))
            << qPrintable(view->objectName());

    auto* spin = control<QDoubleSpinBox>(d, "JvSpinEdit3");
    EXPECT_DOUBLE_EQ(spin->minimum(), 0.1);
    EXPECT_DOUBLE_EQ(spin->maximum(), 5);
    EXPECT_DOUBLE_EQ(spin->singleStep(), 0.01);
    EXPECT_DOUBLE_EQ(spin->value(), 1);
    EXPECT_EQ(spin->toolTip(), "100%");
    // Nothing can be typed.
    spin->setFocus();
    // Typing 3 and Return leaves the value at 1, so the factor changes only by steps.
    QTest::keyClicks(spin, "3");
    QTest::keyClick(spin, Qt::Key_Return);
    EXPECT_DOUBLE_EQ(spin->value(), 1);
    EXPECT_EQ(control<UpDownArrows>(d, "UpDown1")->position(), 0);
}

TEST_F(ConvertWindow, OpenPictureAsksWithTheOneFilterAndCancelDoesNothing) {
    TFConvert& d = start();
    // An empty path plays the user cancelling: one prompt is shown, and neither view gets a
    // picture.
    openPicture({});
    ASSERT_EQ(prompter.fileDialogs.size(), 1);
    EXPECT_EQ(prompter.fileDialogs[0].caption, "Open Picture");
    EXPECT_EQ(prompter.fileDialogs[0].filters, QStringList{kFilter});
    EXPECT_FALSE(d.abfImage2->hasPicture());
    EXPECT_FALSE(d.abfImage1->hasPicture());

    const QImage image = whiteBacked({425, 550});
    openPicture(picture("picture.png", image, "PNG"));
    EXPECT_EQ(d.abfImage2->picture().convertToFormat(QImage::Format_RGB32), image);
    // The relative view is page-sized, 850 x 1100. The ink box is the picture's dark middle, a
    // quarter in from each side, as the 60 x 40 case further down also shows. It starts at 106,
    // 137, so the 425 x 550 picture sits unscaled at the page's top-left.
    ASSERT_EQ(d.abfImage1->picture().size(), QSize(850, 1100));
    EXPECT_EQ(inkBox(d.abfImage1->picture()), QRect(106, 137, 212, 275));
    EXPECT_FALSE(d.Image2->hasPicture());
    EXPECT_TRUE(prompter.boxes.isEmpty());
}

TEST_F(ConvertWindow, TheRotateArrowsStepByFortyFiveDegreesWithoutWrapping) {
    TFConvert& d = start();
    // Before a picture: nothing moves.
    right();
    left();
    EXPECT_EQ(d.UpDown1->position(), 0);
    EXPECT_EQ(composer().angle(), 0);
    EXPECT_FALSE(d.abfImage1->hasPicture());

    openPicture(picture("wide.jpg", flat({40, 20}, kRed), "JPEG"));
    left(); // at the start only the right arrow does anything
    EXPECT_EQ(composer().angle(), 0);
    EXPECT_EQ(d.UpDown1->position(), 0);
    std::vector<int> angles;
    for (int i = 0; i < 8; ++i) {
        right();
        angles.push_back(composer().angle());
    }
    // Each right step takes 45 off modulo 360, so 0 becomes 315 first; eight steps come round to 0
    // with the position at 8.
    EXPECT_EQ(angles, (std::vector<int>{315, 270, 225, 180, 135, 90, 45, 0}));
    EXPECT_EQ(d.UpDown1->position(), 8);
    angles.clear();
    for (int i = 0; i < 8; ++i) {
        left();
        angles.push_back(composer().angle());
    }
    // Each left step adds 45 and lowers the position, retracing the way back to 0.
    EXPECT_EQ(angles, (std::vector<int>{45, 90, 135, 180, 225, 270, 315, 0}));
    const QImage before = composer().sourcePicture();
    left(); // the ninth: the position is back at 0
    EXPECT_EQ(composer().angle(), 0);
    EXPECT_EQ(d.UpDown1->position(), 0);
    // At the lower end the click changes neither the angle nor the source picture.
    EXPECT_EQ(composer().sourcePicture(), before);
}

TEST_F(ConvertWindow, TheRightArrowStopsAtTheTopOfItsRange) {
    TFConvert& d = start();
    openPicture(picture("small.png", flat({8, 4}, kRed), "PNG"));
    for (int i = 0; i < 100; ++i)
        right();
    EXPECT_EQ(d.UpDown1->position(), 100);
    const int angle = composer().angle();
    // The position stops at 100. 100 steps of 45 make 4500 degrees, and 4500 % 360 is 180, so the
    // angle is 180.
    EXPECT_EQ(angle, (360 - (100 * 45) % 360) % 360);
    right();
    EXPECT_EQ(d.UpDown1->position(), 100);
    EXPECT_EQ(composer().angle(), angle);
}

TEST_F(ConvertWindow, OpeningAPictureResetsTheAngleTheArrowsAndTheFactor) {
    TFConvert& d = start();
    openPicture(picture("first.png", flat({40, 20}, kRed), "PNG"));
    right();
    right();
    right();
    // stepBy(50) at a step of 0.01 moves the factor from 1 to 1.5, shown as 150%.
    d.JvSpinEdit3->stepBy(50);
    // Three right steps go 315, 270, 225.
    EXPECT_EQ(composer().angle(), 225);
    EXPECT_EQ(d.JvSpinEdit3->toolTip(), "150%");

    openPicture(picture("second.jpg", flat({30, 60}, kBlack), "JPEG"));
    EXPECT_EQ(composer().angle(), 0);
    EXPECT_EQ(d.UpDown1->position(), 0);
    EXPECT_DOUBLE_EQ(d.JvSpinEdit3->value(), 1);
    EXPECT_EQ(composer().sizeFactor(), 1);
    // The hint keeps its text until the next size step.
    EXPECT_EQ(d.JvSpinEdit3->toolTip(), "150%");
    // Back at factor 1, the 30 x 60 picture covers exactly its natural size.
    place({0, 0});
    EXPECT_EQ(inkBox(d.Image2->picture()), QRect(0, 0, 30, 60));
    left(); // the arrows start again at the lower end
    EXPECT_EQ(composer().angle(), 0);
    right();
    EXPECT_EQ(composer().angle(), 315);
}

TEST_F(ConvertWindow, SizeStepsByArrowOrWheelRescaleAndSetTheHint) {
    TFConvert& d = start();
    openPicture(picture("quarter.jpg", flat({425, 550}, kRed), "JPEG"));
    d.JvSpinEdit3->stepUp();
    // One step up gives 1.01. 425 x 550 scales to 429.25 x 555.5, expected as 429 x 556.
    EXPECT_DOUBLE_EQ(composer().sizeFactor(), 1.01);
    EXPECT_EQ(composer().scaledSize(), QSize(429, 556));
    EXPECT_EQ(d.JvSpinEdit3->toolTip(), "101%");

    // 99 more steps reach 2.0, so the 850 x 1100 picture reaches the page's far corner at 849,
    // 1099.
    d.JvSpinEdit3->stepBy(99);
    EXPECT_EQ(d.JvSpinEdit3->toolTip(), "200%");
    EXPECT_TRUE(near(d.abfImage1->picture().pixel(849, 1099), kRed));

    // A wheel delta of -120 is one notch down, one step of 0.01: 2.00 becomes 1.99.
    QWheelEvent wheel(QPointF(5, 5), d.JvSpinEdit3->mapToGlobal(QPointF(5, 5)), QPoint(),
                      QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(d.JvSpinEdit3, &wheel);
    EXPECT_DOUBLE_EQ(composer().sizeFactor(), 1.99);
    EXPECT_EQ(d.JvSpinEdit3->toolTip(), "199%");

    // Clear All sets the factor back; the hint waits for the next step.
    d.RbButton5->click();
    EXPECT_DOUBLE_EQ(d.JvSpinEdit3->value(), 1);
    EXPECT_EQ(d.JvSpinEdit3->toolTip(), "199%");
    EXPECT_FALSE(d.abfImage2->hasPicture());
    EXPECT_FALSE(d.abfImage1->hasPicture());
}

TEST_F(ConvertWindow, ClicksAndDragsOnThePlacementView) {
    TFConvert& d = start();
    place({10, 10}); // before a picture: nothing
    EXPECT_FALSE(d.Image2->hasPicture());

    openPicture(picture("red.jpg", flat({40, 30}, kRed), "JPEG"));
    // The placement view is 183 x 239 for an 850 x 1100 layout. The expected boxes scale view
    // pixels by about 4.6 on both axes: 100 becomes 460, and 50, 60 become 230, 276.
    place({100, 100});
    EXPECT_EQ(inkBox(d.Image2->picture()), QRect(460, 460, 40, 30));
    // 182, 238 maps to 837, 1095, so only 850 - 837 = 13 by 1100 - 1095 = 5 of the 40 x 30 picture
    // stays on the page.
    place({182, 238});
    EXPECT_EQ(inkBox(d.Image2->picture()), QRect(837, 1095, 13, 5));

    // A drag shows the picture under the pointer; moving without a button
    // places nothing.
    mouse(QEvent::MouseButtonPress, {0, 0}, Qt::LeftButton);
    EXPECT_EQ(inkBox(d.Image2->picture()), QRect(0, 0, 40, 30));
    mouse(QEvent::MouseMove, {50, 60}, Qt::LeftButton);
    EXPECT_EQ(inkBox(d.Image2->picture()), QRect(230, 276, 40, 30));
    mouse(QEvent::MouseButtonRelease, {50, 60}, Qt::NoButton);
    mouse(QEvent::MouseMove, {5, 5}, Qt::NoButton);
    EXPECT_EQ(inkBox(d.Image2->picture()), QRect(230, 276, 40, 30));
}

TEST_F(ConvertWindow, AWhiteBackedPngLetsTheAcceptedLayoutShowAndAJpegCoversIt) {
    TFConvert& d = start();
    openPicture(picture("red.jpg", flat({100, 100}, kRed), "JPEG"));
    // The red picture placed at the origin and accepted becomes the layout behind later pictures.
    place({0, 0});
    d.RbButton2->click();
    ASSERT_TRUE(composer().hasAcceptedLayout());

    openPicture(picture("backed.png", whiteBacked({100, 100}), "PNG"));
    place({0, 0});
    // White in a PNG lets the layout through, so the corner shows red, while the dark middle is
    // exactly black.
    EXPECT_TRUE(near(d.Image2->picture().pixel(5, 5), kRed)); // the red went through JPEG
    EXPECT_EQ(d.Image2->picture().pixel(50, 50), kBlack);

    // The same picture as JPEG covers the layout; its white is only near white because the codec
    // is lossy.
    openPicture(picture("backed.jpg", whiteBacked({100, 100}), "JPEG"));
    place({0, 0});
    EXPECT_TRUE(near(d.Image2->picture().pixel(5, 5), kWhite));
    EXPECT_TRUE(near(d.Image2->picture().pixel(50, 50), kBlack));

    // Turned by 45 degrees the JPEG still covers with its white corners,
    // while the PNG's corners let the layout show.
    left();
    place({0, 0});
    EXPECT_TRUE(near(d.Image2->picture().pixel(2, 2), kWhite));
    openPicture(picture("backed2.png", whiteBacked({100, 100}), "PNG"));
    left();
    place({0, 0});
    EXPECT_TRUE(near(d.Image2->picture().pixel(2, 2), kRed));
}

TEST_F(ConvertWindow, ClearLastBringsBackTheAcceptedLayout) {
    TFConvert& d = start();
    openPicture(picture("red.jpg", flat({40, 30}, kRed), "JPEG"));
    place({10, 10});
    // Clear Last with nothing accepted leaves the placement view empty.
    d.RbButton6->click(); // nothing accepted yet
    EXPECT_FALSE(d.Image2->hasPicture());
    place({10, 10});
    d.RbButton2->click();
    const QImage accepted = d.Image2->picture();
    place({100, 100});
    // Clear Last after an unaccepted placement returns exactly to the accepted picture.
    d.RbButton6->click();
    EXPECT_EQ(d.Image2->picture(), accepted);
}

TEST_F(ConvertWindow, AddToProjectTwiceKeepsTheAcceptedLayout) {
    TFConvert& d = start(2);
    openPicture(picture("red.jpg", flat({100, 100}, kRed), "JPEG"));
    // Factor 2 makes the 100 x 100 picture 200 x 200.
    d.JvSpinEdit3->stepBy(100); // factor 2: 200 x 200
    place({0, 0});
    d.RbButton2->click();
    // The page file is expected to be the layout encoded at quality 100, byte for byte.
    const QByteArray first = encodeJpegOptimized(d.Image2->picture(), 100);
    addToProject();
    // start made two pages, so the new page is number 3.
    ASSERT_TRUE(QFileInfo::exists(pageFile(3)));
    EXPECT_EQ(readBytes(pageFile(3)), first); // the layout at quality 100
    EXPECT_EQ(boxTexts(), QStringList{"Preview Image Added to PDF Project"});
    EXPECT_EQ(w().pageCount(), 3);
    EXPECT_FALSE(d.abfImage2->hasPicture());
    EXPECT_FALSE(d.abfImage1->hasPicture());
    EXPECT_FALSE(d.Image2->hasPicture());
    EXPECT_DOUBLE_EQ(d.JvSpinEdit3->value(), 1);

    // The next click starts from the accepted layout, at factor 1 again.
    place({100, 100});
    const QByteArray second = encodeJpegOptimized(d.Image2->picture(), 100);
    addToProject();
    EXPECT_EQ(readBytes(pageFile(4)), second);
    EXPECT_EQ(w().pageCount(), 4);
    const QImage page = loadJpegFile(pageFile(4));
    ASSERT_EQ(page.size(), QSize(850, 1100));
    // 150, 150 lies in the accepted 200 x 200 block. 510 lies in the new block, placed at 460 (100
    // times about 4.6). 580 is past that block's 100 pixels.
    EXPECT_TRUE(near(page.pixel(150, 150), kRed));
    EXPECT_TRUE(near(page.pixel(510, 510), kRed));
    EXPECT_TRUE(near(page.pixel(580, 580), kWhite)); // 100 x 100 this time
    EXPECT_TRUE(near(page.pixel(300, 300), kWhite));
    EXPECT_TRUE(near(page.pixel(849, 1099), kWhite));
}

TEST_F(ConvertWindow, AddToProjectWithOnlyThePictureOrNothing) {
    TFConvert& d = start(1);
    // With no picture in either view, Add to Project writes no page and shows no box.
    addToProject(); // nothing in either view
    EXPECT_TRUE(prompter.boxes.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(pageFile(2)));

    openPicture(picture("red.jpg", flat({100, 80}, kRed), "JPEG"));
    // stepBy(-50) takes the factor to 0.5, so 100 x 80 becomes 50 x 40.
    d.JvSpinEdit3->stepBy(-50); // 50 x 40
    // With nothing placed, the relative view's picture is what becomes the page.
    const QByteArray relative = encodeJpegOptimized(d.abfImage1->picture(), 100);
    addToProject();
    EXPECT_EQ(readBytes(pageFile(2)), relative);
    EXPECT_EQ(boxTexts(), QStringList{"Layout Image Added to PDF Project"});
    const QImage page = loadJpegFile(pageFile(2));
    EXPECT_TRUE(near(page.pixel(10, 10), kRed));
    // 60 lies beyond the 50-pixel width, so it is white.
    EXPECT_TRUE(near(page.pixel(60, 10), kWhite));
    EXPECT_DOUBLE_EQ(d.JvSpinEdit3->value(), 1);
}

TEST_F(ConvertWindow, ANewPageNeverReplacesOneAfterAGap) {
    // Leaves a page file at number 5 besides start's pages 1 and 2. The new page goes after the
    // highest number, to 6; it neither fills the gap at 3 nor overwrites 5.
    home.addPages(1, 5);
    TFConvert& d = start(2);
    openPicture(picture("red.jpg", flat({40, 30}, kRed), "JPEG"));
    place({0, 0});
    const QByteArray expected = encodeJpegOptimized(d.Image2->picture(), 100);
    const QByteArray fifth = readBytes(pageFile(5));
    addToProject();
    EXPECT_EQ(readBytes(pageFile(6)), expected);
    EXPECT_EQ(readBytes(pageFile(5)), fifth);
    EXPECT_FALSE(QFileInfo::exists(pageFile(3)));
}

TEST_F(ConvertWindow, APictureThatCannotBeReadShowsWhyAndThePreviousOneStays) {
    TFConvert& d = start();
    const QImage good = whiteBacked({60, 40});
    openPicture(picture("good.png", good, "PNG"));
    // The unreadable inputs are a .psp file, a PNG cut to its first 70 bytes, a missing file and,
    // where makeFifo succeeds, a named pipe.
    const QString psp = home.file("old.psp");
    writeBytes(psp, paintShopProPicture());
    const QString cut = home.file("cut.png");
    writeBytes(cut, readBytes(picture("whole.png", flat({64, 64}, kRed), "PNG")).left(70));
    const QString fifo = home.file("pipe.png");
    QStringList unreadable{psp, cut, home.file("missing.jpg")};
    if (makeFifo(fifo))
        unreadable << fifo;
    for (const QString& path : unreadable) {
        prompter.boxes.clear();
        openPicture(path);
        // Each failure shows one ErrorBox naming the path, while the good picture stays in the
        // view and in the composer.
        ASSERT_EQ(prompter.boxes.size(), 1) << qPrintable(path);
        EXPECT_EQ(prompter.boxes[0].name, "ErrorBox");
        EXPECT_TRUE(prompter.boxes[0].text.contains(path)) << qPrintable(prompter.boxes[0].text);
        EXPECT_EQ(d.abfImage2->picture().convertToFormat(QImage::Format_RGB32), good);
        EXPECT_EQ(composer().naturalSize(), good.size());
    }
    place({0, 0});
    // The earlier picture is still the one placed: the 60 x 40 picture's dark middle runs from 15,
    // 10 to 45, 30.
    EXPECT_EQ(inkBox(d.Image2->picture()), QRect(15, 10, 30, 20));
}

TEST_F(ConvertWindow, ThePaintShopProMessageIsTheReaders) {
    TFConvert& d = start();
    const QString psp = home.file("old.psp");
    writeBytes(psp, paintShopProPicture());
    openPicture(psp);
    ASSERT_EQ(prompter.boxes.size(), 1);
    // The box gives the path, then the reader's own message.
    EXPECT_EQ(prompter.boxes[0].text,
              "Unable to read picture " + psp +
                  ": Paint Shop Pro pictures (PSP) cannot be read; save the picture as PNG or "
                  "TIFF first");
    EXPECT_FALSE(d.abfImage2->hasPicture());
    // A failed first open leaves the composer with no picture at all.
    EXPECT_FALSE(composer().hasPicture());
}

TEST_F(ConvertWindow, AddToProjectWaitsWhileTheProjectIsBusy) {
    TFConvert& d = start(1);
    openPicture(picture("red.jpg", flat({40, 30}, kRed), "JPEG"));
    place({0, 0});
    {
        // The hold keeps the project busy until the block ends; the click meanwhile only reports
        // the busy status.
        const ProjectBusy::Hold hold = w().projectBusy().hold(Activity::PageCommand);
        d.RbButton4->click();
        EXPECT_EQ(w().status(), kProjectBusyText);
    }
    // The refused click queued nothing: no page and no box appear, and the placement stays.
    EXPECT_FALSE(QFileInfo::exists(pageFile(2)));
    EXPECT_TRUE(prompter.boxes.isEmpty());
    EXPECT_TRUE(d.Image2->hasPicture());
    addToProject();
    EXPECT_TRUE(QFileInfo::exists(pageFile(2)));
    EXPECT_FALSE(w().isProjectBusy());
}

TEST_F(ConvertWindow, AddToProjectWritesOnThePageJobHoldingTheProjectMeanwhile) {
    TFConvert& d = start(1);
    openPicture(picture("red.jpg", flat({40, 30}, kRed), "JPEG"));
    place({0, 0});
    const QByteArray expected = encodeJpegOptimized(d.Image2->picture(), 100);
    {
        // The gate stops the page job so the window can be examined mid-write.
        PageJobGate gate(w(), 1);
        d.RbButton4->click();
        ASSERT_TRUE(gate.reached());
        // The window answers; the project is busy and the composer waits.
        bool posted = false;
        // A zero-delay timer firing shows the event loop keeps running while the job waits.
        QTimer::singleShot(0, [&] { posted = true; });
        QTRY_VERIFY(posted);
        EXPECT_TRUE(w().isProjectBusy());
        EXPECT_FALSE(w().action("Mirror1")->isEnabled());
        EXPECT_FALSE(d.isEnabled());
        EXPECT_FALSE(QFileInfo::exists(pageFile(2)));
        EXPECT_TRUE(d.Image2->hasPicture());
        EXPECT_TRUE(prompter.boxes.isEmpty());
        gate.release();
        ASSERT_TRUE(waitForPageJob(w()));
    }
    EXPECT_EQ(readBytes(pageFile(2)), expected);
    EXPECT_EQ(w().pageCount(), 2);
    EXPECT_EQ(boxTexts(), QStringList{"Preview Image Added to PDF Project"});
    EXPECT_FALSE(w().isProjectBusy());
    EXPECT_TRUE(d.isEnabled());
    EXPECT_FALSE(d.Image2->hasPicture());

    // The composer closed and gone before the page is written: the page is
    // added all the same.
    prompter.boxes.clear();
    openPicture(picture("red.jpg", flat({40, 30}, kRed), "JPEG"));
    place({50, 50});
    const QByteArray second = encodeJpegOptimized(d.Image2->picture(), 100);
    PageJobGate gate(w(), 1);
    d.RbButton4->click();
    ASSERT_TRUE(gate.reached());
    // The composer is destroyed while the job is held; the job still writes page 3 and shows its
    // box.
    dialog.reset();
    gate.release();
    ASSERT_TRUE(waitForPageJob(w()));
    EXPECT_EQ(readBytes(pageFile(3)), second);
    EXPECT_EQ(w().pageCount(), 3);
    EXPECT_EQ(boxTexts(), QStringList{"Preview Image Added to PDF Project"});
    EXPECT_FALSE(w().isProjectBusy());
}

TEST_F(ConvertWindow, APageThatCannotBeWrittenLeavesNothingAndKeepsTheLayout) {
    TFConvert& d = start(1);
    openPicture(picture("red.jpg", flat({40, 30}, kRed), "JPEG"));
    place({0, 0});
    const QImage layout = d.Image2->picture();
    const QStringList before = QDir(home.work()).entryList(QDir::Files | QDir::Hidden);
    {
        // Writing the page fails while this limit is in force.
        const FileSizeLimit full(1000);
        addToProject();
    }
    ASSERT_EQ(prompter.boxes.size(), 1);
    EXPECT_EQ(prompter.boxes[0].name, "ErrorBox");
    // The folder listing, hidden files included, is unchanged, so no partial file stays behind.
    EXPECT_EQ(QDir(home.work()).entryList(QDir::Files | QDir::Hidden), before);
    EXPECT_EQ(d.Image2->picture(), layout);
    EXPECT_FALSE(w().isProjectBusy());
    // Once the limit is gone, the same layout is added.
    addToProject();
    EXPECT_EQ(readBytes(pageFile(2)), encodeJpegOptimized(layout, 100));
}

TEST_F(ConvertWindow, ClosingByAnyMeansDeletesTheAcceptedLayout) {
    for (const char* how : {"Close", "Escape", "close box"}) {
        // Each way of closing starts from fresh forms and a fresh composer.
        dialog.reset();
        forms.reset();
        TFConvert& d = start();
        openPicture(picture("red.jpg", flat({40, 30}, kRed), "JPEG"));
        place({0, 0});
        d.RbButton2->click();
        const QString file = composer().acceptedLayoutFile();
        ASSERT_TRUE(QFileInfo::exists(file)) << how;
        if (QByteArray(how) == "Close")
            d.RbButton3->click();
        else if (QByteArray(how) == "Escape")
            QTest::keyClick(&d, Qt::Key_Escape);
        else
            d.close();
        EXPECT_FALSE(d.isVisible()) << how;
        EXPECT_FALSE(QFileInfo::exists(file)) << how;
        // The folder that held the accepted layout is removed as well.
        EXPECT_FALSE(QFileInfo::exists(QFileInfo(file).absolutePath())) << how;
        EXPECT_FALSE(d.abfImage2->hasPicture()) << how;
        EXPECT_FALSE(d.Image2->hasPicture()) << how;
    }
}

TEST_F(ConvertWindow, TheMenuItemShowsANewModalComposerCentredOnTheWindow) {
    forms = std::make_unique<AppForms>();
    TFCorvidane& window = *forms->FCorvidane;
    window.setGeometry(100, 80, 900, 700);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QAction* item = window.action("ImportandConvertPictureFiles1");
    ASSERT_EQ(test::withoutMnemonic(item->text()), "Import and Convert Picture Files...");

    for (int use = 0; use < 2; ++use) {
        QPointer<TFConvert> shown;
        bool wasModal = false;
        QPoint centreOffset;
        // trigger() stays inside the modal composer until it closes, so this zero-delay callback
        // is what inspects the composer and closes it.
        QTimer::singleShot(0, [&] {
            shown = qobject_cast<TFConvert*>(QApplication::activeModalWidget());
            if (!shown)
                return;
            wasModal = shown->isModal();
            centreOffset = shown->geometry().center() - window.geometry().center();
            shown->RbButton3->click();
        });
        item->trigger();
        EXPECT_TRUE(wasModal) << use;
        // The composer's centre matches the centre of the 900 x 700 window set above.
        EXPECT_EQ(centreOffset, QPoint(0, 0)) << use;
        // The QPointer goes null once the composer is deleted, so each use builds a new one.
        EXPECT_TRUE(shown.isNull()) << "the composer is destroyed after use " << use;
    }
    EXPECT_TRUE(window.findChildren<TFConvert*>().isEmpty());
}

// Runs the real QFileDialog through QtPrompter with kConvertPictureFilter, outside the fixture.
TEST(ConvertOpenDialog, ListsThePicturesOfTheFilter) {
    TestHome home;
    const QString folder = home.file("pictures");
    QDir().mkpath(folder);
    // The names mix case and extensions; only the four in the filter should be listed, B.JPG
    // included.
    for (const char* name : {"a.png", "B.JPG", "c.tiff", "d.psp", "notes.txt", "e.pdf"})
        writeBytes(QDir(folder).filePath(name), "x");
    FileDialogSpec spec;
    spec.caption = "Open Picture";
    spec.folder = folder;
    spec.filters = {kConvertPictureFilter};
    QStringList listed;
    QTimer::singleShot(0, [&] {
        auto* fileDialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!fileDialog)
            return;
        auto* view = fileDialog->findChild<QListView*>("listView");
        // The dialog's model fills in asynchronously, so this waits up to 10 seconds for the four
        // rows.
        QTRY_COMPARE_WITH_TIMEOUT(view->model()->rowCount(view->rootIndex()), 4, 10000);
        for (int row = 0; row < 4; ++row)
            listed << view->model()->index(row, 0, view->rootIndex()).data().toString();
        fileDialog->reject();
    });
    QtPrompter qt;
    // Rejecting the dialog makes openFile return an empty path.
    EXPECT_TRUE(qt.openFile(spec).isEmpty());
    listed.sort(Qt::CaseInsensitive);
    EXPECT_EQ(listed, (QStringList{"a.png", "B.JPG", "c.tiff", "d.psp"}));
}

} // namespace
