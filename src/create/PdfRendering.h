#pragma once

#include "ocr/RecognizedText.h"
#include "pdf/PageCompression.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace corvidane {

class StopFlag;
class TPDF;
struct JpegHeader;
struct JpegDensity;
struct Settings;

// The page size option: "US Letter 8.5 X 11", "US Legal 8.5 X 14", "A4 210 X
// 297 mm", or "Actual Size (from scan resolution)", which makes each page the
// size of its picture at the resolution the picture's file records.
enum class PaperSize { Letter, Legal, A4, Actual };

// The option the settings hold: A4 or Actual when checked, else Letter when
// checked, else Legal (as before: a file with neither of the pair made legal
// pages).
PaperSize paperSizeOf(const Settings& settings);

// A page's size in points (1/72 inch).
struct PageSize {
    int width;
    int height;
    bool operator==(const PageSize&) const = default;
};

// The page for a picture of the given pixels: portrait when the picture is
// taller than wide, landscape when it is square or wider. Actual takes no
// resolution from here and gives the Letter page.
PageSize pageSizeFor(int pictureWidth, int pictureHeight, PaperSize paper);

// The page for a picture whose header is given: with Actual, the picture's
// size at the resolution its JFIF segment records (actualPageSize), or the
// Letter page when it records none; the other sizes as above.
PageSize pageSizeFor(const JpegHeader& picture, PaperSize paper);

// The picture's size at `density`: each side pixels x 72 / (dots per inch),
// with dots per centimetre taken as 2.54 times as many per inch, rounded to
// the nearest whole point with halves up. A page no PDF reader takes is
// avoided: a side above 14400 points shrinks both sides by the same factor,
// and no side is below 3 points. Nothing for a density that is not known().
std::optional<PageSize> actualPageSize(int pictureWidth, int pictureHeight,
                                       const JpegDensity& density);

// Texts every PDF of the program carries.
inline constexpr const char* kPdfProducer = "Orbek PDF Engine";
inline constexpr const char* kPdfCreator = "Corvidane - scanned pages to PDF";

// The document texts the user may edit (DocTitle, DocAuthor, DocSubject,
// DocKeywords).
struct DocumentTexts {
    QString title;
    QString author;
    QString subject;
    QString keywords;
};

// Told before page `page` (from 1) of `pageCount` is rendered. The window's
// Create shows its progress line here and lets pending events run.
using PageProgress = std::function<void(int page, int pageCount)>;

// `text` with every line end (LF, CR or CR LF) as CR LF, the line end of
// every text the program writes into a PDF.
QString withCrLfLineEnds(const QString& text);

// The page files of a project of `count` pages: PageFile 1 to PageFile count.
QStringList projectPageFiles(int count);

// BeginDoc, then one page per file in list order: the page sized from its
// picture, which fills it when their proportions agree (within 1 %) or the
// page was made from the picture's own size, and is otherwise fitted whole,
// keeping its proportions, and centred (PageFit.h); the file's JPEG bytes becoming the page's image
// unchanged; NewPage between pages. The document is left for EndDoc. Only the
// header of each file is read here; its bytes are read, walked whole
// (JpegCheck::Whole) and copied when the document is written, one page at a
// time, and `writing` is told before each (page, pageCount). Throws
// corvidane::Error, naming the file, for a page file that cannot be read or
// whose header is not a JPEG picture's; the document's writing throws for one
// that is not a whole JPEG picture a PDF viewer decodes, or that changed or
// vanished since it was rendered.
// A page whose entry in `pageTexts` has a value gets its words as invisible
// text over the picture, each placed and stretched over its box as the
// picture is placed on the page, so that its text can be searched, selected
// and copied; without texts the document is the same as before, byte for byte.
// A requested `stop` is heeded before each page is laid out and before each
// page's bytes are written: Stopped is thrown there.
// With a `size` other than Original each page's image is made by
// compressPage from the file's bytes (walked whole) when the document is
// written, on a pool a few pages ahead of the writer, and fills the rectangle
// the file's own picture would; `writing` is told before the writer takes
// each page, and a page that cannot be decoded throws naming its file.
void renderPages(TPDF& pdf, const QStringList& pageFiles, PaperSize paper,
                 const PageProgress& progress = {}, const PageProgress& writing = {},
                 const PageTexts& pageTexts = {}, const StopFlag* stop = nullptr,
                 PdfSize size = PdfSize::Original);

// Makes the whole PDF at `path`: a compressed document with the program's
// Creator and Producer and `texts` (their line ends made CR LF), every page
// rendered, EndDoc, SaveToFile. A file of that name is replaced only once the
// new one is complete: a page that fails or changes while it is written
// leaves the earlier file as it was. Memory holds one page's bytes at a time.
// Throws corvidane::Error, also for an empty page list and for a `path` in
// the project's working folder (OutputPlace.h). `pageTexts` and `stop` as
// for renderPages: a stopped PDF leaves no file behind, and an earlier file
// of that name as it was. `size` as for renderPages: besides the page being
// written, memory holds at most one page per worker of the pool.
void writePdf(const QString& path, const QStringList& pageFiles, PaperSize paper,
              const DocumentTexts& texts, const PageProgress& progress = {},
              const PageProgress& writing = {}, const PageTexts& pageTexts = {},
              const StopFlag* stop = nullptr, PdfSize size = PdfSize::Original);

} // namespace corvidane
