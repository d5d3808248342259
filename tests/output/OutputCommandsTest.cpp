/*
 * Tests the Save Project, Open Project and export commands of the main window by triggering its
 * menu actions against a temporary home folder whose work folder holds the pages. The
 * OutputCommands fixture builds the forms, installs the project and export commands, shows the
 * window and attaches a StatusRecorder to the status label so that short-lived texts can be
 * checked. The prompter records every file dialog and message box and supplies the chosen path and
 * yes/no answer, while the export-type dialog is answered by a zero-delay timer that finds the
 * active modal widget. Project jobs copy pages on a worker, so tests either wait until the project
 * is no longer busy or begin a command and check the busy window before the event loop turns.
 */
#include "OutputTestHelpers.h"

#include "output/ExportCommands.h"
#include "output/JPEGArchive.h"
#include "output/PageExport.h"
#include "output/ProjectCommands.h"
#include "output/ProjectFile.h"
#include "output/TFExpType.h"
#include "project/Workspace.h"
#include "shell/AppForms.h"
#include "shell/TFCorvidane.h"
#include "shell/ThumbStrip.h"
#include "support/BusyProbe.h"
#include "support/ScriptedPrompter.h"
#include "support/WindowControls.h"
#include "support/WindowTest.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>

using namespace corvidane;
using namespace corvidane::test;

namespace {

// Records every text the status line paints, so texts shown only while a
// command runs can be checked.
class StatusRecorder : public QObject {
public:
    // Installs itself as an event filter on the label it is given; the label stays owned by the
    // window, so the recorder must not outlive it.
    explicit StatusRecorder(QLabel* panel) : panel_(panel) { panel->installEventFilter(this); }
    QStringList texts;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        // A text is added only when the label paints and only if it differs from the last one
        // kept: paints of "A", "A", "B", "A" record A, B, A. A text set and replaced before any
        // paint is never seen.
        if (event->type() == QEvent::Paint && (texts.isEmpty() || texts.last() != panel_->text()))
            texts << panel_->text();
        // Returning false lets the label paint as usual; the recorder only watches.
        return false;
    }

private:
    QLabel* panel_;
};

// Fixture that starts the main window with the output commands installed and offers helpers to run
// menu items, build project files and answer the export-type dialog.
class OutputCommands : public WindowTest {
protected:
    std::unique_ptr<StatusRecorder> status;
    // Counts only dialogs the timer actually found open; an answer scheduled while no export-type
    // dialog is modal is not counted.
    int typeDialogsShown = 0;

    // An empty commandLineFile starts the window with no project argument; a file name is handed
    // to AppForms, and the command-line tests find its restore already done when this returns.
    TFCorvidane& start(const QString& commandLineFile = {}) {
        registerProjectIntake();
        forms = std::make_unique<AppForms>(commandLineFile);
        // Both command sets are installed only after the forms exist, since they attach to the
        // main form and, for export, to its export-type dialog.
        installProjectCommands(*forms->FCorvidane);
        installExportCommands(*forms->FCorvidane, *forms->FExpType);
        forms->FCorvidane->show();
        // The recorder sees only paints, so the window must be exposed before texts can be
        // recorded.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(forms->FCorvidane));
        // Attached after the window is shown, so texts painted while the forms were built are not
        // in texts; the start-up restore text is checked by calling restoreProjectAtStartup
        // afterwards.
        status = std::make_unique<StatusRecorder>(control<QLabel>(*forms->FCorvidane, "Panel1"));
        return *forms->FCorvidane;
    }
    // Runs a menu item to its end: Save Project, Open Project and the export
    // of every page copy the pages on a worker after the item returns.
    void trigger(const char* item) {
        begin(item);
        // The QTRY macro turns the event loop while it polls, which lets the worker's end be
        // delivered; it fails after 10 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(!forms->FCorvidane->isProjectBusy(), 10000);
    }
    // Runs a menu item and returns while its work may still be under way.
    void begin(const char* item) { forms->FCorvidane->action(item)->trigger(); }

    // A project file of `count` pages of `size`, made from pages that are gone
    // from the work folder again; returns the pages' bytes.
    QList<QByteArray> makeProjectFile(const QString& file, int count, QSize size) {
        QList<QByteArray> bytes;
        // Reads each page's bytes before the page files are deleted, so the caller can compare
        // restored pages with the originals.
        for (const QString& page : home.addPages(count, 1, size))
            bytes << readBytes(page);
        // The project file is written from the pages just added, `count` of them.
        saveProject(file, count);
        // After this the project file is the only place that still holds these pages.
        deleteMatchingFiles("*.jpg");
        return bytes;
    }

    // Answers the next export-type dialog: `act` runs while it is open.
    void onTypeDialog(std::function<void(TFExpType&)> act) {
        // The zero-delay timer fires when the event loop next turns, which happens inside the
        // dialog's modal loop once it is open.
        QTimer::singleShot(0, [this, act] {
            auto* dialog = qobject_cast<TFExpType*>(QApplication::activeModalWidget());
            // No modal export-type dialog, e.g. because the strip is empty and no dialog was
            // opened: the answer is dropped and typeDialogsShown is unchanged.
            if (!dialog)
                return;
            ++typeDialogsShown;
            act(*dialog);
        });
    }
    // A click as the user makes it: exclusive boxes keep their rule.
    static void click(QAbstractButton* button) { button->click(); }
    // The member pointer picks the box to tick, e.g. &TFExpType::TIFF; dxButton1 then confirms the
    // choice.
    void chooseType(QCheckBox* TFExpType::*box) {
        onTypeDialog([box](TFExpType& d) {
            click(d.*box);
            click(d.dxButton1);
        });
    }
};

// --- Save Project and Open Project -------------------------------------------

TEST_F(OutputCommands, SaveProjectWithAnEmptyStripShowsNoDialog) {
    // With no pages there is nothing to save, so not even the file dialog is shown.
    start();
    trigger("SaveProject1");
    EXPECT_TRUE(prompter.fileDialogs.isEmpty());
}

TEST_F(OutputCommands, SaveProjectWritesTheFileAndRemembersItsFolder) {
    home.addPages(3);
    TFCorvidane& w = start();
    // The save dialog must open in the folder remembered before this save.
    const QString oldDir = w.settings().projectDir;
    QDir(home.path()).mkpath("projects");
    const QString file = home.file("projects/letters.jct");
    // The directory is made first so the chosen file can be written into it.
    prompter.choosePath(file);
    trigger("SaveProject1");

    ASSERT_EQ(prompter.fileDialogs.size(), 1);
    const FileDialogSpec& spec = prompter.fileDialogs[0];
    EXPECT_EQ(spec.caption, "Save Corvidane Project");
    EXPECT_EQ(spec.folder, oldDir);
    EXPECT_EQ(spec.fileName, "*.jct");
    EXPECT_EQ(spec.filters, QStringList{"*.jct"});
    EXPECT_EQ(spec.defaultSuffix, "jct");
    // The save's file name appears only while the job runs, so it is looked for in the recorded
    // texts rather than in the final status.
    EXPECT_TRUE(status->texts.contains("Saving Corvidane Project letters.jct"))
        << qPrintable(status->texts.join('|'));
    EXPECT_EQ(w.status(), "Project Saved!");
    // After a successful save the folder of the chosen file is remembered as the project folder.
    EXPECT_EQ(w.settings().projectDir, home.file("projects"));
    EXPECT_EQ(ArchiveCount(file), 3);
    EXPECT_TRUE(prompter.boxes.isEmpty());
}

// An empty chosen path stands for the user cancelling the file dialog.
TEST_F(OutputCommands, CancellingSaveProjectWritesNothing) {
    home.addPages(1);
    TFCorvidane& w = start();
    const QString oldDir = w.settings().projectDir;
    prompter.choosePath({});
    trigger("SaveProject1");
    // Nothing at all appears in the home folder, not even a partial project file.
    EXPECT_EQ(fileNames(home.path()), QStringList{});
    EXPECT_EQ(w.settings().projectDir, oldDir);
    EXPECT_EQ(w.status(), "");
}

TEST_F(OutputCommands, OpenProjectRestoresThePagesAndShowsThem) {
    const QString file = home.file("two.jct");
    // Two 30x20 pages go into the file; the four 10x10 pages added next must be replaced, so page
    // 1's bytes show which set won.
    const QByteArray page1 = makeProjectFile(file, 2, {30, 20}).value(0);
    home.addPages(4, 1, {10, 10});
    TFCorvidane& w = start();
    w.settings().projectDir = home.path();
    // Yes answers the question about replacing the four pages already there.
    prompter.choosePath(file).answer(Answer::Yes);
    trigger("OpenProject1");

    ASSERT_EQ(prompter.fileDialogs.size(), 1);
    EXPECT_EQ(prompter.fileDialogs[0].caption, "Open Corvidane Project");
    EXPECT_EQ(prompter.fileDialogs[0].acceptLabel, "Open Project");
    EXPECT_EQ(prompter.fileDialogs[0].folder, home.path());
    EXPECT_EQ(prompter.fileDialogs[0].fileName, "*.jct");
    EXPECT_TRUE(status->texts.contains("Restoring Saved Project two.jct"))
        << qPrintable(status->texts.join('|'));
    EXPECT_EQ(w.status(), "");
    // Two pages, not four: the restore replaces the old set instead of adding to it.
    EXPECT_EQ(w.pageCount(), 2);
    EXPECT_EQ(readBytes(pageFile(1)), page1);
    // The strip reads the work folder that now holds the new set.
    EXPECT_EQ(control<ThumbStrip>(w, "JvThumbView1")->files(),
              (QStringList{pageFile(1), pageFile(2)}));
    EXPECT_EQ(w.settings().projectDir, home.path()); // Open Project does not change it
    ASSERT_EQ(prompter.boxes.size(), 1);
    EXPECT_EQ(prompter.boxes[0].name, "ConfirmReplaceProject");
}

// A file that is no project changes nothing, and says so with the command
// line's text (it used to change nothing in silence).
TEST_F(OutputCommands, OpeningAFileThatIsNoProjectChangesNothingAndSaysSo) {
    // Two pages exist, so an unchanged count of 2 shows neither file altered the project.
    home.addPages(2);
    TFCorvidane& w = start();
    // Content that is not a project file; missing.jct is never written, so the loop covers both a
    // foreign and an absent file.
    writeBytes(home.file("foreign.jct"), "corvidane and more");
    for (const char* name : {"foreign.jct", "missing.jct"}) {
        prompter.boxes.clear();
        prompter.choosePath(home.file(name));
        trigger("OpenProject1");
        // Waits up to 5 seconds for the error box, which may appear after the job has ended.
        QTRY_COMPARE_WITH_TIMEOUT(prompter.boxes.size(), 1, 5000);
        EXPECT_EQ(prompter.boxes[0].name, "ErrorBox");
        EXPECT_EQ(prompter.boxes[0].text,
                  home.file(name) + " is not a Corvidane project file (it is missing, empty or "
                                    "of another kind); the project was not changed.");
        EXPECT_EQ(w.pageCount(), 2);
    }
}

// Regression: a project file without records once emptied the project.
TEST_F(OutputCommands, OpeningAProjectWithoutPagesShowsTheErrorAndKeepsThePages) {
    const QStringList pages = home.addPages(2);
    const QByteArray page2 = readBytes(pages[1]);
    TFCorvidane& w = start();
    // The file holds only this text and no page records.
    writeBytes(home.file("magic-only.jct"), "Corvidane");
    prompter.choosePath(home.file("magic-only.jct"));
    trigger("OpenProject1");
    ASSERT_EQ(prompter.boxes.size(), 1);
    EXPECT_EQ(prompter.boxes[0].name, "ErrorBox");
    // The error names the file and states that it has no pages; the two existing pages are left
    // unchanged.
    EXPECT_EQ(prompter.boxes[0].text, home.file("magic-only.jct") + " holds no pages");
    EXPECT_EQ(w.pageCount(), 2);
    EXPECT_EQ(readBytes(pages[1]), page2);
    EXPECT_EQ(w.status(), "");
}

TEST_F(OutputCommands, OpeningADamagedProjectShowsTheErrorAndKeepsThePages) {
    const QStringList pages = home.addPages(3);
    const QByteArray page2 = readBytes(pages[1]);
    TFCorvidane& w = start();
    // One valid 8x8 page followed by a length field claiming 900 bytes with only 2 bytes behind
    // it, so reading page 2 runs past the end.
    writeBytes(home.file("cut.jct"), container({testJpeg({8, 8})}) + lengthField(900) + "ab");
    prompter.choosePath(home.file("cut.jct")).answer(Answer::Yes);
    trigger("OpenProject1");
    // The confirm box comes first: the damage is found only while the pages are read, after the
    // user agreed to replace them.
    ASSERT_EQ(prompter.boxes.size(), 2);
    EXPECT_EQ(prompter.boxes[0].name, "ConfirmReplaceProject");
    EXPECT_EQ(prompter.boxes[1].name, "ErrorBox");
    EXPECT_TRUE(prompter.boxes[1].text.startsWith("Stream read error: Page 2 of the project file"))
        << qPrintable(prompter.boxes[1].text);
    // All three old pages survive, so nothing is replaced until the whole file has been read.
    EXPECT_EQ(w.pageCount(), 3);
    EXPECT_EQ(readBytes(pages[1]), page2);
    EXPECT_EQ(w.status(), "");
}

TEST_F(OutputCommands, ProjectOnTheCommandLineBecomesExactlyTheProject) {
    home.addPages(3, 1, {12, 12});
    // A three-page 12x12 project is saved, then its page files are replaced by five 20x20 pages.
    saveProject(home.file("three.jct"), 3);
    const QByteArray page3 = readBytes(pageFile(3));
    deleteMatchingFiles("*.jpg");
    home.addPages(5, 1, {20, 20});
    // The copy has a mixed-case extension, so it is recognised as a project regardless of case.
    QFile::copy(home.file("three.jct"), home.file("Three.JcT"));

    prompter.answer(Answer::Yes);
    TFCorvidane& w = start(home.file("Three.JcT"));
    // Three pages, not five, after the restore; the old fourth and fifth pages are gone.
    EXPECT_EQ(w.pageCount(), 3); // pages 4 and 5 of the old project are gone
    EXPECT_EQ(readBytes(pageFile(3)), page3);
    EXPECT_EQ(w.status(), "");
}

TEST_F(OutputCommands, OnlyAnArgumentWhoseLastExtensionIsJctIsAProject) {
    // Only the last extension counts and it is compared regardless of case; a bare "jct" has no
    // extension, and the empty name is no project.
    for (const auto& [name, project] : {std::pair{"a.jct", true},
                                        {"B.JCT", true},
                                        {"c.Jct", true},
                                        {"/x.y/d.jct", true},
                                        {"a.jct.bak", false},
                                        {"a.jpg", false},
                                        {"jct", false},
                                        {"", false}})
        EXPECT_EQ(isProjectFileArgument(name), project) << name;

    home.addPages(1);
    saveProject(home.file("p.jct"), 1);
    QFile::copy(home.file("p.jct"), home.file("p.jct.bak"));
    // A second page is added so the count tells the cases apart: restoring the one-page project
    // would give 1, and keeping the pages gives 2.
    home.addPages(1, 2);
    TFCorvidane& w = start(home.file("p.jct.bak"));
    EXPECT_EQ(w.pageCount(), 2); // not restored
}

TEST_F(OutputCommands, TheStartUpRestoreShowsTheArgumentAsGiven) {
    home.addPages(1);
    saveProject(home.file("p.jct"), 1);
    TFCorvidane& w = start();
    // The "/./" is left in on purpose; the status line must show the argument exactly as typed,
    // not a cleaned-up path.
    const QString asTyped = home.path() + "/./p.jct";
    prompter.answer(Answer::Yes);
    restoreProjectAtStartup(w, asTyped);
    EXPECT_TRUE(status->texts.contains("Restoring Saved Project " + asTyped))
        << qPrintable(status->texts.join('|'));
}

// Pages not yet saved anywhere are replaced only when the user says so:
// Open Project and the start-up restore ask first, and No changes nothing.
TEST_F(OutputCommands, OpenProjectOverPagesAsksFirstAndNoKeepsEverything) {
    const QString file = home.file("two.jct");
    // The project file holds two 30x20 pages; the three 10x10 pages added next are the ones the
    // question is about.
    const QByteArray restored1 = makeProjectFile(file, 2, {30, 20}).value(0);
    const QStringList pages = home.addPages(3, 1, {10, 10});
    QList<QByteArray> before;
    for (const QString& p : pages)
        before << readBytes(p);
    TFCorvidane& w = start();
    w.RefreshStrip();
    w.settings().projectDir = home.path();

    // No is answered first, so nothing may change; the second pass answers Yes.
    prompter.choosePath(file).answer(Answer::No);
    trigger("OpenProject1");
    ASSERT_EQ(prompter.boxes.size(), 1);
    const Box& box = prompter.boxes[0];
    EXPECT_EQ(box.name, "ConfirmReplaceProject");
    EXPECT_EQ(box.icon, BoxIcon::Question);
    // Three pages give the plural wording; the one-page case below checks the singular.
    EXPECT_EQ(box.text, "The current project has 3 pages. Replace them with the pages of two.jct?");
    EXPECT_EQ(box.buttons, (QList<Answer>{Answer::Yes, Answer::No}));
    EXPECT_EQ(w.pageCount(), 3);
    EXPECT_EQ(fileNames(home.work()), (QStringList{"Page1.jpg", "Page2.jpg", "Page3.jpg"}));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(readBytes(pages[i]), before[i]) << i;
    // With No the restore never starts, so its status text is never painted.
    EXPECT_FALSE(status->texts.contains("Restoring Saved Project two.jct"));
    EXPECT_EQ(w.status(), "");

    prompter.choosePath(file).answer(Answer::Yes);
    trigger("OpenProject1");
    // The box count reaches 2 because the Yes pass asks once more.
    ASSERT_EQ(prompter.boxes.size(), 2);
    EXPECT_EQ(w.pageCount(), 2);
    // Only the restored pages remain; the third old page file is removed, not left behind.
    EXPECT_EQ(fileNames(home.work()), (QStringList{"Page1.jpg", "Page2.jpg"}));
    EXPECT_EQ(readBytes(pageFile(1)), restored1);

    // One page: the question speaks of one. An empty project is not asked about.
    deleteMatchingFiles("*.jpg");
    home.addPages(1);
    w.RefreshStrip();
    prompter.choosePath(file).answer(Answer::No);
    trigger("OpenProject1");
    ASSERT_EQ(prompter.boxes.size(), 3);
    EXPECT_EQ(prompter.boxes[2].text,
              "The current project has 1 page. Replace it with the pages of two.jct?");
    deleteMatchingFiles("*.jpg");
    w.RefreshStrip();
    // No answer is set: an empty project is replaced without a question, so the box count stays at
    // 3.
    prompter.choosePath(file);
    trigger("OpenProject1");
    EXPECT_EQ(prompter.boxes.size(), 3);
    EXPECT_EQ(w.pageCount(), 2);
}

TEST_F(OutputCommands, ARestoreOfNothingIsNotAskedAbout) {
    // Files that would replace no page (missing, foreign, without records)
    // need no consent: they change nothing anyway.
    home.addPages(2);
    writeBytes(home.file("foreign.jct"), "corvidane and more");
    writeBytes(home.file("magic-only.jct"), "Corvidane");
    TFCorvidane& w = start();
    // Each of the three files is opened in turn; the pages must stay at 2 and the replace question
    // must never appear.
    for (const char* name : {"missing.jct", "foreign.jct", "magic-only.jct"}) {
        prompter.boxes.clear();
        prompter.choosePath(home.file(name));
        trigger("OpenProject1");
        for (const Box& box : prompter.boxes)
            EXPECT_NE(box.name, "ConfirmReplaceProject") << name;
        EXPECT_EQ(w.pageCount(), 2) << name;
    }
}

TEST_F(OutputCommands, TheStartUpRestoreOverLeftPagesAsksTheSame) {
    // Keeps the second saved page's bytes to recognise it after the Yes restore.
    const QByteArray saved2 = makeProjectFile(home.file("two.jct"), 2, {12, 12}).value(1);
    const QStringList left = home.addPages(4, 1, {20, 20});
    const QByteArray left2 = readBytes(left[1]);

    // No: the pages of the earlier run stay, all four of them.
    prompter.answer(Answer::No);
    // The start-up restore asks the same question as Open Project, naming the argument in full.
    TFCorvidane& w = start(home.file("two.jct"));
    ASSERT_EQ(prompter.boxes.size(), 1);
    EXPECT_EQ(prompter.boxes[0].text, "The current project has 4 pages. Replace them with the "
                                      "pages of " +
                                          home.file("two.jct") + "?");
    EXPECT_EQ(w.pageCount(), 4);
    EXPECT_EQ(readBytes(pageFile(2)), left2);
    EXPECT_EQ(w.status(), "");
    // The wait cursor set for the job must be removed even when the user declines.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // Yes: the project file's pages are the project.
    forms.reset();
    prompter.answer(Answer::Yes);
    TFCorvidane& again = start(home.file("two.jct"));
    EXPECT_EQ(prompter.boxes.size(), 2);
    EXPECT_EQ(again.pageCount(), 2);
    EXPECT_EQ(readBytes(pageFile(2)), saved2);
    // The fourth old page, beyond the two restored ones, no longer exists.
    EXPECT_FALSE(QFileInfo::exists(left[3]));
}

// --- the copying runs on a worker ---------------------------------------------

// Save Project, Open Project and the export of every page return to the
// window's loop at once; until the copying has ended the project stays
// busy exactly as it does while Create writes: page items and buttons
// disabled, other page commands and closing refused. Each page shows its
// line on the status line and the bar runs along.
TEST_F(OutputCommands, ProjectJobsKeepTheWindowBusyAndShowEachPage) {
    const QStringList pages = home.addPages(3);
    TFCorvidane& w = start();
    auto* bar = control<QProgressBar>(w, "ProgressBar1");
    QStringList values;
    // Each bar change is recorded as value/maximum, so the sequence also shows the maximum was set
    // before the first step.
    QObject::connect(bar, &QProgressBar::valueChanged,
                     [&](int value) { values << QString("%1/%2").arg(value).arg(bar->maximum()); });
    QDir(home.path()).mkpath("out");
    struct Case {
        const char* item;
        std::function<void()> answer;
        QStringList lines;
        const char* last;
    };
    const QString file = home.file("three.jct");
    // The order matters: Open Project restores the very file written by the Save Project case
    // before it, and the export then copies those restored pages.
    const Case cases[] = {
        {"SaveProject1",
         [&] { prompter.choosePath(file); },
         {"Saving page 1 of 3", "Saving page 2 of 3", "Saving page 3 of 3"},
         "Project Saved!"},
        {"OpenProject1",
         [&] { prompter.choosePath(file).answer(Answer::Yes); },
         {"Opening page 1 of 3", "Opening page 2 of 3", "Opening page 3 of 3"},
         ""},
        {"SavePagesasJPEGs1",
         [&] {
             // OK keeps the ticked type, JPEG, the dialog's starting choice.
             onTypeDialog([](TFExpType& d) { click(d.dxButton1); });
             prompter.choosePath(home.file("out/copy"));
         },
         {"Exporting page 1 of 3", "Exporting page 2 of 3", "Exporting page 3 of 3"},
         "Export Completed!"},
    };
    for (const Case& c : cases) {
        status->texts.clear();
        values.clear();
        c.answer();
        begin(c.item);
        // Nothing of the job's end can have run before the loop turns.
        expectPageCommandsRefused(w, prompter);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor) << c.item;
        QTRY_VERIFY_WITH_TIMEOUT(!w.isProjectBusy(), 10000);
        for (const QString& line : c.lines)
            EXPECT_TRUE(status->texts.contains(line))
                << c.item << ": " << qPrintable(status->texts.join('|'));
        // For three pages the bar reports 0/3, 1/3 and 2/3; no later value is recorded.
        EXPECT_EQ(values, (QStringList{"0/3", "1/3", "2/3"})) << c.item;
        EXPECT_EQ(w.status(), c.last) << c.item;
        // The bar is hidden again once the job ends.
        EXPECT_FALSE(bar->isVisible()) << c.item;
        EXPECT_EQ(QApplication::overrideCursor(), nullptr) << c.item;
        expectPageItemsEnabled(w);
    }
    EXPECT_EQ(ArchiveCount(file), 3);
    EXPECT_EQ(w.pageCount(), 3);
    for (int n = 1; n <= 3; ++n)
        EXPECT_EQ(readBytes(home.file(QString("out/copy-Page%1.jpg").arg(n))),
                  readBytes(pages[n - 1]));
    // Over all three jobs only the Open Project confirmation was shown, so no job reported an
    // error.
    EXPECT_TRUE(prompter.boxes.size() == 1 && prompter.boxes[0].name == "ConfirmReplaceProject");
}

// A save that fails on the worker (a page vanished under it) shows its error
// once the window is free again, and a former file of that name stays.
TEST_F(OutputCommands, AFailedSaveOnTheWorkerKeepsTheFormerFileAndFreesTheWindow) {
    home.addPages(3);
    TFCorvidane& w = start();
    const QString oldDir = w.settings().projectDir;
    QDir(home.path()).mkpath("projects");
    const QString file = home.file("projects/kept.jct");
    // A former file of the same name, which a failed save must leave intact.
    writeBytes(file, "former bytes");
    // Page 2 cannot be read: a FIFO where its file was (a vanished page is a
    // gap in the numbering, refused before the worker starts).
    QFile::remove(pageFile(2));
    // makeFifo puts a FIFO where page 2 was, so numbering has no gap and the save reaches the
    // worker.
    ASSERT_TRUE(makeFifo(pageFile(2)));
    prompter.choosePath(file);
    trigger("SaveProject1");
    ASSERT_EQ(prompter.boxes.size(), 1);
    EXPECT_EQ(prompter.boxes[0].name, "ErrorBox");
    // The error names the page that failed.
    EXPECT_TRUE(prompter.boxes[0].text.contains(pageFile(2))) << qPrintable(prompter.boxes[0].text);
    EXPECT_EQ(readBytes(file), "former bytes");
    EXPECT_EQ(w.status(), "");
    EXPECT_FALSE(control<QProgressBar>(w, "ProgressBar1")->isVisible());
    expectPageItemsEnabled(w);
    // The folder is remembered only after a successful save.
    EXPECT_EQ(w.settings().projectDir, oldDir) << "a failed save is not remembered";
}

// A FIFO chosen as the project file is refused without being read: the job
// ends, the window is free again and the pages are as they were.
TEST_F(OutputCommands, OpeningAFifoEndsTheJobAndKeepsThePages) {
    const QStringList pages = home.addPages(2);
    const QByteArray page1 = readBytes(pages[0]);
    TFCorvidane& w = start();
    const QString fifo = home.file("pipe.jct");
    // A named pipe with owner read/write permissions, chosen as the project file.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    prompter.choosePath(fifo).answer(Answer::Yes);
    trigger("OpenProject1");
    // The job is already over when trigger returns; the open does not block on the pipe.
    EXPECT_FALSE(w.isProjectBusy());
    EXPECT_EQ(w.pageCount(), 2);
    EXPECT_EQ(readBytes(pageFile(1)), page1);
    EXPECT_EQ(w.status(), "");
    expectPageItemsEnabled(w);
}

// The window taken down by the program while the pages are copied: the job
// ends its work first, so the file is whole and nothing is left behind.
TEST_F(OutputCommands, AWindowDestroyedMidSaveLetsTheWorkerFinish) {
    // Twenty 300x400 pages make the copy long enough that the window is destroyed while the worker
    // is still running.
    home.addPages(20, 1, {300, 400});
    start();
    const QString file = home.file("whole.jct");
    prompter.choosePath(file);
    begin("SaveProject1");
    // The forms are destroyed right after the job begins; the checks below run after the
    // destructor returns.
    forms.reset();
    // All twenty pages are in the file, so destruction waited for the worker to finish.
    EXPECT_EQ(ArchiveCount(file), 20);
    // No other .jct file is left next to the finished one.
    EXPECT_EQ(fileNames(home.path()).filter(".jct"), QStringList{"whole.jct"});
}

// --- the export-type dialog --------------------------------------------------

TEST_F(OutputCommands, ExportTypeDialogIsOneChoiceStartingWithJpeg) {
    start();
    TFExpType& d = *forms->FExpType;
    EXPECT_EQ(d.windowTitle(), "Export Type");
    // The leading spaces in the labels are part of the expected texts.
    EXPECT_EQ(d.JPEG->text(), " JPEG");
    EXPECT_EQ(d.BMP->text(), " BMP");
    EXPECT_EQ(d.TIFF->text(), " TIFF");
    EXPECT_EQ(d.dxButton1->text(), "   OK");
    EXPECT_TRUE(d.dxButton1->isDefault());
    EXPECT_EQ(d.dxButton2->text(), "  Cancel");
    EXPECT_EQ(d.dxButton2->property("helpContext").toInt(), 12);
    EXPECT_TRUE(d.JPEG->isChecked());
    // JPEG is ticked from the start, so the dialog never shows an empty choice.
    EXPECT_EQ(d.chosenKind(), ExportKind::Jpg);

    d.show();
    // Clicking the ticked box again does not untick it: one box is always ticked.
    click(d.JPEG); // the ticked box stays ticked
    EXPECT_TRUE(d.JPEG->isChecked());
    // Ticking another box clears the rest, so exactly one type is chosen.
    click(d.BMP);
    EXPECT_TRUE(d.BMP->isChecked());
    EXPECT_FALSE(d.JPEG->isChecked());
    EXPECT_FALSE(d.TIFF->isChecked());
    EXPECT_EQ(d.chosenKind(), ExportKind::Bmp);
    click(d.TIFF);
    EXPECT_EQ(d.chosenKind(), ExportKind::Tif);
    // Escape closes the dialog with a rejected result, the same as Cancel.
    QTest::keyClick(&d, Qt::Key_Escape);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.result(), QDialog::Rejected);
}

// --- the export commands -----------------------------------------------------

TEST_F(OutputCommands, ExportWithAnEmptyStripShowsNeitherDialog) {
    start();
    // A rejection is queued in case a dialog opens; with no pages neither command may open one.
    onTypeDialog([](TFExpType& d) { d.reject(); });
    trigger("SavePagesasJPEGs1");
    trigger("ExportPage1");
    // Gives the queued answer time to run and find no dialog, so typeDialogsShown staying 0 is
    // meaningful.
    QTest::qWait(20); // let a pending answer find no dialog
    EXPECT_EQ(typeDialogsShown, 0);
    EXPECT_TRUE(prompter.fileDialogs.isEmpty());
}

TEST_F(OutputCommands, ExportProjectAsJpegCopiesThePagesUnderTheChosenName) {
    const QStringList pages = home.addPages(3);
    TFCorvidane& w = start();
    QDir(home.path()).mkpath("out");
    onTypeDialog([](TFExpType& d) { click(d.dxButton1); });
    // The typed name has a .pdf extension; the pages are written as letter-Page1.jpg and so on, so
    // that extension is dropped.
    prompter.choosePath(home.file("out/letter.pdf"));
    trigger("SavePagesasJPEGs1");

    ASSERT_EQ(prompter.fileDialogs.size(), 1);
    const FileDialogSpec& spec = prompter.fileDialogs[0];
    EXPECT_EQ(spec.caption, "Export JPEG");
    EXPECT_EQ(spec.fileName, "*.jpg");
    EXPECT_EQ(spec.filters, QStringList{"JPEG (jpg) (*.jpg)"});
    // No default suffix and no start folder are given to the export file dialog.
    EXPECT_EQ(spec.defaultSuffix, "");
    EXPECT_EQ(spec.folder, "");
    EXPECT_EQ(fileNames(home.file("out")),
              (QStringList{"letter-Page1.jpg", "letter-Page2.jpg", "letter-Page3.jpg"}));
    for (int n = 1; n <= 3; ++n)
        EXPECT_EQ(readBytes(home.file(QString("out/letter-Page%1.jpg").arg(n))),
                  readBytes(pages[n - 1]));
    // The running status shows the chosen path without its extension.
    EXPECT_TRUE(status->texts.contains("Exporting " + home.file("out/letter")))
        << qPrintable(status->texts.join('|'));
    EXPECT_EQ(w.status(), "Export Completed!");
}

TEST_F(OutputCommands, TheChosenTypeIsKeptForTheNextExport) {
    home.addPages(2, 1, {35, 39});
    start();
    // TIFF is ticked and confirmed; the second export must find it ticked again.
    chooseType(&TFExpType::TIFF);
    prompter.choosePath(home.file("first.tif"));
    trigger("SavePagesasJPEGs1");
    EXPECT_EQ(prompter.fileDialogs.value(0).caption, "Export TIFF");
    EXPECT_EQ(prompter.fileDialogs.value(0).filters, QStringList{"TIFF (tif) (*.tif)"});
    EXPECT_EQ(fileNames(home.path()), (QStringList{"first-Page1.tif", "first-Page2.tif"}));
    QString err;
    // tiffinfo exiting with 0 shows that the written file is a readable TIFF, not just a file with
    // a .tif name.
    EXPECT_EQ(runProgram("tiffinfo", {home.file("first-Page2.tif")}, nullptr, &err), 0)
        << qPrintable(err);

    bool tiffTicked = false;
    // The second dialog is inspected for the kept type, then cancelled.
    onTypeDialog([&](TFExpType& d) {
        tiffTicked = d.TIFF->isChecked() && !d.JPEG->isChecked();
        click(d.dxButton2);
    });
    trigger("SavePagesasJPEGs1");
    EXPECT_EQ(typeDialogsShown, 2);
    EXPECT_TRUE(tiffTicked);
    // Still one file dialog: a cancelled type dialog goes no further.
    EXPECT_EQ(prompter.fileDialogs.size(), 1); // cancelled: no save dialog
}

TEST_F(OutputCommands, CancelInEitherDialogWritesNothingAndKeepsTheStatusLine) {
    home.addPages(2);
    TFCorvidane& w = start();
    // A known status text, which a cancelled export must leave in place.
    w.setStatus("before");
    // The first export is cancelled in the type dialog, the second in the file dialog through an
    // empty path.
    onTypeDialog([](TFExpType& d) { click(d.dxButton2); });
    trigger("SavePagesasJPEGs1");
    onTypeDialog([](TFExpType& d) { click(d.dxButton1); });
    prompter.choosePath({});
    trigger("ExportPage1");
    EXPECT_EQ(typeDialogsShown, 2);
    EXPECT_EQ(fileNames(home.path()), QStringList{});
    EXPECT_EQ(w.status(), "before");
}

TEST_F(OutputCommands, ExportSelectedPageAsBmpInThePagesOwnDepth) {
    home.addPages(1, 1, {35, 39});
    // Page 1 is a 35x39 colour page, page 2 a 21x13 grey JPEG.
    writeBytes(pageFile(2), greyJpeg({21, 13}));
    TFCorvidane& w = start();
    struct Case {
        int row;
        const char* name;
        int bits;
    };
    // Row 0 exports the colour page and row 1 the grey page; the bitmap keeps each page's depth,
    // 24 and 8 bits.
    for (const Case& c : {Case{0, "colour", 24}, Case{1, "grey", 8}}) {
        control<ThumbStrip>(w, "JvThumbView1")->selectRow(c.row);
        chooseType(&TFExpType::BMP);
        prompter.choosePath(home.file(c.name)); // typed without extension
        trigger("ExportPage1");                 // the Edit menu item runs the pop-up's
        const QString file = home.file(QString(c.name) + ".bmp");
        ASSERT_TRUE(QFileInfo::exists(file)) << c.name;
        // In the BMP header the 16-bit value at byte 28 holds the bits per pixel.
        EXPECT_EQ(u16At(readBytes(file), 28), c.bits) << c.name;
        // Both images are converted to one format so the pixels can be compared whatever depth
        // each was stored in.
        EXPECT_EQ(readPicture(file, "bmp").convertToFormat(QImage::Format_RGB32),
                  ConvertJPEG2BMP(pageFile(c.row + 1)).convertToFormat(QImage::Format_RGB32))
            << c.name;
        EXPECT_EQ(prompter.fileDialogs.last().caption, "Export Bitmap");
        EXPECT_EQ(w.status(), "Export Completed!");
    }
}

TEST_F(OutputCommands, ANameInTheWorkingFolderIsRefusedInTheErrorBoxAndWritesNothing) {
    home.addPages(2);
    TFCorvidane& w = start();
    control<ThumbStrip>(w, "JvThumbView1")->selectRow(0);
    // The work folder's files and bytes are taken before any command, so any write into it shows
    // up below.
    const QMap<QString, QByteArray> before = filesWithBytes(home.work());
    struct Row {
        const char* item;
        QString chosen;
    };
    // Each command is given a path inside the work folder: a page file itself, or a base name
    // there from which page files would be made.
    const Row rows[] = {
        {"SaveProject1", pageFile(1)},
        {"SavePagesasJPEGs1", home.work() + "/Page"},
        {"ExportPage1", pageFile(2)},
    };
    for (const Row& row : rows) {
        prompter.boxes.clear();
        w.setStatus("before");
        // The item is a const char*, so it is compared through std::string rather than by pointer.
        if (row.item != std::string("SaveProject1"))
            onTypeDialog([](TFExpType& d) { click(d.dxButton1); });
        prompter.choosePath(row.chosen);
        trigger(row.item);
        ASSERT_EQ(prompter.boxes.size(), 1) << row.item;
        EXPECT_EQ(prompter.boxes[0].name, "ErrorBox");
        EXPECT_EQ(prompter.boxes[0].text,
                  row.chosen + " is inside the project's working folder; choose another place");
        // A refused name leaves the earlier status text unchanged.
        EXPECT_EQ(w.status(), "before") << row.item;
        EXPECT_EQ(filesWithBytes(home.work()), before) << row.item;
    }
    // Nothing was written in the home folder either.
    EXPECT_EQ(fileNames(home.path()), QStringList{});
}

TEST_F(OutputCommands, AFailedExportShowsTheErrorAndClearsTheStatusLine) {
    home.addPages(2);
    // Page 2 is not a JPEG, so the export fails on it after page 1 is written.
    writeBytes(pageFile(2), "not a JPEG");
    TFCorvidane& w = start();
    chooseType(&TFExpType::TIFF);
    prompter.choosePath(home.file("scan"));
    trigger("SavePagesasJPEGs1");
    ASSERT_EQ(prompter.boxes.size(), 1);
    EXPECT_EQ(prompter.boxes[0].name, "ErrorBox");
    EXPECT_TRUE(prompter.boxes[0].text.contains(pageFile(2))) << qPrintable(prompter.boxes[0].text);
    // Page 1's TIFF stays; only the failing page is missing.
    EXPECT_EQ(fileNames(home.path()), QStringList{"scan-Page1.tif"});
    // The status line is cleared after a failed export instead of reporting success.
    EXPECT_EQ(w.status(), "");
}

} // namespace
