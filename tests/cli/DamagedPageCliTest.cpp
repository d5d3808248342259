// corvidane-cli's commands that decode a page or a picture, given one cut
// short or one whose header claims more pixels than a picture may have: each
// fails with exit 1 and a message naming the file, and writes nothing.

#include "project/Workspace.h"
#include "support/JpegFixtures.h"
#include "support/PictureFixtures.h"
#include "support/TestHome.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace corvidane::test {
namespace {

struct Verb {
    const char* name;
    QStringList args;
    QString writes; // the file the command would make, if any
};

// Commands that read page 2 (print and create read every page).
QList<Verb> pageVerbs(const TestHome& home) {
    const QString pdf = home.file("out.pdf");
    return {
        {"rotate", {"rotate", "--page", "2", "--angle", "360"}, {}},
        {"mirror", {"mirror", "--page", "2"}, {}},
        {"note", {"note", "--page", "2", "--at", "20,20", "--", "Checked"}, {}},
        {"watermark", {"watermark", "--page", "2", "--at", "20,20", "--text", "Copy"}, {}},
        {"print", {"print", "--output", pdf}, pdf},
        {"ocr", {"ocr", "--page", "2"}, {}},
        {"create", {"create", "-o", pdf}, pdf},
        {"create --ocr", {"create", "-o", pdf, "--ocr"}, pdf},
        {"export bmp",
         {"export", "--kind", "bmp", "--page", "2", home.file("out")},
         home.file("out.bmp")},
        {"export tif",
         {"export", "--kind", "tif", "--page", "2", home.file("out")},
         home.file("out.tif")},
    };
}

struct CliRun {
    int code;
    QString err;
};

// The program under a 1 GB address-space limit: a decode that took the
// memory a huge header claims would fail to start instead of swapping.
// AddressSanitizer reserves terabytes of address space for its shadow, so a
// sanitized build runs without the limit (the refusals are checked all the
// same).
#if defined(__SANITIZE_ADDRESS__)
constexpr const char* kLimited = "exec \"$0\" \"$@\"";
#else
constexpr const char* kLimited = "ulimit -v 1000000 && exec \"$0\" \"$@\"";
#endif

CliRun cli(const TestHome& home, const QStringList& args) {
    CliRun r{};
    r.code = runShell(kLimited, QStringList{CORVIDANE_CLI_PATH, "--home", home.path()} + args,
                      nullptr, &r.err);
    return r;
}

QList<QByteArray> filesIn(const QString& folder) {
    QList<QByteArray> all;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name))
        all << name.toUtf8() << readBytes(QDir(folder).filePath(name));
    return all;
}

// Runs every page verb on a project whose page 2 is `page`; each must fail
// naming Page2.jpg (and saying `says` where it decodes) and leave the work
// folder byte for byte.
void expectEveryVerbRefuses(const QByteArray& page, const QString& says) {
    TestHome home;
    home.addPages(3);
    writeBytes(pageFile(2), page);
    const QList<QByteArray> before = filesIn(home.work());
    for (const Verb& verb : pageVerbs(home)) {
        SCOPED_TRACE(verb.name);
        const CliRun r = cli(home, verb.args);
        EXPECT_EQ(r.code, 1) << qPrintable(r.err);
        EXPECT_TRUE(r.err.contains("Page2.jpg")) << qPrintable(r.err);
        if (!verb.writes.isEmpty()) {
            EXPECT_FALSE(QFile::exists(verb.writes));
        }
        if (!QString(verb.name).startsWith("create")) {
            EXPECT_TRUE(r.err.contains(says)) << qPrintable(r.err);
        }
        EXPECT_EQ(filesIn(home.work()), before);
    }
}

TEST(DamagedPageCli, EveryVerbRefusesAPageCutShort) {
    const QByteArray whole = testJpeg({400, 520}, 2);
    expectEveryVerbRefuses(whole.left(whole.size() / 2), "Premature end of JPEG file");
}

TEST(DamagedPageCli, EveryVerbRefusesAHugeDeclaredPageFromItsHeader) {
    expectEveryVerbRefuses(jpegClaiming({20000, 20000}),
                           "20000 x 20000 pixels, more than a picture may have");
}

// Import: a cut picture of any format adds no page and changes none.
TEST(DamagedPageCli, ImportRefusesACutPicture) {
    TestHome home;
    home.addPages(2);
    const QList<QByteArray> before = filesIn(home.work());
    const QByteArray jpeg = testJpeg({400, 520}, 3);
    struct Row {
        QString name;
        QByteArray bytes;
    };
    QList<Row> rows{{"cut.jpg", jpeg.left(jpeg.size() / 2)},
                    {"huge.jpg", jpegClaiming({20000, 20000})}};
    for (const QString kind : {"gif", "png", "bmp"}) {
        writePictureFixture(kind, home.file("whole." + kind));
        const QByteArray bytes = readBytes(home.file("whole." + kind));
        rows.append({"cut." + kind, bytes.left(bytes.size() * 2 / 3)});
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(qPrintable(row.name));
        const QString file = home.file(row.name);
        writeBytes(file, row.bytes);
        const CliRun r = cli(home, {"import", file});
        EXPECT_EQ(r.code, 1) << qPrintable(r.err);
        EXPECT_TRUE(r.err.contains(file)) << qPrintable(r.err);
        EXPECT_EQ(filesIn(home.work()), before);
    }
}

} // namespace
} // namespace corvidane::test
