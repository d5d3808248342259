/*
 * Checks recognizePage and the language helpers against the installed tesseract data. A rendered
 * paragraph must come back with its words in order, each box on the ink, each baseline low in its
 * box and lines numbered downward. The installed languages must include eng and deu, a missing one
 * must name its package, and malformed choices must fail as malformed. A set cancel flag and bytes
 * that are no JPEG must both throw. inkShare measures how dark a box is on the rendered page, for
 * the box checks.
 */
#include "ocr/Recognizer.h"

#include "TextPage.h"

#include <QImage>
#include <gtest/gtest.h>

#include <atomic>

using namespace corvidane;
using namespace corvidane::test;

namespace {

// How much of a box is ink (dark pixels) in the printed page.
double inkShare(const QImage& page, const QRect& box) {
    // Clipping keeps pixel() inside the picture; a box wholly outside gives 0 rather than a
    // division by zero.
    const QRect inside = box.intersected(page.rect());
    if (inside.isEmpty())
        return 0;
    int dark = 0;
    // QRect's bottom and right are inclusive, hence <=: a 10x10 box has 100 pixels, and 9 dark
    // ones give 0.09, just over the 0.08 asked of each word.
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            dark += qGray(page.pixel(x, y)) < 128;
    return double(dark) / double(inside.width() * inside.height());
}

} // namespace

TEST(Recognizer, ReadsAPrintedParagraphInOrderWithItsWordsBoxedOverTheInk) {
    const QByteArray jpeg = textPageJpeg(kParagraph);
    const RecognizedPage page = recognizePage(jpeg, "eng");
    EXPECT_EQ(page.width, 2550);
    EXPECT_EQ(page.height, 900);

    const QStringList expected = wordsOf(QString(kParagraph));
    const QStringList read = wordsOf(page);
    EXPECT_GE(shareInOrder(expected, read), 0.95) << read.join(' ').toStdString();

    const QImage printed = renderTextPage(kParagraph);
    // A default QRect is null and the union with a null rect is the other rect, so allInk grows to
    // the bounding box of every dark pixel.
    QRect allInk;
    for (int y = 0; y < printed.height(); ++y)
        for (int x = 0; x < printed.width(); ++x)
            if (qGray(printed.pixel(x, y)) < 128)
                allInk |= QRect(x, y, 1, 1);
    int lastLine = 0;
    int lastBaseline = 0;
    for (const RecognizedWord& w : page.words) {
        SCOPED_TRACE(w.text.toStdString());
        // Each box lies on the printed text and holds ink of its own.
        EXPECT_TRUE(allInk.adjusted(-2, -2, 2, 2).contains(w.box));
        EXPECT_GT(inkShare(printed, w.box), 0.08);
        // Glyphs stand on the baseline: it lies in the lower part of the box.
        EXPECT_GE(w.baseline, w.box.top() + w.box.height() / 2);
        EXPECT_LE(w.baseline, w.box.bottom() + 2);
        EXPECT_GE(w.confidence, 0);
        EXPECT_LE(w.confidence, 100);
        // Lines count up in reading order, each line below the last.
        EXPECT_GE(w.line, lastLine);
        // A new line's baseline must be more than 30 pixels below that of the word before it.
        if (w.line > lastLine) {
            EXPECT_GT(w.baseline, lastBaseline + 30);
        }
        lastLine = w.line;
        lastBaseline = w.baseline;
    }
    EXPECT_GE(lastLine, 2); // the paragraph wraps to several lines
    // With lines numbered from 0, a text of lastLine + 1 lines has lastLine line breaks.
    EXPECT_EQ(pageText(page).count('\n'), lastLine);
}

TEST(Recognizer, TheInstalledLanguagesAreOfferedAndAMissingOneNamesItsPackage) {
    const QStringList languages = installedLanguages();
    EXPECT_TRUE(languages.contains("eng"));
    EXPECT_TRUE(languages.contains("deu"));
    EXPECT_FALSE(languages.contains("osd")); // orientation data, no language

    struct Row {
        const char* language;
        const char* package;
    };
    // The package name is the code in lower case with underscores turned into hyphens:
    // chi_tra_vert gives tesseract-ocr-chi-tra-vert.
    for (const Row& row : {Row{"deu", "tesseract-ocr-deu"}, Row{"chi_sim", "tesseract-ocr-chi-sim"},
                           Row{"chi_tra_vert", "tesseract-ocr-chi-tra-vert"}})
        EXPECT_EQ(languagePackage(row.language), row.package);

    EXPECT_NO_THROW(requireLanguages("eng"));
    EXPECT_NO_THROW(requireLanguages("eng+deu"));
    // The test relies on chi_sim not being installed on the machine it runs on.
    try {
        requireLanguages("eng+chi_sim");
        FAIL() << "chi_sim is not installed here";
    } catch (const MissingLanguage& e) {
        EXPECT_EQ(e.text(), "The text recognition language chi_sim is not installed. Install the "
                            "package tesseract-ocr-chi-sim (apt-get install "
                            "tesseract-ocr-chi-sim) or choose another language.");
    }
    // A choice that is no language name never reaches a file name.
    for (const char* bad : {"", "eng+", "../eng", "eng deu", "eng/..", "+"}) {
        SCOPED_TRACE(bad);
        // MissingLanguage is caught before Error, so a malformed choice that is treated as merely
        // not installed fails the test; only a general Error with the wording passes.
        try {
            requireLanguages(bad);
            FAIL() << "accepted";
        } catch (const MissingLanguage&) {
            FAIL() << "taken for a language";
        } catch (const Error& e) {
            EXPECT_TRUE(e.text().contains("is not a text recognition language"));
        }
    }
}

TEST(Recognizer, ACancelledReadingStopsAndAPictureThatIsNoJpegIsSaid) {
    // The flag is already set when the reading starts, so it throws RecognitionCancelled instead
    // of returning a page.
    const std::atomic<bool> cancelled{true};
    EXPECT_THROW(recognizePage(textPageJpeg(kShortText, 1275, 300), "eng", &cancelled),
                 RecognitionCancelled);
    try {
        // The bytes come from no file; the path is passed only so the error can name the page.
        recognizePage("not a picture", "eng", nullptr, "/x/Page1.jpg");
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_TRUE(e.text().contains("/x/Page1.jpg")) << e.text().toStdString();
    }
}
