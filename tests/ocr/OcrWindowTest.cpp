#include "create/CreateCommand.h"
#include "create/PdfRendering.h"
#include "create/TFSaveandMail.h"
#include "ocr/BackgroundReading.h"
#include "ocr/Recognizer.h"
#include "ocr/TextCache.h"
#include "project/Workspace.h"
#include "shell/AppForms.h"
#include "shell/TFCorvidane.h"
#include "support/MenuCaptions.h"
#include "support/ScriptedPrompter.h"
#include "support/TestHome.h"
#include "support/WindowControls.h"
#include "support/WindowTest.h"

#include "TextPage.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace corvidane;
using namespace corvidane::test;

namespace {

class OcrWindow : public WindowTest {
protected:
    TFCorvidane* w = nullptr;
    QString out;
    QStringList statuses;

    void start(const QByteArray& settings) {
        out = home.file("out");
        QDir().mkpath(out);
        writeBytes(settingsFile(), "[Corvidane]\r\nPDFDir=" + out.toUtf8() + "\r\n" + settings);
        w = &showWindow();
        QObject::connect(w, &TFCorvidane::statusChanged,
                         [this](const QString& s) { statuses << s; });
    }
    TextReader& reader() { return BackgroundReading::of(*w)->reader(); }
    QStringList cacheFiles() const {
        return QDir(textCacheFolder()).entryList(QDir::Files | QDir::Hidden);
    }
    bool waitForRecognitions(int count) {
        return QTest::qWaitFor([&] { return reader().recognitions() >= count; }, 60000) &&
               reader().recognitions() == count;
    }
    // Starts Create with the PDF `name` and returns the command, still running.
    CreateCommand* startCreate(const QString& name) {
        auto* create = w->findChild<CreateCommand*>("CreateCommand");
        create->successPauseMs = 0;
        TFSaveandMail* save = forms->FSaveandMail;
        QTimer::singleShot(0, save, [save, name] {
            save->FileNameEdit->setText(name);
            QTest::mouseClick(save->dxButton1, Qt::LeftButton);
        });
        button(*w, "Button2")->click();
        return create;
    }
    void createPdf(const QString& name) {
        CreateCommand* create = startCreate(name);
        EXPECT_TRUE(QTest::qWaitFor([create] { return !create->running(); }, 60000));
    }
};

// Reads a page only when the test lets one through: the test decides when
// each text arrives. A cancelled reading stops while it waits.
class GatedRecognizer {
public:
    TextReader::Recognize function() const {
        return [gate = gate_](const QByteArray&, const QString&, const std::atomic<bool>* cancel,
                              const QString&) {
            while (!gate->tryAcquire(1, 10))
                if (cancel && cancel->load())
                    throw RecognitionCancelled();
            return RecognizedPage{40, 52, {}};
        };
    }
    void letOnePageThrough() { gate_->release(); }

private:
    std::shared_ptr<QSemaphore> gate_ = std::make_shared<QSemaphore>();
};

QByteArray withoutCreationDate(QByteArray pdf) {
    static const QRegularExpression date(R"(/CreationDate \(D:[^)]*\))");
    return QString::fromLatin1(pdf).replace(date, "/CreationDate (-)").toLatin1();
}

} // namespace

TEST_F(OcrWindow, TheOptionAndItsLanguagesAreKeptInTheSettings) {
    start("");
    QAction* ocr = w->action("OCR1");
    EXPECT_EQ(withoutMnemonic(ocr->text()), "Make PDFs Searchable (OCR)");
    EXPECT_TRUE(ocr->isCheckable());
    EXPECT_FALSE(ocr->isChecked());
    QAction* eng = w->action("OCRLang_eng");
    QAction* deu = w->action("OCRLang_deu");
    EXPECT_TRUE(eng->isChecked());
    EXPECT_FALSE(deu->isChecked());
    EXPECT_EQ(w->findChild<QMenu*>("OCRLanguage1")->actions().size(), installedLanguages().size());
    // The items show the languages' names, not their codes, in the names' order.
    EXPECT_EQ(withoutMnemonic(eng->text()), "English");
    EXPECT_EQ(withoutMnemonic(deu->text()), "German");
    const QList<QAction*> items = w->findChild<QMenu*>("OCRLanguage1")->actions();
    EXPECT_LT(items.indexOf(eng), items.indexOf(deu));

    ocr->trigger();
    deu->trigger();
    EXPECT_TRUE(w->settings().ocr);
    EXPECT_EQ(w->settings().ocrLang, "eng+deu");
    eng->trigger(); // off: German alone
    EXPECT_EQ(w->settings().ocrLang, "deu");
    deu->trigger(); // the last language stays
    EXPECT_TRUE(deu->isChecked());
    EXPECT_EQ(w->settings().ocrLang, "deu");
    w->settings().write(settingsFile());
    const QByteArray file = readBytes(settingsFile());
    EXPECT_TRUE(file.contains("\r\nOCR=1\r\nOCRLang=deu\r\n")) << file.constData();
}

TEST_F(OcrWindow, AMissingLanguageIsSaidInABoxAndTheOptionStaysOff) {
    start("OCRLang=eng+fra\r\n");
    prompter.answer(Answer::Ok);
    w->action("OCR1")->trigger();
    EXPECT_FALSE(w->action("OCR1")->isChecked());
    EXPECT_FALSE(w->settings().ocr);
    ASSERT_EQ(prompter.boxes.size(), 1);
    EXPECT_TRUE(prompter.boxes[0].text.contains("tesseract-ocr-fra"))
        << prompter.boxes[0].text.toStdString();
}

// Pages are read as they come and change; an unchanged page is not read
// again, and Flush All empties the cache.
TEST_F(OcrWindow, PagesAreReadInTheBackgroundAsTheyComeAndChange) {
    start("OCR=1\r\nOCRLang=eng\r\n");
    writeBytes(pageFile(1), textPageJpeg(kShortText, 1275, 300));
    w->RefreshStrip();
    ASSERT_TRUE(waitForRecognitions(1));
    EXPECT_EQ(cacheFiles().size(), 1u);

    // Page 2's text is found once its bytes are known; then every reading
    // the refreshes started has ended, and none recognised anything.
    QSignalSpy read(BackgroundReading::of(*w), &BackgroundReading::pageRead);
    w->RefreshStrip();                               // nothing changed
    writeBytes(pageFile(2), readBytes(pageFile(1))); // the same picture again
    w->RefreshStrip();
    ASSERT_TRUE(QTest::qWaitFor([&] { return read.contains({pageFile(2)}); }, 60000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return reader().idle(); }, 60000));
    EXPECT_EQ(reader().recognitions(), 1);

    ASSERT_TRUE(w->selectPage(pageFile(1)));
    w->action("Flip1")->trigger(); // turned: other bytes
    ASSERT_TRUE(waitForRecognitions(2));
    EXPECT_EQ(cacheFiles().size(), 2u);

    // Create finds every text read: it does not wait.
    statuses.clear();
    createPdf("searchable");
    EXPECT_TRUE(QFile::exists(out + "/searchable.pdf"));
    EXPECT_FALSE(statuses.join('\n').contains("Reading text")) << statuses.join('\n').toStdString();
    EXPECT_EQ(reader().recognitions(), 2);
    QString text;
    ASSERT_EQ(runProgram("pdftotext", {out + "/searchable.pdf", "-"}, &text), 0);
    // Page 2 (upright) carries the words as printed.
    const QStringList pageTwo = wordsOf(text.section('\f', 1, 1));
    EXPECT_GE(shareInOrder(wordsOf(QString(kShortText)), pageTwo), 0.95) << text.toStdString();

    prompter.answer(Answer::Ok);
    w->action("FlushAll1")->trigger();
    EXPECT_TRUE(cacheFiles().isEmpty());
}

// Closing with the pages flushed empties the cache; pages kept for the next
// start keep their texts.
TEST_F(OcrWindow, ClosingWithThePagesFlushedEmptiesTheCache) {
    for (const Answer answer : {Answer::KeepPages, Answer::Ok}) {
        start("");
        writeBytes(pageFile(1), testJpeg({40, 52}));
        w->RefreshStrip();
        TextCache().store(textCacheKey("page", "eng"), RecognizedPage{10, 10, {}});
        prompter.answer(answer);
        EXPECT_TRUE(w->close());
        EXPECT_EQ(cacheFiles().size(), answer == Answer::Ok ? 0u : 1u);
        forms.reset();
    }
}

// A scan writes its pages one by one and refreshes the strip at its end: the
// pages are read as they land in the folder.
TEST_F(OcrWindow, PagesAreReadAsTheyLandInTheFolderBeforeTheStripShowsThem) {
    start("OCR=1\r\nOCRLang=eng\r\n");
    writeBytes(pageFile(1), textPageJpeg(kShortText, 1275, 300));
    EXPECT_EQ(w->pageCount(), 0);
    ASSERT_TRUE(waitForRecognitions(1));
    EXPECT_EQ(cacheFiles().size(), 1u);
}

// With the option off nothing is read and the PDF is the one made without it.
TEST_F(OcrWindow, WithTheOptionOffNothingIsReadAndThePdfIsTodays) {
    start("OCR=0\r\n");
    writeBytes(pageFile(1), textPageJpeg(kShortText, 1275, 300));
    writeBytes(pageFile(2), testJpeg({60, 80}, 2));
    w->RefreshStrip();
    createPdf("plain");
    EXPECT_EQ(reader().recognitions(), 0);
    EXPECT_FALSE(QDir(textCacheFolder()).exists());

    const QString today = home.file("today.pdf");
    writePdf(today, projectPageFiles(2), PaperSize::Letter, {"plain.pdf", {}, {}, {}});
    EXPECT_EQ(withoutCreationDate(readBytes(out + "/plain.pdf")),
              withoutCreationDate(readBytes(today)));
}

// How Create's wait for texts ends: every text arrives, or the user cancels
// with the button beside the bar or with Escape.
class OcrWait : public OcrWindow, public ::testing::WithParamInterface<const char*> {};

// Create waits for three unread pages: the status line and the bar count the
// pages as their texts arrive. A cancel during the wait writes nothing (no
// PDF, no temporary file) and keeps the texts read so far in the cache.
TEST_P(OcrWait, CreateCountsTheTextsAsTheyArriveAndCanBeCancelled) {
    const QString end = GetParam();
    start("OCR=1\r\nOCRLang=eng\r\n");
    GatedRecognizer recognizer;
    reader().recognize = recognizer.function();
    for (int n = 1; n <= 3; ++n)
        writeBytes(pageFile(n), testJpeg({40, 52}, n));
    w->RefreshStrip();
    CreateCommand* create = startCreate("waited");
    auto* bar = control<QProgressBar>(*w, "ProgressBar1");
    QPushButton* cancel = button(*w, "ProgressCancel1");
    for (int done = 0; done < 3; ++done) {
        QTRY_COMPARE_WITH_TIMEOUT(w->status(),
                                  QString("Reading text: %1 of 3 pages done").arg(done), 30000);
        EXPECT_TRUE(bar->isVisible());
        EXPECT_EQ(bar->value(), done);
        EXPECT_EQ(bar->maximum(), 3);
        EXPECT_TRUE(cancel->isVisible());
        if (done == 2 && end != "all read")
            break;
        recognizer.letOnePageThrough();
    }
    if (end == "Cancel") {
        cancel->click();
    } else if (end == "Escape") {
        // Where the keys go while the user looks at the pages.
        QApplication::setActiveWindow(w);
        ASSERT_TRUE(QTest::qWaitForWindowActive(w));
        QTest::keyClick(control<QWidget>(*w, "JvThumbView1"), Qt::Key_Escape);
    }
    ASSERT_TRUE(QTest::qWaitFor([create] { return !create->running(); }, 30000));
    EXPECT_FALSE(cancel->isVisible());
    EXPECT_FALSE(bar->isVisible());
    EXPECT_TRUE(prompter.boxes.isEmpty());
    if (end == "all read") {
        EXPECT_EQ(w->status(), "SUCCESS! " + out + "/waited.pdf, was created!");
        EXPECT_EQ(cacheFiles().size(), 3u);
        return;
    }
    EXPECT_EQ(w->status(), "PDF not created: cancelled");
    EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden), QStringList());
    EXPECT_EQ(cacheFiles().size(), 2u);
    // The window is idle again: Create can run once the last text arrives.
    recognizer.letOnePageThrough();
    createPdf("waited");
    EXPECT_TRUE(QFile::exists(out + "/waited.pdf"));
}

INSTANTIATE_TEST_SUITE_P(Ends, OcrWait, ::testing::Values("all read", "Cancel", "Escape"),
                         [](const auto& caseInfo) {
                             return QString(caseInfo.param).remove(' ').toStdString();
                         });
