/*
 * Runs the built corvidane-cli against a scratch home to check text recognition from the command
 * line. It covers printing a page's text, refusing bad languages and page numbers with the right
 * exit status, building a searchable PDF that pdftotext reads back, and reading CMYK pages. Each
 * test makes its own TestHome, writes page JPEGs with pageFile and writeBytes, then calls cli.
 * Text is compared with shareInOrder, so a reading with a few slips still passes if 95 percent of
 * the words come back in order.
 */
#include "ocr/TextCache.h"
#include "platform/JpegImage.h"
#include "project/Workspace.h"
#include "support/PdfCheck.h"
#include "support/TestHome.h"

#include "TextPage.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace corvidane;
using namespace corvidane::test;

namespace {

// The arguments are taken by value, so the caller's list is untouched. The two prepends leave
// "--home <path>" ahead of the command: {"ocr", "--page", "1"} becomes {"--home", path, "ocr",
// "--page", "1"}.
int cli(const TestHome& home, QStringList args, QString* out = nullptr, QString* err = nullptr) {
    args.prepend(home.path());
    args.prepend("--home");
    return runProgram(CORVIDANE_CLI_PATH, args, out, err);
}

// Hidden files are listed too, so nothing the cache writes escapes the count; folders are not.
QStringList cacheFiles() {
    return QDir(textCacheFolder()).entryList(QDir::Files | QDir::Hidden);
}

} // namespace

TEST(OcrCli, PrintsAPagesTextAndKeepsItUntilFlush) {
    TestHome home;
    writeBytes(pageFile(1), textPageJpeg(kShortText, 1275, 300));
    QString out, err;
    ASSERT_EQ(cli(home, {"ocr", "--page", "1"}, &out, &err), 0) << err.toStdString();
    EXPECT_GE(shareInOrder(wordsOf(QString(kShortText)), wordsOf(out)), 0.95) << out.toStdString();
    // One page was read, and its text stays in the cache after the program has exited.
    EXPECT_EQ(cacheFiles().size(), 1u);

    struct Row {
        QStringList args;
        int status;
        const char* says;
    };
    // Status 2 is wrong use (bad arguments or a language name that cannot be one), 1 is a
    // well-formed command that fails on the project. A missing language is reported by its package
    // name.
    const Row rows[] = {
        {{"ocr", "--page", "1", "--lang", "eng+fra"}, 2, "tesseract-ocr-fra"},
        {{"ocr", "--page", "1", "--lang", "xyz"}, 2, "tesseract-ocr-xyz"},
        {{"ocr", "--page", "1", "--lang", "eng+"}, 2, "is not a text recognition language"},
        {{"create", "-o", home.file("x.pdf"), "--ocr", "--lang", "kor"}, 2, "tesseract-ocr-kor"},
        {{"ocr", "--page", "2"}, 1, "There is no page 2"},
        {{"ocr"}, 2, "ocr needs --page N"},
        {{"ocr", "--page", "0"}, 2, "--page needs a page number"},
        {{"create", "-o", home.file("x.pdf"), "--lang", "eng"}, 2, "--lang chooses"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args.join(' ').toStdString());
        EXPECT_EQ(cli(home, row.args, &out, &err), row.status);
        EXPECT_TRUE(err.contains(row.says)) << err.toStdString();
        // Wrong use is shown with the usage text.
        EXPECT_EQ(err.contains("usage: corvidane-cli"), row.status == 2) << err.toStdString();
    }
    // Neither create row may leave a PDF behind, not even the one that asked for OCR in a missing
    // language.
    EXPECT_FALSE(QFile::exists(home.file("x.pdf")));

    // Flush is what empties the cache; page 1's text stayed there through every failing row above.
    ASSERT_EQ(cli(home, {"flush"}), 0);
    EXPECT_TRUE(cacheFiles().isEmpty());
}
// The whole road: a searchable PDF whose text pdftotext reads back in order.
TEST(OcrCli, CreateOcrMakesAPdfWhoseTextCanBeFound) {
    TestHome home;
    writeBytes(pageFile(1), textPageJpeg(kParagraph));
    const QString pdf = home.file("searchable.pdf");
    QString out, err;
    ASSERT_EQ(cli(home, {"create", "-o", pdf, "--ocr"}, &out, &err), 0) << err.toStdString();
    EXPECT_TRUE(passesQpdfCheck(pdf));
    QString text;
    // With "-" pdftotext writes the text to standard output, which lands in text.
    ASSERT_EQ(runProgram("pdftotext", {pdf, "-"}, &text), 0);
    EXPECT_GE(shareInOrder(wordsOf(QString(kParagraph)), wordsOf(text)), 0.95)
        << text.toStdString();
}

// CMYK pages, as other programs write them, are read in grey like any other:
// by ocr and by create --ocr.
TEST(OcrCli, ReadsACmykPage) {
    TestHome home;
    const QString rgb = home.file("page.png");
    ASSERT_TRUE(renderTextPage(kShortText, 1275, 300).save(rgb, "PNG"));
    ASSERT_EQ(runProgram("convert", {rgb, "-colorspace", "CMYK", "-quality", "90", pageFile(1)}),
              0);
    // Four components prove convert really wrote CMYK, so the test does not pass on an RGB page by
    // accident.
    ASSERT_EQ(readJpegHeader(readBytes(pageFile(1))).components, 4);
    QString out, err;
    ASSERT_EQ(cli(home, {"ocr", "--page", "1"}, &out, &err), 0) << err.toStdString();
    EXPECT_GE(shareInOrder(wordsOf(QString(kShortText)), wordsOf(out)), 0.95) << out.toStdString();

    const QString pdf = home.file("cmyk.pdf");
    ASSERT_EQ(cli(home, {"create", "-o", pdf, "--ocr"}, &out, &err), 0) << err.toStdString();
    QString text;
    ASSERT_EQ(runProgram("pdftotext", {pdf, "-"}, &text), 0);
    EXPECT_GE(shareInOrder(wordsOf(QString(kShortText)), wordsOf(text)), 0.95)
        << text.toStdString();
}
