#include "output/PrintCommands.h"
#include "output/PrintJob.h"
#include "platform/JpegCodec.h"
#include "project/Workspace.h"
#include "shell/AppForms.h"
#include "shell/TFCorvidane.h"
#include "support/PageJobGate.h"
#include "support/PdfCheck.h"
#include "support/ScriptedPrompter.h"
#include "support/TestHome.h"
#include "support/WindowControls.h"
#include "support/WindowTest.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLocale>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <csignal>
#include <dlfcn.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>

using namespace corvidane;
using namespace corvidane::test;

namespace {

// Page n of the tests: white, `size` pixels, filled but for a white border
// with its own colour, so the printed order can be told by looking.
const QColor kPageColours[] = {Qt::red, Qt::green, Qt::blue, Qt::magenta};

QImage markedPage(QSize size, const QColor& colour) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.fillRect(QRect(QPoint(0, 0), size).adjusted(4, 4, -4, -4), colour);
    return image;
}

void writePage(int n, QSize size) {
    writeBytes(pageFile(n), encodeJpeg(markedPage(size, kPageColours[(n - 1) % 4]), 95));
}

// The box of the pixels of a rendered page that are near `colour`.
QRect boxOf(const QImage& rendered, const QColor& colour) {
    QRect box;
    for (int y = 0; y < rendered.height(); ++y)
        for (int x = 0; x < rendered.width(); ++x) {
            const QColor c = rendered.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) < 60 &&
                std::abs(c.green() - colour.green()) < 60 &&
                std::abs(c.blue() - colour.blue()) < 60)
                box |= QRect(x, y, 1, 1);
        }
    return box;
}

// Answers the print dialog with a printer set up by the test, and the preview
// by drawing into one.
class FixedPrinter final : public PrintDialogSeam {
public:
    std::function<bool(QPrinter&)> setUp;
    std::function<void(QPrinter&)> setUpPreview;
    int dialogsShown = 0;
    int previewsShown = 0;

    bool choosePrinter(QPrinter& printer, QWidget*) override {
        ++dialogsShown;
        return setUp ? setUp(printer) : false;
    }
    void showPreview(QPrinter& printer, QWidget*,
                     const std::function<void(QPrinter&)>& draw) override {
        ++previewsShown;
        if (setUpPreview)
            setUpPreview(printer);
        draw(printer);
    }
};

void toPdf(QPrinter& printer, const QString& file, int dpi = 600) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setResolution(dpi);
    printer.setPageSize(QPageSize(QPageSize::Letter));
    printer.setOutputFileName(file);
}

// Records every text the status line paints.
class StatusLog : public QObject {
public:
    explicit StatusLog(QLabel* panel) : panel_(panel) { panel->installEventFilter(this); }
    QStringList texts;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && (texts.isEmpty() || texts.last() != panel_->text()))
            texts << panel_->text();
        return false;
    }

private:
    QLabel* panel_;
};

class PrintWindow : public WindowTest {
protected:
    FixedPrinter* printer = nullptr;
    std::shared_ptr<void> installed;
    std::unique_ptr<StatusLog> status;

    void SetUp() override {
        auto seam = std::make_unique<FixedPrinter>();
        printer = seam.get();
        installed = installPrintDialogs(std::move(seam));
    }
    void TearDown() override {
        status.reset();
        forms.reset();
        installed.reset();
    }

    TFCorvidane& start() {
        TFCorvidane& w = showWindow();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&w));
        status = std::make_unique<StatusLog>(control<QLabel>(w, "Panel1"));
        return w;
    }
    // Triggers the item and waits until the print job it started, if any,
    // has ended.
    void trigger(const char* item) {
        forms->FCorvidane->action(item)->trigger();
        ASSERT_TRUE(waitForPageJob(*forms->FCorvidane));
    }
    // The print dialog is answered with a 600-dpi printer writing `pdf`.
    void printTo(const QString& pdf) {
        printer->setUp = [pdf](QPrinter& p) {
            toPdf(p, pdf);
            return true;
        };
    }
    QString statusLine() const { return forms->FCorvidane->status(); }
};

// Printed pages, in order: the colour box on each page.
QList<QRect> printedBoxes(const QString& pdf, int pages, int dpi) {
    QList<QRect> boxes;
    for (int n = 1; n <= pages; ++n)
        boxes << boxOf(renderPage(pdf, n, dpi), kPageColours[(n - 1) % 4]);
    return boxes;
}

} // namespace

// --- the scale rule --------------------------------------------------------

TEST(PrintScale, IsPrinterDotsPerScreenPixelInWholeNumbers) {
    struct Case {
        const char* name;
        int printerDpi, screenDpi, scale;
    };
    const Case cases[] = {
        {"600 against 96", 600, 96, 6},
        {"360 against 96", 360, 96, 3},
        {"1200 against 120", 1200, 120, 10},
        {"300 against 96", 300, 96, 3},
        {"72 against 96 is at least 1", 72, 96, 1},
        {"no screen resolution", 600, 0, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(printScale(c.printerDpi, c.screenDpi), c.scale) << c.name;
}

TEST(PrintScale, PlacesThePageAtTheTopLeftAndShrinksOnlyWhatDoesNotFit) {
    struct Case {
        const char* name;
        QSize image;
        int sx, sy;
        QSize printable;
        QRect target;
    };
    const Case cases[] = {
        {"a letter page at 100 dpi fits a 600-dpi page of 5100 x 6600",
         {850, 1100},
         6,
         6,
         {5100, 6600},
         {0, 0, 5100, 6600}},
        {"unequal factors", {100, 50}, 3, 2, {1000, 1000}, {0, 0, 300, 100}},
        {"a 300-dpi scan is shrunk to the printable width, proportions kept",
         {2550, 3300},
         6,
         6,
         {4800, 6300},
         {0, 0, 4800, 6211}},
        {"too high: shrunk to the printable height",
         {1000, 4000},
         1,
         1,
         {2000, 2000},
         {0, 0, 500, 2000}},
        {"one dot too wide", {101, 10}, 1, 1, {100, 100}, {0, 0, 100, 9}},
        {"an empty picture draws nothing", {0, 0}, 6, 6, {100, 100}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(printTarget(c.image, c.sx, c.sy, c.printable), c.target) << c.name;
}

TEST(PrintPlacement, PaperProportionsStayAtTheCornerOthersAreCentred) {
    struct Case {
        const char* name;
        QSize image;
        int scale;
        QSize printable;
        QSizeF paper;
        QRect target;
    };
    const QSizeF letter(612, 792);
    const Case cases[] = {
        {"a letter scan on letter: as before, shrunk at the corner",
         {850, 1100},
         6,
         {4800, 6300},
         letter,
         {0, 0, 4800, 6211}},
        {"within 1 % of the paper: as before",
         {850, 1111},
         1,
         {1000, 2000},
         letter,
         {0, 0, 850, 1111}},
        {"an A4 feeder page on letter: shrunk to the height, centred across",
         {1240, 1754},
         6,
         {4800, 6300},
         letter,
         {173, 0, 4453, 6300}},
        {"a small wide picture: at its printed size, centred",
         {200, 100},
         6,
         {4800, 6300},
         letter,
         {1800, 2850, 1200, 600}},
        {"an empty picture draws nothing", {0, 0}, 6, {100, 100}, letter, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(printPlacement(c.image, c.scale, c.scale, c.printable, c.paper), c.target)
            << c.name;
}

// --- the window's command ----------------------------------------------------

TEST_F(PrintWindow, PrintsEveryPageInOrderAsOneJobWithTheStatusTexts) {
    const QSize sizes[] = {{300, 400}, {310, 420}, {320, 440}};
    for (int n = 1; n <= 3; ++n)
        writePage(n, sizes[n - 1]);
    const QString pdf = home.file("printed.pdf");
    int dpi = 0;
    printer->setUp = [&](QPrinter& p) {
        toPdf(p, pdf);
        dpi = p.resolution();
        return true;
    };
    TFCorvidane& w = start();
    // The pages are drawn on the page job's worker: the command returns to
    // the event loop at once, and the window answers while page 2 waits to
    // go out, with the hourglass showing and the project held.
    PageJobGate gate(w, 2);
    w.action("Print1")->trigger();
    EXPECT_TRUE(PageJob::of(w).running());
    ASSERT_TRUE(gate.reached());
    bool posted = false;
    QTimer::singleShot(0, [&] { posted = true; });
    QTRY_VERIFY(posted);
    EXPECT_EQ(statusLine(), "Sending Page 2 to the printer.");
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    EXPECT_TRUE(w.isProjectBusy());
    EXPECT_FALSE(QFileInfo::exists(pdf)); // written whole at the end, or not at all
    gate.release();
    ASSERT_TRUE(waitForPageJob(w));
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    EXPECT_EQ(printer->dialogsShown, 1);
    EXPECT_EQ(dpi, 600);
    EXPECT_EQ(status->texts.filter("Sending Page"),
              QStringList({"Sending Page 1 to the printer.", "Sending Page 2 to the printer.",
                           "Sending Page 3 to the printer."}));
    EXPECT_EQ(statusLine(), "All documents have been sent to the printer!");
    EXPECT_TRUE(prompter.boxes.isEmpty());
    EXPECT_EQ(pdfInfo(pdf).value("Pages"), "3");
    EXPECT_TRUE(passesQpdfCheck(pdf));
    const QList<ListedImage> images = listedImages(pdf);
    ASSERT_EQ(images.size(), 3);
    for (int n = 1; n <= 3; ++n) {
        EXPECT_EQ(images[n - 1].page, n);
        EXPECT_EQ(QSize(images[n - 1].width, images[n - 1].height), sizes[n - 1]);
    }
    // 600 dpi against the window's 96: six dots a pixel, so a 300-pixel page
    // is 1800 dots, 3 inches (216 points) wide, at the printable area's corner.
    const QList<QRect> boxes = printedBoxes(pdf, 3, 72);
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        EXPECT_NEAR(boxes[n - 1].width(), (sizes[n - 1].width() - 8) * 0.72, 3);
        EXPECT_NEAR(boxes[n - 1].height(), (sizes[n - 1].height() - 8) * 0.72, 3);
    }
    // The project is free again.
    EXPECT_FALSE(forms->FCorvidane->isProjectBusy());
}

TEST_F(PrintWindow, CancelInThePrintDialogPrintsNothingAndLeavesTheStatus) {
    writePage(1, {100, 100});
    printer->setUp = [](QPrinter&) { return false; };
    start();
    forms->FCorvidane->setStatus("before");
    trigger("Print1");
    EXPECT_EQ(printer->dialogsShown, 1);
    EXPECT_EQ(statusLine(), "before");
    EXPECT_TRUE(QDir(home.path()).entryList({"*.pdf"}).isEmpty());
    EXPECT_FALSE(forms->FCorvidane->isProjectBusy());
}

// An empty project used to begin and end a job, feeding a blank sheet: now
// neither Print nor Print Preview opens a dialog, and the status line says why.
TEST_F(PrintWindow, AnEmptyProjectSendsNoJob) {
    const QString pdf = home.file("empty.pdf");
    printTo(pdf);
    printer->setUpPreview = [&](QPrinter& p) { toPdf(p, pdf); };
    start();
    for (const char* item : {"Print1", "PrintPreview1"}) {
        SCOPED_TRACE(item);
        forms->FCorvidane->setStatus("before");
        forms->FCorvidane->action(item)->setEnabled(true);
        trigger(item);
        EXPECT_EQ(statusLine(), "The project has no pages");
    }
    EXPECT_EQ(printer->dialogsShown, 0);
    EXPECT_EQ(printer->previewsShown, 0);
    EXPECT_TRUE(status->texts.filter("Sending Page").isEmpty());
    EXPECT_FALSE(QFileInfo::exists(pdf));
    EXPECT_TRUE(prompter.boxes.isEmpty());
    EXPECT_FALSE(forms->FCorvidane->isProjectBusy());
}

TEST_F(PrintWindow, APageThatCannotBeReadStopsThePrintBeforeAnythingIsSent) {
    writePage(1, {100, 120});
    writeBytes(pageFile(2), QByteArray("\xFF\xD8\xFF\xE0 cut off", 12));
    writePage(3, {100, 120});
    const QString pdf = home.file("failed.pdf");
    printTo(pdf);
    prompter.answer(Answer::Ok);
    start();
    trigger("Print1");

    ASSERT_EQ(prompter.boxes.size(), 1);
    EXPECT_TRUE(prompter.boxes[0].text.startsWith(
        "Page 2 cannot be printed, so nothing was sent to the printer. "))
        << prompter.boxes[0].text.toStdString();
    EXPECT_TRUE(prompter.boxes[0].text.contains(pageFile(2)));
    EXPECT_EQ(statusLine(), "Printing stopped at page 2: 0 of 3 pages sent to the printer.");
    EXPECT_TRUE(status->texts.filter("Sending Page").isEmpty());
    EXPECT_FALSE(QFileInfo::exists(pdf));
    EXPECT_FALSE(forms->FCorvidane->isProjectBusy());
}

TEST_F(PrintWindow, APageThatFailsHalfWayCancelsTheJobThere) {
    for (int n = 1; n <= 3; ++n)
        writePage(n, {100, 120});
    const QString pdf = home.file("failed.pdf");
    printTo(pdf);
    prompter.answer(Answer::Ok);
    start();
    // Page 2 is damaged while page 1 is on its way (by another program).
    PageJob::of(*forms->FCorvidane).setStepGate([](int page) {
        if (page == 1)
            writeBytes(pageFile(2), "damaged");
    });
    trigger("Print1");
    PageJob::of(*forms->FCorvidane).setStepGate({});

    ASSERT_EQ(prompter.boxes.size(), 1);
    EXPECT_TRUE(prompter.boxes[0].text.startsWith(
        "Page 2 could not be printed, so the print job was cancelled (1 of 3 pages sent to the "
        "printer). "))
        << prompter.boxes[0].text.toStdString();
    EXPECT_EQ(statusLine(), "Printing stopped at page 2: 1 of 3 pages sent to the printer.");
    EXPECT_EQ(status->texts.filter("Sending Page"), QStringList{"Sending Page 1 to the printer."});
    // The cancelled job leaves no file: no later page, and no half job.
    EXPECT_FALSE(QFileInfo::exists(pdf));
    EXPECT_TRUE(QDir(home.path()).entryList({"*.pdf*"}, QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_FALSE(forms->FCorvidane->isProjectBusy());
}

TEST_F(PrintWindow, PrintingToAFileOnAFullDiskKeepsTheFormerFile) {
    writePage(1, {850, 1100});
    const QString pdf = home.file("kept.pdf");
    writeBytes(pdf, "the former file");
    printTo(pdf);
    prompter.answer(Answer::Ok);
    start();
    {
        const FileSizeLimit full(4096);
        trigger("Print1");
    }
    ASSERT_EQ(prompter.boxes.size(), 1);
    EXPECT_TRUE(prompter.boxes[0].text.startsWith("Unable to write to " + pdf))
        << prompter.boxes[0].text.toStdString();
    EXPECT_NE(statusLine(), "All documents have been sent to the printer!");
    EXPECT_EQ(readBytes(pdf), QByteArray("the former file"));
    EXPECT_EQ(QDir(home.path()).entryList({"*.pdf*"}, QDir::Files | QDir::Hidden),
              QStringList{"kept.pdf"});
}

TEST_F(PrintWindow, PrintingToAFileInTheWorkingFolderIsRefusedBeforeAnyPage) {
    writePage(1, {100, 100});
    const QByteArray page = readBytes(pageFile(1));
    printTo(pageFile(1));
    start();
    trigger("Print1");
    ASSERT_EQ(prompter.boxes.size(), 1);
    EXPECT_EQ(prompter.boxes[0].name, "ErrorBox");
    EXPECT_EQ(prompter.boxes[0].text,
              pageFile(1) + " is inside the project's working folder; choose another place");
    EXPECT_TRUE(status->texts.filter("Sending Page").isEmpty());
    EXPECT_EQ(readBytes(pageFile(1)), page);
    EXPECT_EQ(QDir(home.work()).entryList(QDir::Files | QDir::Hidden), QStringList{"Page1.jpg"});
    EXPECT_FALSE(forms->FCorvidane->isProjectBusy());
}

TEST_F(PrintWindow, AScanTooLargeForThePaperIsShrunkToShowItWhole) {
    // A letter page scanned at 300 dpi: six dots a pixel would make it 51
    // inches wide. It prints whole, proportions kept, within the page.
    writePage(1, {2550, 3300});
    const QString pdf = home.file("large.pdf");
    QSize printable;
    printer->setUp = [&](QPrinter& p) {
        toPdf(p, pdf);
        printable = QSize(p.width(), p.height());
        return true;
    };
    start();
    trigger("Print1");
    ASSERT_EQ(pdfInfo(pdf).value("Pages"), "1");
    const QList<ListedImage> images = listedImages(pdf);
    ASSERT_EQ(images.size(), 1);
    EXPECT_EQ(QSize(images[0].width, images[0].height), QSize(2550, 3300));

    const QImage rendered = renderPage(pdf, 1, 50);
    const QRect box = boxOf(rendered, Qt::red);
    ASSERT_FALSE(box.isEmpty());
    // The coloured area ends 4 pixels inside the scan on every side: inside
    // the page, with white paper beyond its right and bottom edges.
    EXPECT_LT(box.right(), rendered.width() - 1);
    EXPECT_LT(box.bottom(), rendered.height() - 1);
    // Shrunk to the printable width (600-dpi dots), in the scan's proportions.
    const double scale = printable.width() / 2550.0;
    EXPECT_NEAR(box.width(), (2550 - 8) * scale * 50 / 600, 2);
    EXPECT_NEAR(double(box.height()) / box.width(), 3292.0 / 2542.0, 0.02);
}

TEST_F(PrintWindow, APageOfOtherProportionsIsCentredWhole) {
    // An A4 page from a 150-dpi feeder, printed on letter paper: shrunk to the
    // printable height in its own proportions, in the middle across.
    writePage(1, {1240, 1754});
    const QString pdf = home.file("a4.pdf");
    QRectF printable; // in points
    printer->setUp = [&](QPrinter& p) {
        toPdf(p, pdf);
        p.setPageSize(QPageSize(QPageSize::Letter));
        printable = p.pageLayout().paintRectPoints();
        return true;
    };
    start();
    trigger("Print1");
    EXPECT_EQ(statusLine(), "All documents have been sent to the printer!");
    const QImage rendered = renderPage(pdf, 1, 72);
    ASSERT_EQ(rendered.size(), QSize(612, 792));
    const QRect box = boxOf(rendered, Qt::red);
    ASSERT_FALSE(box.isEmpty());
    EXPECT_NEAR(QRectF(box).center().x(), printable.center().x(), 1.5);
    EXPECT_NEAR(box.height(), printable.height() * 1746 / 1754, 2);
    EXPECT_NEAR(double(box.height()) / box.width(), 1746.0 / 1232.0, 0.01);
}

TEST_F(PrintWindow, ThePreviewDrawsWhatThePrintJobPrints) {
    const QSize sizes[] = {{300, 400}, {200, 100}};
    for (int n = 1; n <= 2; ++n)
        writePage(n, sizes[n - 1]);
    const QString printed = home.file("printed.pdf");
    const QString previewed = home.file("previewed.pdf");
    printTo(printed);
    printer->setUpPreview = [&](QPrinter& p) { toPdf(p, previewed); };
    start();
    trigger("PrintPreview1");
    trigger("Print1");
    EXPECT_EQ(printer->previewsShown, 1);
    EXPECT_EQ(pdfInfo(previewed).value("Pages"), "2");
    EXPECT_EQ(printedBoxes(previewed, 2, 72), printedBoxes(printed, 2, 72));
    EXPECT_TRUE(prompter.boxes.isEmpty());
}

TEST_F(PrintWindow, RefusedWhileTheProjectIsBusy) {
    writePage(1, {100, 100});
    start();
    const ProjectBusy::Hold hold = forms->FCorvidane->projectBusy().hold(Activity::PageCommand);
    for (const char* item : {"Print1", "PrintPreview1"}) {
        forms->FCorvidane->action(item)->setEnabled(true);
        trigger(item);
    }
    EXPECT_EQ(printer->dialogsShown, 0);
    EXPECT_EQ(printer->previewsShown, 0);
    EXPECT_EQ(statusLine(), kProjectBusyText);
}

// --- corvidane-cli print -----------------------------------------------------

namespace {
int cli(const TestHome& home, const QStringList& args, QString* out = nullptr,
        QString* err = nullptr) {
    return runProgram(CORVIDANE_CLI_PATH, QStringList{"--home", home.path(), "print"} + args, out,
                      err);
}
} // namespace

TEST(PrintCli, PrintsToAPdfFileAt600Dpi) {
    TestHome home;
    const QSize sizes[] = {{300, 400}, {310, 420}, {320, 440}};
    for (int n = 1; n <= 3; ++n)
        writePage(n, sizes[n - 1]);
    const QString pdf = home.file("out.pdf");
    QString out, err;
    ASSERT_EQ(cli(home, {"--output", pdf}, &out, &err), 0) << err.toStdString();
    EXPECT_EQ(out,
              "Sending Page 1 to the printer.\nSending Page 2 to the printer.\n"
              "Sending Page 3 to the printer.\nAll documents have been sent to the printer!\n");
    EXPECT_EQ(pdfInfo(pdf).value("Pages"), "3");
    EXPECT_TRUE(passesQpdfCheck(pdf));
    const QList<QRect> boxes = printedBoxes(pdf, 3, 72);
    for (int n = 1; n <= 3; ++n)
        EXPECT_NEAR(boxes[n - 1].width(), (sizes[n - 1].width() - 8) * 0.72, 3) << n;
    // A new file's permissions are those the umask gives, not the private
    // ones of the temporary file it was written as.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat written {};
    ASSERT_EQ(::stat(QFile::encodeName(pdf).constData(), &written), 0);
    EXPECT_EQ(written.st_mode & 0777, 0666 & ~mask);
    // Only the PDF is left in the folder: no temporary file.
    EXPECT_EQ(QDir(home.path()).entryList({"*.pdf*"}, QDir::Files | QDir::Hidden),
              QStringList{"out.pdf"});
}

TEST(PrintCli, FailuresKeepTheFormerFileAndSayWhy) {
    TestHome home;
    writePage(1, {100, 100});
    writeBytes(pageFile(2), "not a picture");
    const QString pdf = home.file("kept.pdf");
    writeBytes(pdf, "the former file");
    struct Case {
        const char* name;
        QStringList args;
        int status;
        QString inError;
    };
    const Case cases[] = {
        {"an unreadable page", {"--output", pdf}, 1, "Page 2 cannot be printed"},
        {"no such printer", {"--printer", "NoSuchPrinter"}, 1, "no printer named NoSuchPrinter"},
        {"both destinations", {"--printer", "x", "--output", pdf}, 2, "exclude each other"},
        {"a stray argument", {"extra"}, 2, "no file arguments"},
        {"an unknown option", {"--copies", "2"}, 2, "unknown option --copies"},
        {"a folder as output", {"--output", home.path()}, 2, "is a folder"},
        {"a name that is no PDF's", {"--output", home.file("kept.txt")}, 2, "ending in .pdf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString err;
        EXPECT_EQ(cli(home, c.args, nullptr, &err), c.status);
        EXPECT_TRUE(err.contains(c.inError)) << err.toStdString();
        EXPECT_EQ(readBytes(pdf), QByteArray("the former file"));
        EXPECT_EQ(QDir(home.path()).entryList({"*.pdf*"}, QDir::Files | QDir::Hidden),
                  QStringList{"kept.pdf"});
    }
}

TEST(PrintCli, AnEmptyProjectSendsNothing) {
    TestHome home;
    const QString pdf = home.file("empty.pdf");
    for (const QStringList& args :
         {QStringList{"--output", pdf}, QStringList{"--printer", "NoSuchPrinter"}, QStringList{}}) {
        SCOPED_TRACE(args.join(' ').toStdString());
        QString out, err;
        EXPECT_EQ(cli(home, args, &out, &err), 1);
        EXPECT_TRUE(err.contains("The project has no pages")) << err.toStdString();
        EXPECT_FALSE(out.contains("sent to the printer")) << out.toStdString();
        EXPECT_FALSE(QFileInfo::exists(pdf));
    }
}

TEST(PrintCli, AFifoIsRefusedAsOutput) {
    TestHome home;
    writePage(1, {100, 100});
    const QString fifo = home.file("fifo.pdf");
    if (!makeFifo(fifo))
        GTEST_SKIP() << "the file system allows no FIFO";
    QString err;
    EXPECT_EQ(cli(home, {"--output", fifo}, nullptr, &err), 1);
    EXPECT_TRUE(err.contains("FIFO")) << err.toStdString();
}

// A killed print leaves its temporary file; the next print to that folder
// removes such leftovers, but never one a running print holds locked, nor a
// file of that name pattern that is no PDF.
TEST(PrintCli, LeftoversOfKilledPrintsGoButARunningPrintsFileStays) {
    TestHome home;
    writePage(1, {100, 100});
    const QString folder = home.file("out");
    QDir().mkpath(folder);
    const auto at = [&](const char* name) { return QDir(folder).filePath(name); };
    writeBytes(at(".old.pdf.Ab12Cd.part"), "%PDF-1.4\n% cut off here");
    writeBytes(at(".old.pdf.000000.part"), "");
    writeBytes(at(".running.pdf.Zz99yy.part"), "%PDF-1.4\n% still being written");
    writeBytes(at(".notes.txt.abc123.part"), "someone else's notes");
    writeBytes(at(".short.pdf.abc.part"), "%PDF-1.4\n");
    // The running print's lock, as its job holds it.
    QFile running(at(".running.pdf.Zz99yy.part"));
    ASSERT_TRUE(running.open(QIODevice::ReadOnly));
    ASSERT_EQ(::flock(running.handle(), LOCK_EX | LOCK_NB), 0);

    QString err;
    ASSERT_EQ(cli(home, {"--output", at("new.pdf")}, nullptr, &err), 0) << err.toStdString();
    EXPECT_TRUE(passesQpdfCheck(at("new.pdf")));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              (QStringList{".notes.txt.abc123.part", ".running.pdf.Zz99yy.part",
                           ".short.pdf.abc.part", "new.pdf"}));
    EXPECT_EQ(readBytes(at(".running.pdf.Zz99yy.part")), "%PDF-1.4\n% still being written");

    // Once its job has ended without it, the next print takes it away.
    running.close();
    ASSERT_EQ(cli(home, {"--output", at("new.pdf")}, nullptr, &err), 0) << err.toStdString();
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              (QStringList{".notes.txt.abc123.part", ".short.pdf.abc.part", "new.pdf"}));
}

// --- a real CUPS queue ------------------------------------------------------

namespace {

// A private CUPS server with a cups-pdf queue (scripts/cups-test-queue), for
// the tests of this suite; stopped when the suite ends. When it cannot start,
// `why` says so.
class CupsQueue {
public:
    static constexpr const char* kQueue = "CorvidaneTestPDF";

    CupsQueue() {
        if (!dir_.isValid()) {
            why_ = "no temporary folder for the CUPS server";
            return;
        }
        const QString script =
            QFileInfo(QStringLiteral(CORVIDANE_TEST_DATA "/../../scripts/cups-test-queue"))
                .absoluteFilePath();
        server_.setProcessChannelMode(QProcess::MergedChannels);
        // The server ends with the test program, however that ends.
        server_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        server_.start(script, {dir_.path()});
        const QString socket = dir_.filePath("cups.sock");
        const bool up = QTest::qWaitFor(
            [&] {
                if (server_.state() == QProcess::NotRunning)
                    return true;
                if (!QFileInfo::exists(socket))
                    return false;
                QProcess lpstat;
                QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
                env.insert("CUPS_SERVER", socket);
                lpstat.setProcessEnvironment(env);
                lpstat.start("lpstat", {"-p", kQueue});
                return lpstat.waitForFinished(5000) && lpstat.exitCode() == 0;
            },
            20000);
        if (server_.state() == QProcess::NotRunning || !up) {
            why_ = "the private CUPS server did not start: " +
                   QString::fromUtf8(server_.readAll()).trimmed();
            stop();
            return;
        }
        qputenv("CUPS_SERVER", QFile::encodeName(socket));
        setClientServer(QFile::encodeName(socket).constData());
    }
    ~CupsQueue() { stop(); }

    QString why() const { return why_; }
    // Every job the queue was given, done or not.
    int jobsGiven() const {
        QProcess lpstat;
        lpstat.start("lpstat", {"-W", "all", "-o", kQueue});
        if (!lpstat.waitForFinished(5000) || lpstat.exitCode() != 0)
            return -1;
        return int(QString::fromUtf8(lpstat.readAllStandardOutput())
                       .split('\n', Qt::SkipEmptyParts)
                       .size());
    }
    // No job is waiting or printing.
    bool idle() const {
        QProcess lpstat;
        lpstat.start("lpstat", {"-o", kQueue});
        return lpstat.waitForFinished(5000) && lpstat.exitCode() == 0 &&
               lpstat.readAllStandardOutput().trimmed().isEmpty();
    }
    QString outputFolder() const { return dir_.filePath("out"); }
    QString log() const {
        return QString::fromUtf8(readBytes(dir_.filePath("log/error_log")).right(4000));
    }

private:
    void stop() {
        if (server_.state() != QProcess::NotRunning) {
            server_.terminate();
            if (!server_.waitForFinished(10000)) {
                server_.kill();
                server_.waitForFinished(5000);
            }
        }
        qunsetenv("CUPS_SERVER");
        setClientServer(nullptr);
    }

    // CUPS_SERVER is read once per thread: when the printer support has asked
    // CUPS already in this process (an earlier test), it is told here too.
    static void setClientServer(const char* server) {
        void* cups = ::dlopen("libcups.so.2", RTLD_NOW | RTLD_NOLOAD);
        if (!cups)
            return; // not loaded yet: it reads CUPS_SERVER when it is
        using SetServer = void (*)(const char*);
        if (auto set = reinterpret_cast<SetServer>(::dlsym(cups, "cupsSetServer")))
            set(server);
        ::dlclose(cups);
    }

    QTemporaryDir dir_;
    QProcess server_;
    QString why_;
};

class PrintCups : public PrintWindow {
protected:
    static inline std::unique_ptr<CupsQueue> queue;
    static void SetUpTestSuite() { queue = std::make_unique<CupsQueue>(); }
    static void TearDownTestSuite() { queue.reset(); }

    void SetUp() override {
        if (!queue->why().isEmpty())
            GTEST_SKIP() << "CUPS cannot start here, so the real printer path is not tested: "
                         << queue->why().toStdString();
        PrintWindow::SetUp();
    }

    // The PDF file the queue made of the job, once the job is done: cups-pdf
    // writes its file as the job goes, so it is read only when no job is left.
    QString waitForJob() {
        const QDir out(queue->outputFolder());
        QString found;
        (void)QTest::qWaitFor(
            [&] {
                const QStringList pdfs = out.entryList({"*.pdf"}, QDir::Files);
                if (pdfs.isEmpty() || !queue->idle())
                    return false;
                found = out.filePath(pdfs.first());
                return true;
            },
            90000);
        return found;
    }
};

} // namespace

TEST_F(PrintCups, ThreePagesThroughTheQueueComeOutAsOneJobInOrder) {
    const QPrinterInfo info = QPrinterInfo::printerInfo(CupsQueue::kQueue);
    ASSERT_FALSE(info.isNull()) << "the private queue is not seen through CUPS_SERVER";
    const QSize sizes[] = {{300, 400}, {310, 420}, {320, 440}};
    for (int n = 1; n <= 3; ++n)
        writePage(n, sizes[n - 1]);
    int dpi = 0;
    printer->setUp = [&](QPrinter& p) {
        p.setPrinterName(CupsQueue::kQueue);
        p.setPageSize(QPageSize(QPageSize::Letter));
        dpi = p.resolution();
        return p.outputFormat() == QPrinter::NativeFormat;
    };
    start();
    trigger("Print1");
    EXPECT_EQ(statusLine(), "All documents have been sent to the printer!");
    EXPECT_TRUE(prompter.boxes.isEmpty());

    const QString pdf = waitForJob();
    ASSERT_FALSE(pdf.isEmpty()) << "the queue wrote no PDF file; its log:\n"
                                << queue->log().toStdString();
    EXPECT_EQ(pdfInfo(pdf).value("Pages"), "3");
    for (const QSize& page : pageSizes(pdf))
        EXPECT_EQ(page, QSize(612, 792)); // US Letter, in points
    const QList<ListedImage> images = listedImages(pdf);
    ASSERT_EQ(images.size(), 3);
    for (int n = 1; n <= 3; ++n)
        EXPECT_EQ(QSize(images[n - 1].width, images[n - 1].height), sizes[n - 1]) << n;
    // Each page shows its own colour, in page order, at the printed size:
    // `dpi` / 96 dots (whole) per pixel.
    const int scale = printScale(dpi, 96);
    const QList<QRect> boxes = printedBoxes(pdf, 3, 72);
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        EXPECT_NEAR(boxes[n - 1].width(), (sizes[n - 1].width() - 8) * scale * 72.0 / dpi, 3);
        EXPECT_NEAR(boxes[n - 1].height(), (sizes[n - 1].height() - 8) * scale * 72.0 / dpi, 3);
    }
}

TEST_F(PrintCups, APageThatCannotBeReadSendsNoJobToTheQueue) {
    writePage(1, {100, 120});
    writeBytes(pageFile(2), "not a picture");
    writePage(3, {100, 120});
    printer->setUp = [&](QPrinter& p) {
        p.setPrinterName(CupsQueue::kQueue);
        return p.outputFormat() == QPrinter::NativeFormat;
    };
    prompter.answer(Answer::Ok);
    const int before = queue->jobsGiven();
    ASSERT_GE(before, 0);
    start();
    trigger("Print1");
    ASSERT_EQ(prompter.boxes.size(), 1);
    EXPECT_EQ(statusLine(), "Printing stopped at page 2: 0 of 3 pages sent to the printer.");
    // The queue was given no job, not even the first page.
    EXPECT_EQ(queue->jobsGiven(), before);
}

// corvidane-cli print --printer takes the queue's own default paper, not the
// locale's: the queue is set to the paper the locale would not choose.
TEST_F(PrintCups, TheCommandLineTakesThePrintersDefaultPaper) {
    const bool metric = QLocale::system().measurementSystem() == QLocale::MetricSystem;
    const QString wanted = metric ? "Letter" : "A4";
    const QSize points = metric ? QSize(612, 792) : QSize(595, 842);
    const auto setDefault = [](const QString& paper) {
        return runProgram("lpadmin", {"-p", CupsQueue::kQueue, "-o", "PageSize=" + paper});
    };
    ASSERT_EQ(setDefault(wanted), 0);
    const std::shared_ptr<void> restore(nullptr, [&](void*) { setDefault("A4"); });
    EXPECT_EQ(QPrinterInfo::printerInfo(CupsQueue::kQueue).defaultPageSize().id(),
              metric ? QPageSize::Letter : QPageSize::A4);
    writePage(1, {300, 400});
    // The queue's folder holds the files of earlier jobs: only this job's is read.
    QDir outFolder(queue->outputFolder());
    for (const QString& earlier : outFolder.entryList({"*.pdf"}, QDir::Files))
        ASSERT_TRUE(outFolder.remove(earlier));
    QString out, err;
    ASSERT_EQ(cli(home, {"--printer", CupsQueue::kQueue}, &out, &err), 0) << err.toStdString();
    const QString pdf = waitForJob();
    ASSERT_FALSE(pdf.isEmpty()) << "the queue wrote no PDF file; its log:\n"
                                << queue->log().toStdString();
    EXPECT_EQ(pageSizes(pdf), QList<QSize>{points});
}
