// Window titles as the window system shows them: exactly each window's
// caption, with nothing appended. The test starts an X server of its own
// (xvfb-run) and runs itself again inside it on the xcb platform; there it
// starts the program, shows the boxes and dialogs, and reads each window's
// _NET_WM_NAME and WM_NAME with xprop.

#include "annotate/TFAddSticky.h"
#include "annotate/TFWaterMark.h"
#include "create/TFPDFProperties.h"
#include "create/TFSaveandMail.h"
#include "create/TFScheme.h"
#include "output/TFExpType.h"
#include "platform/Prompter.h"
#include "shell/AppForms.h"
#include "shell/HelpWindow.h"
#include "shell/ProgramIdentity.h"
#include "shell/TFCorvidane.h"
#include "support/TestHome.h"
#include "widgets/QtPrompter.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdio>

using namespace corvidane;
using namespace corvidane::test;

namespace {

// Set in the copy of the test that runs inside the X server.
constexpr const char* kUnderX = "CORVIDANE_TITLE_TEST_UNDER_X";
// When set, names a folder: each window checked is also saved there as a
// screenshot with the window manager's frame (openbox, when installed),
// for looking at the windows at 100 % and, with QT_SCALE_FACTOR=2, 200 %.
constexpr const char* kScreenshots = "CORVIDANE_SCREENSHOTS";

QString hexId(WId id) {
    return "0x" + QString::number(static_cast<qulonglong>(id), 16);
}

// A text property of window `id` as xprop prints it; "(none)" when the
// window has no such property.
QString textProperty(const QString& id, const char* property) {
    QString out;
    runProgram("xprop", {"-notype", "-id", id, property}, &out);
    const qsizetype open = out.indexOf(" = \"");
    const qsizetype close = out.lastIndexOf('"');
    if (open < 0 || close <= open + 3)
        return "(none)";
    QString text = out.mid(open + 4, close - open - 4);
    text.replace("\\\"", "\"").replace("\\\\", "\\");
    return text;
}

struct Seen {
    std::string netWmName;
    std::string wmName;
};

Seen seen(const QString& id) {
    return {textProperty(id, "_NET_WM_NAME").toStdString(),
            textProperty(id, "WM_NAME").toStdString()};
}

// The top-level windows whose name starts with `prefix`, by id.
QStringList windowsNamed(const QString& prefix) {
    QString tree;
    runProgram("xwininfo", {"-root", "-tree"}, &tree);
    static const QRegularExpression line(R"re(^\s*(0x[0-9a-f]+) "([^"]*)")re",
                                         QRegularExpression::MultilineOption);
    QStringList ids;
    for (auto m = line.globalMatch(tree); m.hasNext();) {
        const auto match = m.next();
        if (match.captured(2).startsWith(prefix))
            ids << match.captured(1);
    }
    return ids;
}

// Whether the title bar in `shot` (the window with its frame and 4 pixels
// around) holds more than one colour.
bool titleBarPainted(const QWidget* window, const QPixmap& shot) {
    const QImage image = shot.toImage();
    const int top = 4, bottom = 4 + window->geometry().top() - window->frameGeometry().top();
    for (int y = top; y < bottom && y < image.height(); ++y)
        for (int x = 4; x < image.width() - 4; ++x)
            if (image.pixel(x, y) != image.pixel(4, top))
                return true;
    return false;
}

// Saves the window with its frame as <folder>/<caption>.png when
// screenshots are asked for.
void saveScreenshot(QWidget* window, const QString& caption) {
    const QString folder = qEnvironmentVariable(kScreenshots);
    if (folder.isEmpty())
        return;
    // The frame arrives with the window manager's reparenting (without a
    // window manager the window is taken alone).
    const bool framed =
        QTest::qWaitFor([&] { return window->frameGeometry() != window->geometry(); }, 2000);
    if (!framed)
        std::fprintf(stderr, "%s: no window frame\n", qPrintable(caption));
    const auto grab = [window] {
        const QRect frame = window->frameGeometry().adjusted(-4, -4, 4, 4);
        return window->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    };
    // The frame's painting has no signal: it is there once its title bar
    // shows more than the one colour of an unpainted window.
    if (framed && !QTest::qWaitFor([&] { return titleBarPainted(window, grab()); }, 5000))
        std::fprintf(stderr, "%s: the frame was not painted\n", qPrintable(caption));
    EXPECT_TRUE(grab().save(folder + "/" + caption + ".png")) << qPrintable(caption);
}

void expectTitle(QWidget* window, const QString& caption) {
    SCOPED_TRACE(caption.toStdString());
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(window->windowTitle(), caption);
    const Seen s = seen(hexId(window->winId()));
    EXPECT_EQ(s.netWmName, caption.toStdString());
    EXPECT_EQ(s.wmName, caption.toStdString());
    saveScreenshot(window, caption);
}

// Starts openbox for screenshots with frames; null when not asked or not
// installed.
std::unique_ptr<QProcess> startWindowManager() {
    if (!qEnvironmentVariableIsSet(kScreenshots) ||
        QStandardPaths::findExecutable("openbox").isEmpty())
        return nullptr;
    auto wm = std::make_unique<QProcess>();
    wm->start("openbox", {});
    if (!wm->waitForStarted(10000))
        return nullptr;
    const bool managing = QTest::qWaitFor(
        [] {
            QString root;
            runProgram("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}, &root);
            return root.contains("window id");
        },
        10000);
    if (!managing)
        return nullptr;
    return wm;
}

// Runs `open` (which shows a modal box or dialog and waits for it) and
// checks the title of the window it shows, then closes that window with
// its escape answer.
void expectModalTitle(const std::function<void()>& open, const QString& caption) {
    bool checked = false;
    QTimer::singleShot(0, [&] {
        QWidget* box = nullptr;
        EXPECT_TRUE(QTest::qWaitFor([&] { return (box = QApplication::activeModalWidget()); }));
        if (box) {
            expectTitle(box, caption);
            checked = true;
            if (auto* dialog = qobject_cast<QDialog*>(box))
                dialog->reject();
            else
                box->close();
        }
    });
    open();
    EXPECT_TRUE(checked) << qPrintable(caption);
}

// The part that runs inside the X server.
void checkTitlesUnderX() {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    TestHome home;
    home.addPages(1);
    setProgramIdentity();
    const std::unique_ptr<QProcess> windowManager = startWindowManager();

    // The program itself, started as a user starts it.
    {
        QProcess program;
        program.start(CORVIDANE_PROGRAM_PATH, {});
        ASSERT_TRUE(program.waitForStarted(10000));
        QStringList ids;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return !(ids = windowsNamed("Corvidane v1.7")).isEmpty(); }, 30000))
            << "the program's window did not appear";
        for (const QString& id : ids) {
            const Seen s = seen(id);
            EXPECT_EQ(s.netWmName, "Corvidane v1.7");
            EXPECT_EQ(s.wmName, "Corvidane v1.7");
        }
        program.kill();
        program.waitForFinished(10000);
    }

    // The windows of the forms and the boxes, in this process.
    QtPrompter prompter;
    setPrompter(&prompter);
    {
        AppForms forms;
        TFCorvidane& w = *forms.FCorvidane;
        w.show();
        expectTitle(&w, "Corvidane v1.7");
        expectModalTitle([&] { w.action("FlushAll1")->trigger(); }, "Confirm Flsuh All Files");
        expectModalTitle([&] { w.action("Exit1")->trigger(); }, "Confirm Closing Corvidane");
        expectModalTitle([&] { w.action("About")->trigger(); }, "About Corvidane");
        expectModalTitle([&] { w.action("OpenProject1")->trigger(); }, "Open Corvidane Project");
        expectModalTitle([&] { w.action("DeleteSelectedPage1")->trigger(); },
                         "Delete Scanned Document");
        expectModalTitle([] { showError("Unable to open file"); }, "Corvidane");
        EXPECT_EQ(w.pageCount(), 1); // every box was answered Cancel
        TFPDFProperties properties(w, &w);
        struct Form {
            QWidget* window;
            const char* caption;
        };
        for (const Form& form :
             {Form{forms.FExpType, "Export Type"}, Form{forms.FSaveandMail, "Save PDF"},
              Form{forms.FScheme, "Autosave Scheme"}, Form{forms.FAddSticky, "Add Sticky Note"},
              Form{forms.FWaterMark, "Add Watermark"}, Form{&properties, "Edit PDF Properties"},
              Form{&HelpWindow::instance(), "Corvidane Help"}}) {
            form.window->show();
            expectTitle(form.window, form.caption);
            form.window->hide();
        }
    }
    setPrompter(nullptr);
    if (windowManager)
        windowManager->kill();
}

} // namespace

TEST(WindowTitles, AreExactlyTheCaptionsAsTheWindowSystemShowsThem) {
    if (qEnvironmentVariableIsSet(kUnderX)) {
        checkTitlesUnderX();
        return;
    }
    for (const char* tool : {"xvfb-run", "Xvfb", "xauth", "xprop", "xwininfo"}) {
        if (QStandardPaths::findExecutable(tool).isEmpty())
            GTEST_SKIP() << tool << " is not installed, so no X server can start here to show "
                         << "the titles (scripts/setup installs it)";
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kUnderX, "1");
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.remove("DISPLAY");
    const QString filter =
        "--gtest_filter=WindowTitles.AreExactlyTheCaptionsAsTheWindowSystemShowsThem";
    QString out, err;
    int exitCode = -1;
    // Tests running side by side may take the same free display number at
    // once: the searches start apart, and a server that lost is started anew.
    for (int attempt = 0; attempt < 3; ++attempt) {
        QProcess child;
        child.setProcessEnvironment(env);
        const qint64 first = 100 + (QCoreApplication::applicationPid() * 7 + attempt * 131) % 3000;
        // Room for every window also at twice the size.
        child.start("xvfb-run", {"-a", "-n", QString::number(first), "-s", "-screen 0 2560x1600x24",
                                 QCoreApplication::applicationFilePath(), filter});
        ASSERT_TRUE(child.waitForStarted(10000));
        if (!child.waitForFinished(180000)) {
            child.kill();
            child.waitForFinished(10000);
            FAIL() << "the check under X did not finish in 180 s";
        }
        out = QString::fromUtf8(child.readAllStandardOutput());
        err = QString::fromUtf8(child.readAllStandardError());
        exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
        if (!err.contains("Xvfb failed to start"))
            break;
    }
    if (err.contains("Xvfb failed to start"))
        GTEST_SKIP() << "no X server could start here: " << qPrintable(err.trimmed());
    EXPECT_EQ(exitCode, 0) << qPrintable(out) << qPrintable(err);
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << qPrintable(out) << qPrintable(err);
}
