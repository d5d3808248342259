#pragma once

#include <QString>

namespace corvidane {

// The user's options and remembered values, as the settings file holds them.
// The main window owns one value of it (ProjectWindow::settings()): its
// option items show and change the booleans, the dialogs the other values.
struct Settings {
    QString pdfDir;                          // PDFDir
    QString pdfAutoDir;                      // PDFAutoDir
    QString saveScheme = "Date + Time";      // SaveScheme
    bool adf = true;                         // ADF
    bool singleSheet = false;                // SglSheet
    bool userSelectsName = true;             // UserSel
    bool autoName = false;                   // AutoFN
    bool viewPdf = false;                    // ViewPDF
    bool showTwain = true;                   // ShowTWAIN
    bool showSelectSource = true;            // ShowSelSrc
    bool editPdf = false;                    // EditPDF
    QString pdfAuthor;                       // PDFAuthor
    bool letter = true;                      // Letter
    bool legal = false;                      // Legal
    int stickyColor = 65535;                 // StickyColor, 0x00BBGGRR
    bool forceGray = false;                  // ForceGS
    QString projectDir;                      // ProjectDir
    int wmColor = 255;                       // WMColor, 0x00BBGGRR
    QString wmFont = "Microsoft Sans Serif"; // WMFont
    QString wmAngle = "Horizontal";          // WMAngle
    QString wmLastUsed;                      // WMLastUsed
    int wmSize = 56;                         // WMSize
    int wmDegrees = 35;                      // WMDegrees
    int pdfQuality = 86;                     // PDFQuality
    // The page size beyond the Letter/Legal pair, in the key PaperSize:
    // "A4 210 X 297 mm" and "Actual Size (from scan resolution)". While one
    // of them is checked the file says Letter=1 and Legal=0, which is what a
    // program that knows only the pair then uses.
    bool a4 = false;         // PaperSize=A4
    bool actualSize = false; // PaperSize=Actual
    bool skipBlank = false;  // SkipBlank: scans drop blank pages
    bool ocr = false;        // OCR: "Make PDFs Searchable (OCR)"
    QString ocrLang = "eng"; // OCRLang: languages joined by "+"
    // The main window's place and size when it last closed (its normal
    // place while maximised); a width or height of 0: none remembered.
    int windowLeft = 0;           // WinLeft
    int windowTop = 0;            // WinTop
    int windowWidth = 0;          // WinWidth
    int windowHeight = 0;         // WinHeight
    bool windowMaximized = false; // WinMaximized
    // How small Create makes a PDF: "Original" (the pages' own JPEG bytes),
    // "Compact" or "Smallest"; any other value reads as Original.
    QString pdfSize = "Original"; // PDFSize

    // Defaults of a first start: the folders are ProgramFolder.
    static Settings defaults();
    // Reads the file key by key in the file's order; a missing file, a
    // missing key or a value that is not a number gives the default.
    static Settings read(const QString& path);
    // Writes all 34 keys in their order, whole or not at all.
    void write(const QString& path) const;
};

// ProgramFolder/Corvidane.dat
QString settingsFile();

inline constexpr const char* kSettingsSection = "Corvidane";

} // namespace corvidane
