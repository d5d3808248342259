/*
 * Exercises the settings file. It covers the integer rule IniFile applies to values, a replay of
 * fuzz inputs, and Settings reading defaults, parsing values, and writing its 34 keys in a fixed
 * order and reading them back. Most tests make a TestHome so that settingsFile() points into it,
 * and they check both the raw CRLF bytes on disk and what Settings::read returns. The remaining
 * tests cover the paper-size keys, where the Letter/Legal pair and the PaperSize key must agree,
 * and files that cannot be written or are no regular file.
 */
#include "project/Settings.h"
#include "platform/Error.h"
#include "project/IniFile.h"
#include "project/Workspace.h"
#include "support/FuzzInputs.h"
#include "support/IniFileExercise.h"
#include "support/ScriptedPrompter.h"
#include "support/TestHome.h"

#include <QDir>
#include <QFileInfo>
#include <QRect>
#include <gtest/gtest.h>

#include <functional>
#include <unistd.h>

using namespace corvidane;
using namespace corvidane::test;

namespace {

// The exact key order Settings::write produces in its section: 28 older keys, then five for the
// window, then PDFSize, 34 in all, matching the count in the write test's name.
const QStringList kKeyOrder = {
    "PDFDir", "PDFAutoDir", "SaveScheme", "ADF", "SglSheet", "UserSel", "AutoFN", "ViewPDF",
    "ShowTWAIN", "ShowSelSrc", "EditPDF", "PDFAuthor", "Letter", "Legal", "StickyColor", "ForceGS",
    "ProjectDir", "WMColor", "WMFont", "WMAngle", "WMLastUsed", "WMSize", "WMDegrees", "PDFQuality",
    "PaperSize", "SkipBlank", "OCR", "OCRLang",
    // the main window's place, after every older key
    "WinLeft", "WinTop", "WinWidth", "WinHeight", "WinMaximized",
    // the PDF size choice
    "PDFSize"};

} // namespace

TEST(IniFile, IntegerRule) {
    struct Row {
        const char* text;
        int expected;
    };
    // Any text that is no integer in range yields the fallback 7. Hex takes 0x, 0X or $, and
    // surrounding spaces are ignored. 0xFFFFFFFF reads as -1 because eight hex digits fill 32
    // bits, while 0x1FFFFFFFF and 99999999999 do not fit and fall back.
    const Row rows[] = {
        {"86", 86},         {" 12 ", 12},       {"-5", -5},
        {"0x10", 16},       {"0XfF", 255},      {"$1F", 31},
        {"0xFFFFFFFF", -1}, {"abc", 7},         {"", 7},
        {"12abc", 7},       {"0x", 7},          {"1.5", 7},
        {"99999999999", 7}, {"0x1FFFFFFFF", 7}, {"--3", 7},
    };
    for (const Row& row : rows)
        EXPECT_EQ(IniFile::toInteger(row.text, 7), row.expected) << row.text;
}

// The settings file fuzz target's seeds and the crashes it found, replayed
// without libFuzzer.
TEST(IniFileFuzzReplay, SeedsAndCrashReproducersReadAsExpected) {
    // Each input file must come back from exerciseIniFile as an empty string; the file name is
    // shown when one does not.
    const QStringList inputs = fuzzInputs("project");
    QTemporaryDir scratch;
    for (const QString& file : inputs)
        EXPECT_EQ(exerciseIniFile(readBytes(file), scratch.path()), QString()) << qPrintable(file);
    // Guards against an empty input list, which would let the loop above pass without checking
    // anything.
    EXPECT_GE(inputs.size(), 7); // the seeds are there
}

TEST(Settings, MissingFileGivesEveryDefault) {
    TestHome home;
    const Settings s = Settings::read(settingsFile());
    // The settings file is Corvidane.dat directly in the home, and all three folders default to
    // the home itself.
    EXPECT_EQ(settingsFile(), home.file("Corvidane.dat"));
    EXPECT_EQ(s.pdfDir, home.path());
    EXPECT_EQ(s.pdfAutoDir, home.path());
    EXPECT_EQ(s.projectDir, home.path());
    EXPECT_EQ(s.saveScheme, "Date + Time");
    EXPECT_TRUE(s.adf && s.userSelectsName && s.letter && s.showTwain && s.showSelectSource);
    EXPECT_FALSE(s.singleSheet || s.autoName || s.viewPdf || s.editPdf || s.legal || s.forceGray);
    EXPECT_FALSE(s.a4 || s.actualSize);
    EXPECT_EQ(s.pdfAuthor, "");
    EXPECT_EQ(s.stickyColor, 65535);
    EXPECT_EQ(s.wmColor, 255);
    EXPECT_EQ(s.wmFont, "Microsoft Sans Serif");
    EXPECT_EQ(s.wmAngle, "Horizontal");
    EXPECT_EQ(s.wmSize, 56);
    EXPECT_EQ(s.wmDegrees, 35);
    EXPECT_EQ(s.pdfQuality, 86);
    EXPECT_FALSE(s.skipBlank);
    EXPECT_FALSE(s.ocr);
    EXPECT_EQ(s.ocrLang, "eng");
}

TEST(Settings, ReadsNumbersHexBooleansAndFallsBackOnNonNumbers) {
    TestHome home;
    // Our section is [Corvidane], so the ADF=0 under [Other] is ignored and the lower-case adf=0
    // below turns ADF off. Any nonzero number, whether decimal, hex or negative, reads as true, so
    // SglSheet=2, ViewPDF=0x10 and EditPDF=-1 are all on. The values yes and big are not numbers
    // and keep their defaults, and the spaces around 90 are dropped.
    writeBytes(settingsFile(), "; kept by the user\r\n[Other]\r\nADF=0\r\n"
                               "[Corvidane]\r\nadf=0\r\nSglSheet=2\r\nViewPDF=0x10\r\n"
                               "EditPDF=-1\r\nLetter=yes\r\nStickyColor=0x00FF00\r\n"
                               "WMSize=big\r\nWMDegrees= 90 \r\nPDFAuthor=Jo (Scans)\r\n"
                               "PDFQuality=70\r\n");
    const Settings s = Settings::read(settingsFile());
    EXPECT_FALSE(s.adf); // keys match in any letter case, only in our section
    EXPECT_TRUE(s.singleSheet);
    EXPECT_TRUE(s.viewPdf);
    EXPECT_TRUE(s.editPdf);
    EXPECT_TRUE(s.letter); // not a number: the default
    EXPECT_EQ(s.stickyColor, 0x00FF00);
    EXPECT_EQ(s.wmSize, 56);
    EXPECT_EQ(s.wmDegrees, 90);
    // The value after the equals sign is kept as written, parentheses and inner space included.
    EXPECT_EQ(s.pdfAuthor, "Jo (Scans)");
    EXPECT_EQ(s.pdfQuality, 70);
}

TEST(Settings, WritesAll34KeysInOrderAndReadsThemBack) {
    TestHome home;
    // Starting from the defaults means only the fields set below differ from a default file.
    Settings s = Settings::defaults();
    s.saveScheme = "PC Name + Time";
    s.pdfAuthor = "Ann Example";
    s.legal = true;
    s.letter = false;
    s.stickyColor = 0x123456;
    s.pdfQuality = 47;
    s.skipBlank = true;
    s.ocr = true;
    s.ocrLang = "eng+deu";
    s.windowLeft = -20;
    s.windowTop = 40;
    s.windowWidth = 1200;
    s.windowHeight = 800;
    s.windowMaximized = true;
    s.pdfSize = "Compact";
    s.write(settingsFile());

    const QByteArray bytes = readBytes(settingsFile());
    // The section header comes first with PDFDir right after it, and every line ends in CRLF.
    EXPECT_TRUE(bytes.startsWith("[Corvidane]\r\nPDFDir=")) << bytes.constData();
    EXPECT_EQ(iniKeysOf(bytes), kKeyOrder);
    EXPECT_TRUE(bytes.contains("\r\nLegal=1\r\n"));
    // StickyColor is written in decimal: 0x123456 is 1193046.
    EXPECT_TRUE(bytes.contains("\r\nStickyColor=1193046\r\n"));
    EXPECT_TRUE(bytes.contains("\r\nSkipBlank=1\r\nOCR=1\r\nOCRLang=eng+deu\r\n"))
        << bytes.constData();
    // The window keys and PDFSize close the file after every older key, and booleans are written
    // as 1.
    EXPECT_TRUE(bytes.endsWith("\r\nWinLeft=-20\r\nWinTop=40\r\nWinWidth=1200\r\n"
                               "WinHeight=800\r\nWinMaximized=1\r\nPDFSize=Compact\r\n"))
        << bytes.constData();

    const Settings back = Settings::read(settingsFile());
    EXPECT_EQ(back.saveScheme, "PC Name + Time");
    EXPECT_EQ(back.pdfAuthor, "Ann Example");
    EXPECT_TRUE(back.legal);
    EXPECT_FALSE(back.letter);
    EXPECT_EQ(back.stickyColor, 0x123456);
    EXPECT_EQ(back.pdfQuality, 47);
    EXPECT_TRUE(back.skipBlank);
    EXPECT_TRUE(back.ocr);
    EXPECT_EQ(back.ocrLang, "eng+deu");
    EXPECT_EQ(back.pdfSize, "Compact");
    // Comparing as one QRect checks all four window numbers together, including the negative left
    // edge.
    EXPECT_EQ(QRect(back.windowLeft, back.windowTop, back.windowWidth, back.windowHeight),
              QRect(-20, 40, 1200, 800));
    EXPECT_TRUE(back.windowMaximized);
}

// The page size: the Letter/Legal pair as before, and the PaperSize key for
// A4 and Actual Size, written with Letter=1 and Legal=0 so a program that
// knows only the pair makes letter pages.
struct PaperRow {
    const char* name;
    bool letter, legal, a4, actual;
    // The pieces are split at the bar and checked on their own, because PaperSize sits further
    // down the file than Legal.
    const char* written; // the three keys as the file holds them
};
// A4 and Actual are written with the same pair as Letter, so only the PaperSize value tells them
// apart.
const PaperRow kPaperRows[] = {
    {"Letter", true, false, false, false, "Letter=1\r\nLegal=0\r\n|PaperSize=Letter\r\n"},
    {"Legal", false, true, false, false, "Letter=0\r\nLegal=1\r\n|PaperSize=Legal\r\n"},
    {"A4", false, false, true, false, "Letter=1\r\nLegal=0\r\n|PaperSize=A4\r\n"},
    {"Actual", false, false, false, true, "Letter=1\r\nLegal=0\r\n|PaperSize=Actual\r\n"},
};

TEST(Settings, EachOfTheFourPageSizesIsWrittenAndReadBack) {
    for (const PaperRow& row : kPaperRows) {
        // A TestHome made inside the loop gives each row a fresh home instead of writing over the
        // last row's file.
        TestHome home;
        Settings s = Settings::defaults();
        s.letter = row.letter;
        s.legal = row.legal;
        s.a4 = row.a4;
        s.actualSize = row.actual;
        s.write(settingsFile());
        const QByteArray bytes = readBytes(settingsFile());
        for (const QByteArray& part : QByteArray(row.written).split('|'))
            EXPECT_TRUE(bytes.contains("\r\n" + part)) << row.name << "\n" << bytes.constData();
        const Settings back = Settings::read(settingsFile());
        EXPECT_EQ(back.letter, row.letter) << row.name;
        EXPECT_EQ(back.legal, row.legal) << row.name;
        EXPECT_EQ(back.a4, row.a4) << row.name;
        EXPECT_EQ(back.actualSize, row.actual) << row.name;
    }
}

TEST(Settings, AFileWithoutThePaperSizeKeyReadsThePairAsBefore) {
    TestHome home;
    const struct {
        const char* pair;
        bool letter, legal;
    } rows[] = {{"Letter=1\r\nLegal=0", true, false},
                {"Letter=0\r\nLegal=1", false, true},
                {"Letter=1\r\nLegal=1", true, true},
                {"Letter=0\r\nLegal=0", false, false}};
    // With no PaperSize key the pair is taken as it stands, even when both are on or both off, and
    // a4 and actualSize stay false.
    for (const auto& row : rows) {
        writeBytes(settingsFile(), QByteArray("[Corvidane]\r\n") + row.pair + "\r\n");
        const Settings s = Settings::read(settingsFile());
        EXPECT_EQ(s.letter, row.letter) << row.pair;
        EXPECT_EQ(s.legal, row.legal) << row.pair;
        EXPECT_FALSE(s.a4 || s.actualSize) << row.pair;
    }
}

TEST(Settings, APairChangedByAProgramThatKnowsOnlyThePairWinsOverPaperSize) {
    TestHome home;
    // PaperSize counts only while the pair still reads Letter=1 and Legal=0, the pair it is
    // written with. In that case its value, trimmed and in any case, clears letter and sets a4 or
    // actualSize. Any other pair wins over the key, and with the 1/0 pair an unknown, empty or
    // Legal value leaves plain Letter.
    const struct {
        const char* file;
        bool letter, legal, a4, actual;
    } rows[] = {
        // As written with A4 or Actual: the key counts, in any letter case.
        {"Letter=1\r\nLegal=0\r\nPaperSize=a4", false, false, true, false},
        {"Letter=1\r\nLegal=0\r\nPaperSize= ACTUAL ", false, false, false, true},
        // The pair changed since: it is followed.
        {"Letter=0\r\nLegal=1\r\nPaperSize=A4", false, true, false, false},
        {"Letter=1\r\nLegal=1\r\nPaperSize=Actual", true, true, false, false},
        {"Letter=0\r\nLegal=0\r\nPaperSize=A4", false, false, false, false},
        // A value it does not know, or one naming the pair: the pair decides.
        {"Letter=1\r\nLegal=0\r\nPaperSize=A3", true, false, false, false},
        {"Letter=1\r\nLegal=0\r\nPaperSize=Legal", true, false, false, false},
        {"Letter=1\r\nLegal=0\r\nPaperSize=", true, false, false, false},
    };
    for (const auto& row : rows) {
        writeBytes(settingsFile(), QByteArray("[Corvidane]\r\n") + row.file + "\r\n");
        const Settings s = Settings::read(settingsFile());
        EXPECT_EQ(s.letter, row.letter) << row.file;
        EXPECT_EQ(s.legal, row.legal) << row.file;
        EXPECT_EQ(s.a4, row.a4) << row.file;
        EXPECT_EQ(s.actualSize, row.actual) << row.file;
    }
}

TEST(Settings, RewriteKeepsOtherSectionsAndUpdatesKeysInPlace) {
    TestHome home;
    // A file whose section holds one key, followed by a comment line and another section.
    writeBytes(settingsFile(), "[Corvidane]\r\nPDFQuality=10\r\n; note\r\n[Other]\r\nx=1\r\n");
    Settings s = Settings::defaults();
    s.write(settingsFile());
    const QByteArray bytes = readBytes(settingsFile());
    // The existing PDFQuality line is updated where it stands at the top of the section, not
    // appended.
    EXPECT_TRUE(bytes.startsWith("[Corvidane]\r\nPDFQuality=86\r\n")) << bytes.constData();
    EXPECT_TRUE(bytes.contains("; note\r\n"));
    EXPECT_TRUE(bytes.endsWith("[Other]\r\nx=1\r\n"));
    EXPECT_EQ(iniKeysOf(bytes).count("PDFQuality"), 1);
    // Our 34 keys each once, plus x from [Other].
    EXPECT_EQ(iniKeysOf(bytes).size(), 35); // our 34 and the other section's one
}

TEST(Settings, AFileThatCannotBeWrittenIsReportedAndLeftAlone) {
    TestHome home;
    // A folder where the settings file should be: nothing can replace it.
    QDir(home.path()).mkdir("Corvidane.dat");
    try {
        Settings::defaults().write(settingsFile());
        // Reached only if write returned without throwing.
        FAIL() << "expected an error";
    } catch (const Error& e) {
        EXPECT_EQ(e.text(), "Unable to write to " + settingsFile());
    }
    // The folder is still there, so the failed write left the path as it was.
    EXPECT_TRUE(QFileInfo(settingsFile()).isDir());
}

// A settings file that cannot be settings (a FIFO, a device, more than 1 MiB)
// is not read: the error box says why, every key takes its default, and the
// file stays as it was.
TEST(Settings, AFileThatIsNoSettingsFileIsSaidAndLeftAlone) {
    TestHome home;
    ScriptedPrompter prompter;
    // A megabyte of semicolons after a valid header pushes the file just past the limit, so only
    // its size keeps PDFQuality=10 from being read.
    const QByteArray big = "[Corvidane]\r\nPDFQuality=10\r\n" + QByteArray(1 << 20, ';');
    struct Case {
        const char* name;
        std::function<void()> make;
        QString reason;
    };
    const Case cases[] = {
        {"fifo", [] { ASSERT_TRUE(makeFifo(settingsFile())); }, "it is a FIFO, not a regular file"},
        {"device", [] { ASSERT_TRUE(QFile::link("/dev/zero", settingsFile())); },
         "it is a device, not a regular file"},
        {"over 1 MiB", [&] { writeBytes(settingsFile(), big); },
         QString("it holds %1 bytes, more than the 1048576 bytes it may hold.").arg(big.size())},
    };
    // Each case removes the previous file, makes its own, and queues an Ok answer for the single
    // error box the read should raise.
    for (const Case& c : cases) {
        QFile::remove(settingsFile());
        c.make();
        prompter.boxes.clear();
        prompter.answer(Answer::Ok);
        const Settings s = Settings::read(settingsFile());
        // Every case gives the defaults; for the large file this means its PDFQuality=10 is not
        // taken.
        EXPECT_EQ(s.pdfQuality, 86) << c.name;
        EXPECT_EQ(s.projectDir, home.path()) << c.name;
        ASSERT_EQ(prompter.boxes.size(), 1) << c.name;
        EXPECT_EQ(prompter.boxes[0].name, "ErrorBox");
        EXPECT_TRUE(prompter.boxes[0].text.startsWith("Cannot read file " + settingsFile() + ": " +
                                                      c.reason))
            << qPrintable(prompter.boxes[0].text);
        EXPECT_TRUE(prompter.boxes[0].text.endsWith(" The default settings are used."));
    }
    // The large file, made last, is left unchanged by the read.
    EXPECT_EQ(readBytes(settingsFile()), big);

    // At the confirmed close the settings are written afresh over the large
    // file; a FIFO is never replaced.
    Settings::defaults().write(settingsFile());
    // Writing over the large file succeeds and leaves a normal file with every key in order.
    EXPECT_EQ(iniKeysOf(readBytes(settingsFile())), kKeyOrder);
    QFile::remove(settingsFile());
    ASSERT_TRUE(makeFifo(settingsFile()));
    // Over a FIFO the write throws Error, and afterwards the path is still no regular file.
    EXPECT_THROW(Settings::defaults().write(settingsFile()), Error);
    EXPECT_FALSE(QFileInfo(settingsFile()).isFile());
}

// An unreadable file is read as a missing one, without a message.
TEST(Settings, AnUnreadableFileGivesTheDefaultsSilently) {
    // Root is not stopped by permission bits, so the file would be read and the test would prove
    // nothing.
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    TestHome home;
    ScriptedPrompter prompter;
    writeBytes(settingsFile(), "[Corvidane]\r\nPDFQuality=10\r\n");
    // Clearing every permission bit makes the open fail, so read must fall back to the defaults
    // without raising a box.
    QFile(settingsFile()).setPermissions({});
    EXPECT_EQ(Settings::read(settingsFile()).pdfQuality, 86);
    EXPECT_TRUE(prompter.boxes.isEmpty());
}
