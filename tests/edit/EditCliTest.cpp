/*
 * Drives the command-line tool as a separate process against a TestHome project folder and checks
 * the page files it leaves behind. The EditCli fixture keeps the bytes of each page as it is
 * created in `former`. Every later check reads the current pages in project order with `pages()`
 * and compares them with those snapshots, re-ordered by `formerIn`. Reorder, rotate and mirror,
 * interleave and reverse, and page-list verbs run in table-driven loops where each step acts on
 * the result of the step before. The exit status tells failures (1) from misuse (2).
 */
#include "CliRun.h"
#include "edit/PageTransforms.h"
#include "project/Workspace.h"
#include "support/TestHome.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace corvidane;
using namespace corvidane::test;

namespace {

class EditCli : public ::testing::Test {
protected:
    TestHome home;
    // Bytes of each page in creation order; index n-1 holds the original page n, and a test may
    // retake it after changing pages outside the tool.
    QList<QByteArray> former;

    void makePages(int count) {
        for (const QString& p : home.addPages(count))
            former << readBytes(p);
    }
    QList<QByteArray> pages() {
        QList<QByteArray> now;
        for (const QString& p : listProjectFiles(home.work()))
            now << readBytes(p);
        return now;
    }
    // Maps a 1-based order of original pages to their bytes, so {2, 1} yields former[1] then
    // former[0].
    QList<QByteArray> formerIn(const std::vector<int>& order) {
        QList<QByteArray> list;
        for (const int n : order)
            list << former[n - 1];
        return list;
    }
};

TEST_F(EditCli, ReorderVerbsGiveTheWindowsOrders) {
    makePages(5);
    struct Step {
        QStringList args;
        std::vector<int> order;
    };
    // Each step acts on the result of the one before, while `order` always names original pages.
    // After move 5 2 the order is 1,5,2,3,4; move 2 4 then takes the page now second (original 5)
    // to place 4, giving 1,2,3,5,4.
    const Step steps[] = {
        {{"move", "5", "2"}, {1, 5, 2, 3, 4}},  {{"move", "2", "4"}, {1, 2, 3, 5, 4}},
        {{"swap", "1", "5"}, {4, 2, 3, 5, 1}},  {{"delete", "--page", "2"}, {4, 3, 5, 1}},
        {{"delete", "--page", "4"}, {4, 3, 5}},
    };
    for (const Step& step : steps) {
        QString err;
        ASSERT_EQ(cli(home.path(), step.args, &err), 0) << qPrintable(err);
        EXPECT_EQ(pages(), formerIn(step.order)) << qPrintable(step.args.join(' '));
    }
    // Hidden files are listed too, so a leftover temporary file from renumbering would fail this;
    // the three remaining pages are numbered from 1 with no gap.
    EXPECT_EQ(QDir(home.work()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{"Page1.jpg", "Page2.jpg", "Page3.jpg"}));
}

TEST_F(EditCli, RotateAndMirrorRewriteOnePageAsTheWindowDoes) {
    makePages(2);
    const QString expected = home.file("expected.jpg");
    struct Row {
        QStringList args;
        std::function<void()> same;
    };
    // The rows run one after another on the same page 2, so `expected` is copied from its current
    // bytes each time and transformed with the library functions; the tool must write
    // byte-identical output.
    const Row rows[] = {
        {{"rotate", "--page", "2", "--angle", "-90"}, [&] { rotatePageFile(expected, -90); }},
        {{"rotate", "--angle", "45", "--page", "2"}, [&] { rotatePageFile(expected, 45); }},
        {{"mirror", "--page", "2"}, [&] { mirrorPageFile(expected); }},
    };
    for (const Row& row : rows) {
        writeBytes(expected, readBytes(pageFile(2)));
        row.same();
        QString err;
        ASSERT_EQ(cli(home.path(), row.args, &err), 0) << qPrintable(err);
        EXPECT_EQ(readBytes(pageFile(2)), readBytes(expected)) << qPrintable(row.args.join(' '));
        EXPECT_EQ(readBytes(pageFile(1)), former[0]);
    }
}

TEST_F(EditCli, FailuresAndMisuseHaveTheirExitStatus) {
    makePages(3);
    // Page 3 is not a JPEG, so a command that reaches it fails at run time with status 1 rather
    // than with a usage error.
    writeBytes(QDir(home.work()).filePath("Page3.jpg"), "no picture");
    struct Case {
        QStringList args;
        int status;
        const char* message;
    };
    // Status 1 marks a well-formed request this project cannot satisfy; status 2 marks wrong
    // arguments. `message` only needs to appear somewhere in stderr.
    const Case cases[] = {
        {{"delete", "--page", "4"}, 1, "There is no page 4: the project has 3 pages"},
        {{"swap", "1", "9"}, 1, "There is no page 9: the project has 3 pages"},
        {{"move", "7", "1"}, 1, "There is no page 7"},
        {{"rotate", "--page", "5", "--angle", "90"}, 1, "There is no page 5"},
        {{"rotate", "--page", "3", "--angle", "90"}, 1, "is not a JPEG picture"},
        {{"mirror", "--page", "3"}, 1, "is not a JPEG picture"},
        {{"rotate", "--page", "1"}, 2, "rotate needs --angle DEG"},
        {{"rotate", "--angle", "90"}, 2, "rotate needs one of --page N, --pages LIST or --all"},
        {{"rotate", "--page", "1", "--angle", "12.5"}, 2, "the angle must be a whole number"},
        {{"mirror", "--page", "x"}, 2, "a page number must be a whole number, not 'x'"},
        {{"delete", "--page", "0"}, 2, "page numbers start at 1, not 0"},
        {{"delete"}, 2, "delete needs one of --page N, --pages LIST or --all"},
        {{"swap", "1"}, 2, "swap needs two page numbers"},
        {{"move", "1", "2", "3"}, 2, "move needs two page numbers"},
        {{"move", "1", "-2"}, 2, "unknown option -2"},
        {{"mirror", "--page", "1", "extra"}, 2, "mirror: unexpected extra"},
    };
    for (const Case& c : cases) {
        QString err;
        EXPECT_EQ(cli(home.path(), c.args, &err), c.status) << qPrintable(c.args.join(' '));
        EXPECT_TRUE(err.contains(c.message)) << qPrintable(c.args.join(' ') + ": " + err);
    }
    // No case changed a page, whatever its status: the first two are as created and page 3 still
    // holds its text.
    EXPECT_EQ(pages().mid(0, 2), former.mid(0, 2));
    EXPECT_EQ(readBytes(pageFile(3)), "no picture");
}

} // namespace

TEST_F(EditCli, InterleaveAndReverseVerbs) {
    makePages(6);
    QString err;
    ASSERT_EQ(cli(home.path(), {"interleave"}, &err), 0) << qPrintable(err);
    // Interleave takes the first half as fronts and the second half, read backwards, as backs: six
    // pages give 1,6,2,5,3,4, and reverse then gives 4,3,5,2,6,1.
    EXPECT_EQ(pages(), formerIn({1, 6, 2, 5, 3, 4}));
    ASSERT_EQ(cli(home.path(), {"reverse"}, &err), 0) << qPrintable(err);
    EXPECT_EQ(pages(), formerIn({4, 3, 5, 2, 6, 1}));
    // Neither verb takes arguments, so anything extra is misuse.
    EXPECT_EQ(cli(home.path(), {"reverse", "3"}, &err), 2);
    EXPECT_EQ(cli(home.path(), {"interleave", "--all"}, &err), 2);

    // An odd count: refused with the reason, status 1, nothing changed.
    QFile::remove(pageFile(6));
    // With the last page removed, the snapshot is retaken so the five remaining pages are the new
    // reference 1 to 5.
    former = pages();
    EXPECT_EQ(cli(home.path(), {"interleave"}, &err), 1);
    // The whole of stderr is compared, trailing newline included.
    EXPECT_EQ(err, "Interleave needs an even number of pages: the fronts first, then the backs. "
                   "The project has 5 pages; nothing was changed.\n");
    EXPECT_EQ(pages(), formerIn({1, 2, 3, 4, 5}));
    EXPECT_EQ(QDir(home.work()).entryList(QDir::Files | QDir::Hidden).size(), 5);

    // One page and none: nothing to do, and no failure.
    for (int n = 5; n >= 2; --n)
        QFile::remove(pageFile(n));
    const QByteArray only = readBytes(pageFile(1));
    EXPECT_EQ(cli(home.path(), {"reverse"}, &err), 0) << qPrintable(err);
    EXPECT_EQ(readBytes(pageFile(1)), only);
    QFile::remove(pageFile(1));
    // With no pages left both verbs succeed, since zero counts as even for interleave.
    EXPECT_EQ(cli(home.path(), {"reverse"}, &err), 0) << qPrintable(err);
    EXPECT_EQ(cli(home.path(), {"interleave"}, &err), 0) << qPrintable(err);
    EXPECT_TRUE(QDir(home.work()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(EditCli, SeveralPagesAtOnceAndWrongListsTouchNothing) {
    makePages(5);
    QString err;
    ASSERT_EQ(cli(home.path(), {"mirror", "--pages", "1,3-4"}, &err), 0) << qPrintable(err);
    for (int n = 1; n <= 5; ++n)
        EXPECT_EQ(readBytes(pageFile(n)) == former[n - 1], n == 2 || n == 5) << "page " << n;
    const QList<QByteArray> mirrored = pages();
    struct Wrong {
        QStringList args;
        int status;
    };
    // A range past the last page is a failure (1). Zero, a backward range, an empty item, --page
    // with --all, no selector or a non-number are misuse (2). The list is judged whole, so 2-9
    // deletes nothing although pages 2 to 5 exist.
    const Wrong wrong[] = {
        {{"delete", "--pages", "2-9"}, 1},
        {{"rotate", "--pages", "0", "--angle", "90"}, 2},
        {{"delete", "--pages", "4-2"}, 2},
        {{"delete", "--pages", "1,,2"}, 2},
        {{"delete", "--page", "1", "--all"}, 2},
        {{"mirror"}, 2},
        {{"rotate", "--pages", "x", "--angle", "90"}, 2},
    };
    for (const Wrong& w : wrong) {
        EXPECT_EQ(cli(home.path(), w.args, &err), w.status) << qPrintable(w.args.join(' '));
        EXPECT_EQ(pages(), mirrored) << qPrintable(w.args.join(' '));
    }
    ASSERT_EQ(cli(home.path(), {"delete", "--pages", "2,4-5"}, &err), 0) << qPrintable(err);
    // Deleting 2,4-5 of five leaves the pages that were 1 and 3, now numbered 1 and 2.
    EXPECT_EQ(pages(), (QList<QByteArray>{mirrored[0], mirrored[2]}));
    ASSERT_EQ(cli(home.path(), {"rotate", "--all", "--angle", "180"}, &err), 0) << qPrintable(err);
    EXPECT_NE(pages()[0], mirrored[0]);
    EXPECT_NE(pages()[1], mirrored[2]);
}
