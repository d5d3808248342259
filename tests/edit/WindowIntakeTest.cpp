// The window's side of picture intake: Preview and its folder watch, files
// dropped on the window, and a picture named on the command line.

#include "edit/FolderWatch.h"
#include "edit/PreviewCommand.h"
#include "output/ProjectFile.h"
#include "platform/JpegCodec.h"
#include "project/Workspace.h"
#include "shell/AppForms.h"
#include "shell/TFCorvidane.h"
#include "shell/ThumbStrip.h"
#include "support/PageJobGate.h"
#include "support/PathShim.h"
#include "support/PictureFixtures.h"
#include "support/ScriptedPrompter.h"
#include "support/TestHome.h"
#include "support/WindowControls.h"
#include "support/WindowTest.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

using namespace corvidane;
using namespace corvidane::test;

namespace {

constexpr int kQuietMs = 1200;

// PATH holds only a folder of the test's own for the object's lifetime, with
// an xdg-open that logs its arguments and ends with `exitCode` (or none at
// all), so no real viewer is ever started.
class FakeOpener {
public:
    // `body` runs after the log is written, before the exit (a viewer's
    // work); "@release@" in it is the file release() names.
    explicit FakeOpener(std::optional<int> exitCode, const QString& body = {}) {
        if (exitCode)
            bin_.add("xdg-open", QString("for a in \"$@\"; do echo \"$a\" >> '%1'; done\n"
                                         "%3\nexit %2")
                                     .arg(log(), QString::number(*exitCode),
                                          QString(body).replace("@release@", release())));
    }
    ~FakeOpener() {
        writeBytes(release(), {}); // a viewer still waiting ends
    }
    // The file a waiting viewer waits for.
    QString release() const { return bin_.file("release"); }
    QString log() const { return bin_.file("opened.log"); }
    QStringList opened() const {
        return QString::fromUtf8(readBytes(log())).split('\n', Qt::SkipEmptyParts);
    }

private:
    PathShim bin_{PathShim::Rest::Dropped};
};

class WindowIntake : public WindowTest {
protected:
    TFCorvidane& start(const QString& commandLineFile = {}) { return showWindow(commandLineFile); }
    PreviewCommand& preview() { return *installPreviewCommand(*forms->FCorvidane); }
    QStringList workFiles() const {
        return QDir(home.work())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
    QString picture(const QString& name, QRgb colour, QSize size = {30, 20}) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = home.file(name);
        EXPECT_TRUE(image.save(path));
        return path;
    }
    static QRgb topLeftOf(const QString& page) { return decodeJpeg(readBytes(page)).pixel(5, 5); }
    static void drop(TFCorvidane& window, const QStringList& files,
                     Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction) {
        QMimeData data;
        QList<QUrl> urls;
        for (const QString& f : files)
            urls << QUrl::fromLocalFile(f);
        data.setUrls(urls);
        const QPoint at = window.rect().center();
        QDragEnterEvent enter(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&window, &enter);
        ASSERT_EQ(enter.isAccepted(), bool(actions & Qt::CopyAction));
        QDropEvent dropped(QPointF(at), actions, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&window, &dropped);
        EXPECT_EQ(dropped.isAccepted(), bool(actions & Qt::CopyAction));
        if (dropped.isAccepted()) {
            EXPECT_EQ(dropped.dropAction(), Qt::CopyAction);
        }
    }
};

bool near(QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) < 12 && std::abs(qGreen(a) - qGreen(b)) < 12 &&
           std::abs(qBlue(a) - qBlue(b)) < 12;
}

// --- Preview and the watch ------------------------------------------------------

TEST_F(WindowIntake, PreviewOpensTheSelectedPageAndTheWatchRefreshesOnce) {
    home.addPages(2);
    TFCorvidane& w = start();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w)); // its activation would disarm the watch
    FakeOpener opener(0);
    w.action("PreviewPage1")->trigger();
    // The opener runs detached: the window does not wait for it.
    QTRY_COMPARE_WITH_TIMEOUT(opener.opened(), QStringList{w.selectedFile()}, 5000);
    EXPECT_TRUE(prompter.boxes.isEmpty());
    ASSERT_TRUE(preview().watch().armed());

    // The viewer saves: one refresh about half a second later.
    home.addPages(1, 3);
    QTRY_COMPARE_WITH_TIMEOUT(w.pageCount(), 3, 5000);
    EXPECT_FALSE(preview().watch().armed());
    // A second save is no longer Preview's: the window's own watch of the
    // work folder shows it, as it shows any other program's change.
    home.addPages(1, 4);
    QTRY_COMPARE_WITH_TIMEOUT(w.pageCount(), 4, 5000);
    EXPECT_FALSE(preview().watch().armed());
}

TEST_F(WindowIntake, ReturningToTheMainWindowEndsTheWatch) {
    home.addPages(2);
    TFCorvidane& w = start();
    FakeOpener opener(0);
    w.action("Preview1")->trigger();
    ASSERT_TRUE(preview().watch().armed());
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(&w, &activate);
    EXPECT_FALSE(preview().watch().armed());
    // What arrives afterwards is shown by the window's own watch of the
    // work folder, not by Preview's.
    home.addPages(1, 3);
    QTRY_COMPARE_WITH_TIMEOUT(w.pageCount(), 3, 5000);
    EXPECT_FALSE(preview().watch().armed());
}

TEST_F(WindowIntake, DoubleClickOnAThumbnailPreviewsIt) {
    home.addPages(3);
    TFCorvidane& w = start();
    FakeOpener opener(0);
    ThumbStrip* strip = control<ThumbStrip>(w, "JvThumbView1");
    const QModelIndex second = strip->model()->index(1, 0);
    const QPoint at = strip->visualRect(second).center();
    QTest::mouseClick(strip->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(strip->viewport(), Qt::LeftButton, {}, at);
    QTRY_COMPARE_WITH_TIMEOUT(opener.opened(), QStringList{pageFile(2)}, 5000);
}

TEST_F(WindowIntake, PreviewThatCannotOpenSaysSoAndStillArmsTheWatch) {
    home.addPages(1);
    TFCorvidane& w = start();
    // Active before: its activation would disarm the watch (the user is back).
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    for (const std::optional<int> code : {std::optional<int>(3), std::optional<int>()}) {
        FakeOpener opener(code);
        prompter.boxes.clear();
        prompter.answer(Answer::Ok);
        w.action("Preview1")->trigger();
        // The opener is not waited for: its failure is said when it ends.
        EXPECT_TRUE(preview().watch().armed());
        QTRY_COMPARE_WITH_TIMEOUT(prompter.boxes.size(), 1, 5000);
        EXPECT_EQ(prompter.boxes[0].text, "Unable to open file") << (code ? "exit 3" : "none");
        EXPECT_TRUE(preview().watch().armed());
    }
}

// xdg-open may run the viewer in its foreground. The window does not wait
// for it (it used to, up to 5 s), and the watch is armed before the viewer
// starts, so a save it makes at once still reaches the strip through Preview.
TEST_F(WindowIntake, PreviewDoesNotWaitForAViewerInTheForeground) {
    home.addPages(2);
    TFCorvidane& w = start();
    const QString saved = home.file("saved.jpg");
    writeBytes(saved, readBytes(pageFile(1)));
    // The viewer saves a page at once, then stays until released (20 s at
    // most). Its PATH holds only the opener: the tools are named whole.
    FakeOpener opener(0, QString("/bin/cp '%1' '%2'\n"
                                 "i=0; while [ ! -e '@release@' ] && [ $i -lt 400 ]; do "
                                 "/bin/sleep 0.05; i=$((i+1)); done")
                             .arg(saved, pageFile(3)));
    const QString page = w.selectedFile();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w)); // its activation would disarm the watch
    w.action("Preview1")->trigger();
    // Preview's own watch sees the save and ends after its one refresh.
    QTRY_VERIFY_WITH_TIMEOUT(!preview().watch().armed(), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(w.pageCount(), 3, 5000);
    EXPECT_EQ(opener.opened(), QStringList{page});
    EXPECT_TRUE(prompter.boxes.isEmpty());
}

TEST_F(WindowIntake, PreviewWithoutPagesOrSelectionDoesNothing) {
    TFCorvidane& w = start();
    FakeOpener opener(0);
    w.action("Preview1")->trigger();
    home.addPages(2);
    w.RefreshStrip();
    control<ThumbStrip>(w, "JvThumbView1")->clearSelection();
    control<ThumbStrip>(w, "JvThumbView1")->setCurrentIndex({});
    ASSERT_TRUE(w.selectedFile().isEmpty());
    w.action("Preview1")->trigger();
    EXPECT_TRUE(opener.opened().isEmpty());
    EXPECT_TRUE(prompter.boxes.isEmpty());
    EXPECT_FALSE(preview().watch().armed());
}

// Preview refuses while another command works on the pages: its items are
// disabled then, as every item of a command that refuses is, and a double
// click on a thumbnail opens nothing.
TEST_F(WindowIntake, PreviewWaitsWhileTheProjectIsBusy) {
    home.addPages(2);
    TFCorvidane& w = start();
    FakeOpener opener(0);
    ThumbStrip* strip = control<ThumbStrip>(w, "JvThumbView1");
    const QPoint first = strip->visualRect(strip->model()->index(0, 0)).center();
    {
        const ProjectBusy::Hold busy = w.projectBusy().hold(Activity::Scanning);
        for (const char* item : {"Preview1", "PreviewPage1"}) {
            EXPECT_FALSE(w.action(item)->isEnabled()) << item;
            w.action(item)->trigger();
        }
        QTest::mouseDClick(strip->viewport(), Qt::LeftButton, {}, first);
    }
    EXPECT_TRUE(opener.opened().isEmpty());
    EXPECT_FALSE(preview().watch().armed());
    EXPECT_TRUE(w.action("Preview1")->isEnabled());
    EXPECT_TRUE(prompter.boxes.isEmpty());
}

// --- dropped files ---------------------------------------------------------------

TEST_F(WindowIntake, ThreeDroppedPicturesBecomePagesInDropOrder) {
    home.addPages(1);
    TFCorvidane& w = start();
    const QString red = picture("red.png", qRgb(255, 0, 0));
    const QString green = home.file("green.PSD");
    writePictureFixture("psd", green); // the four quarters
    const QString blue = picture("blue.bmp", qRgb(0, 0, 255), {300, 200});
    QStringList statuses;
    QObject::connect(&w, &TFCorvidane::statusChanged, [&](const QString& s) { statuses << s; });

    drop(w, {blue, green, red});
    QTRY_COMPARE_WITH_TIMEOUT(w.pageCount(), 4, 5000);
    EXPECT_TRUE(prompter.boxes.isEmpty());
    EXPECT_TRUE(near(topLeftOf(pageFile(2)), qRgb(0, 0, 255)));
    const QImage quarters = decodeJpeg(readBytes(pageFile(3)));
    for (const QPoint p : {QPoint(8, 9), QPoint(27, 9), QPoint(8, 30), QPoint(27, 30)})
        EXPECT_TRUE(near(quarters.pixel(p), quarterColour(p.x(), p.y())));
    EXPECT_TRUE(near(topLeftOf(pageFile(4)), qRgb(255, 0, 0)));
    EXPECT_TRUE(near(decodeJpeg(readBytes(pageFile(4))).pixel(32, 5), qRgb(255, 255, 255)));
    EXPECT_EQ(statuses, (QStringList{"Importing: " + blue, "Importing: " + green,
                                     "Importing: " + red, QString()}));
    EXPECT_EQ(w.status(), QString());
}

TEST_F(WindowIntake, DroppedPicturesComeInOnAWorkerWhileTheWindowAnswers) {
    TFCorvidane& w = start();
    const QString first = picture("first.png", qRgb(255, 0, 0));
    const QString second = picture("second.png", qRgb(0, 255, 0));
    const QString third = picture("third.png", qRgb(0, 0, 255));
    PageJobGate gate(w, 2);
    drop(w, {first, second, third});
    ASSERT_TRUE(gate.reached());
    QTRY_COMPARE(w.status(), "Importing: " + second);
    EXPECT_TRUE(w.isProjectBusy());
    // The first picture is a page, whole; the second is not begun.
    EXPECT_EQ(workFiles(), QStringList{"Page1.jpg"});
    gate.release();
    ASSERT_TRUE(waitForPageJob(w));
    EXPECT_EQ(w.pageCount(), 3);
    EXPECT_TRUE(near(topLeftOf(pageFile(3)), qRgb(0, 0, 255)));
    EXPECT_FALSE(w.isProjectBusy());
    EXPECT_EQ(w.status(), QString());
    EXPECT_TRUE(prompter.boxes.isEmpty());
}

TEST_F(WindowIntake, AnUnreadableDropStopsNotTheOthersAndIsReported) {
    TFCorvidane& w = start();
    const QString first = picture("first.png", qRgb(255, 0, 0));
    const QString broken = home.file("broken.png");
    writeBytes(broken, "not a png at all");
    const QString notes = home.file("notes.txt");
    writeBytes(notes, "text");
    const QString last = picture("last.png", qRgb(0, 0, 255));
    prompter.answer(Answer::Ok);
    drop(w, {first, broken, notes, last});
    QTRY_COMPARE_WITH_TIMEOUT(prompter.boxes.size(), 1, 5000);
    // The file that is no picture is said too (it was passed over in silence).
    EXPECT_EQ(prompter.boxes[0].text, "Unable to read picture " + broken +
                                          ": its format is not one of the picture formats "
                                          "Corvidane reads\nnotes.txt is not a picture file");
    EXPECT_EQ(w.pageCount(), 2);
    EXPECT_TRUE(near(topLeftOf(pageFile(1)), qRgb(255, 0, 0)));
    EXPECT_TRUE(near(topLeftOf(pageFile(2)), qRgb(0, 0, 255)));
    EXPECT_EQ(w.status(), QString());
}

TEST_F(WindowIntake, ADroppedFileThatIsNoPictureIsSaid) {
    const struct {
        const char* name;
        const char* said;
    } rows[] = {
        {"scan.pdf", "PDF files cannot be brought in as pages yet"},
        {"Letter.PDF", "PDF files cannot be brought in as pages yet"},
        {"notes.txt", "notes.txt is not a picture file"},
    };
    TFCorvidane& w = start();
    for (const auto& row : rows) {
        prompter.boxes.clear();
        writeBytes(home.file(row.name), "%PDF-1.4\n");
        prompter.answer(Answer::Ok);
        drop(w, {home.file(row.name)});
        QTRY_COMPARE_WITH_TIMEOUT(prompter.boxes.size(), 1, 5000);
        EXPECT_EQ(prompter.boxes[0].text, row.said);
        EXPECT_EQ(w.pageCount(), 0);
        EXPECT_TRUE(workFiles().isEmpty()) << row.name;
    }
}

TEST_F(WindowIntake, ADroppedProjectFileIsOpenedAsAProject) {
    home.addPages(3);
    const QString project = home.file("week.jct");
    saveProject(project, 3);
    const QByteArray page2 = readBytes(pageFile(2));
    deleteMatchingFiles("*.jpg");
    TFCorvidane& w = start();
    const QString extra = picture("extra.png", qRgb(0, 0, 255));
    drop(w, {project, extra});
    QTRY_COMPARE_WITH_TIMEOUT(w.pageCount(), 4, 5000);
    EXPECT_EQ(readBytes(pageFile(2)), page2);
    EXPECT_TRUE(near(topLeftOf(pageFile(4)), qRgb(0, 0, 255)));
}

TEST_F(WindowIntake, DragsThatOfferOnlyAMoveAreRefused) {
    TFCorvidane& w = start();
    drop(w, {picture("a.png", qRgb(1, 2, 3))}, Qt::MoveAction);
    QTest::qWait(200);
    EXPECT_EQ(w.pageCount(), 0);
    EXPECT_TRUE(workFiles().isEmpty());
}

TEST_F(WindowIntake, DropsWaitWhileTheProjectIsBusy) {
    TFCorvidane& w = start();
    const QString a = picture("a.png", qRgb(1, 2, 3));
    {
        const ProjectBusy::Hold busy = w.projectBusy().hold(Activity::PageCommand);
        drop(w, {a});
        QTRY_COMPARE_WITH_TIMEOUT(w.status(), QString(kProjectBusyText), 5000);
    }
    EXPECT_TRUE(prompter.boxes.isEmpty());
    EXPECT_TRUE(workFiles().isEmpty());
}

// --- the command line -------------------------------------------------------------

TEST_F(WindowIntake, APictureOnTheCommandLineBecomesTheNextPage) {
    home.addPages(2);
    const QString photo = picture("photo.Png", qRgb(0, 255, 0));
    TFCorvidane& w = start(photo);
    EXPECT_EQ(w.pageCount(), 3);
    EXPECT_TRUE(near(topLeftOf(pageFile(3)), qRgb(0, 255, 0)));
    EXPECT_TRUE(prompter.boxes.isEmpty());
    EXPECT_EQ(w.status(), QString());
}

TEST_F(WindowIntake, OtherFilesOnTheCommandLineAddNothingAndSayNothing) {
    home.addPages(1);
    writeBytes(home.file("notes.txt"), "text");
    writeBytes(home.file("photo.jpe"), testJpeg({8, 8}));
    for (const char* name : {"notes.txt", "photo.jpe"}) {
        TFCorvidane& w = start(home.file(name));
        EXPECT_EQ(w.pageCount(), 1) << name;
        EXPECT_TRUE(prompter.boxes.isEmpty()) << name;
        forms.reset();
    }
}

TEST_F(WindowIntake, AnUnreadablePictureOnTheCommandLineIsReportedAndTheWindowOpens) {
    writeBytes(home.file("paint.psp"), paintShopProPicture());
    prompter.answer(Answer::Ok);
    TFCorvidane& w = start(home.file("paint.psp"));
    ASSERT_EQ(prompter.boxes.size(), 1);
    EXPECT_TRUE(prompter.boxes[0].text.contains(home.file("paint.psp")));
    EXPECT_TRUE(prompter.boxes[0].text.contains("Paint Shop Pro"));
    EXPECT_EQ(w.pageCount(), 0);
    EXPECT_TRUE(workFiles().isEmpty());
}

} // namespace
