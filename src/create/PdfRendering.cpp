#include "create/PdfRendering.h"

#include "create/PageImageQueue.h"
#include "pdf/GlyphlessFont.h"
#include "pdf/TPDF.h"
#include "pdf/TPDFCanvas.h"
#include "pdf/TPDFResources.h"
#include "platform/Error.h"
#include "platform/JpegImage.h"
#include "platform/StopFlag.h"
#include "project/OutputPlace.h"
#include "project/PageFit.h"
#include "project/Settings.h"
#include "project/Workspace.h"

#include <algorithm>

namespace corvidane {
namespace {

struct Paper {
    int shortSide;
    int longSide;
};
constexpr Paper kLetter{612, 792};
constexpr Paper kLegal{612, 1008};
constexpr Paper kA4{595, 842}; // 210 x 297 mm

// The sides PDF readers take: from 3 to 14400 points.
constexpr qint64 kLeastSide = 3;
constexpr qint64 kMostSide = 14400;

// a / b rounded to the nearest integer, halves up; a >= 0, b > 0.
qint64 roundedQuotient(qint64 a, qint64 b) {
    return (2 * a + b) / (2 * b);
}

// Points of `pixels` at `dots` per inch (units 1) or per centimetre (units 2):
// pixels x 72 / dots, or pixels x 7200 / (254 x dots).
qint64 pointsOf(int pixels, int dots, int units) {
    return units == 1 ? roundedQuotient(qint64(pixels) * 72, dots)
                      : roundedQuotient(qint64(pixels) * 7200, qint64(254) * dots);
}

// A word as it is set: its ink box cut to the picture, its baseline.
struct PlacedWord {
    const QString* text;
    QRect box;
    double baseline;
    int line;
};

// The words that can be set, in their order: with text and a box that lies
// at least partly in the picture (`frame`). The baseline is the recognised
// one when it lies within reach of the box (below its top, at most one box
// height below its bottom), else the box's bottom edge.
std::vector<PlacedWord> placedWords(const std::vector<RecognizedWord>& words, const QRect& frame) {
    std::vector<PlacedWord> placed;
    placed.reserve(words.size());
    for (const RecognizedWord& word : words) {
        const QRect box = word.box & frame;
        if (word.text.isEmpty() || box.isEmpty())
            continue;
        const double top = box.top();
        const double bottom = top + box.height();
        const bool near = word.baseline > top && word.baseline <= bottom + box.height();
        placed.push_back({&word.text, box, near ? word.baseline : bottom, word.line});
    }
    return placed;
}

// Where the picture is drawn on the page: points from the top-left corner.
struct Placement {
    double x, y, width, height;
};

// A page sized from its own picture (actual size, with a resolution) is
// filled by it; on paper, pictureOnPaper's rule: stretched over the sheet as
// before when the proportions agree, else fitted whole and centred.
Placement placementOf(const JpegHeader& picture, PaperSize paper, PageSize page) {
    const bool ownSize = paper == PaperSize::Actual &&
                         actualPageSize(picture.width, picture.height, picture.density);
    const QRectF area = ownSize ? QRectF(0, 0, page.width, page.height)
                                : pictureOnPaper(QSize(picture.width, picture.height),
                                                 QSizeF(page.width, page.height));
    return {area.x(), area.y(), area.width(), area.height()};
}

// Sets the page's words as invisible text over the picture drawn at `placed`,
// in their order; picture pixels map to points as the picture's do. The words
// of one line share one text size, so that text extraction sees them as one
// line: large enough for the line's ink above the baseline to fit under the
// font's ascent, and for the line's whole ink height.
void drawTextLayer(TPDF& pdf, const RecognizedPage& text, const JpegHeader& picture,
                   const Placement& placed) {
    const int width = text.width > 0 ? text.width : picture.width;
    const int height = text.height > 0 ? text.height : picture.height;
    if (width <= 0 || height <= 0)
        return;
    const double sx = double(placed.width) / width;
    const double sy = double(placed.height) / height;
    const double ascent = kGlyphlessAscent / double(kGlyphlessAscent - kGlyphlessDescent);
    const std::vector<PlacedWord> words = placedWords(text.words, QRect(0, 0, width, height));
    for (size_t first = 0; first < words.size();) {
        size_t end = first;
        double above = 0; // the line's most ink above its baseline
        double below = 0; // and below it
        for (; end < words.size() && words[end].line == words[first].line; ++end) {
            const PlacedWord& word = words[end];
            above = std::max(above, word.baseline - word.box.top());
            below = std::max(below, double(word.box.top()) + word.box.height() - word.baseline);
        }
        const double size = std::max(above / ascent, above + below) * sy;
        for (size_t i = first; i < end; ++i) {
            const PlacedWord& word = words[i];
            pdf.Canvas().DrawInvisibleText(placed.x + word.box.left() * sx,
                                           placed.y + word.baseline * sy, word.box.width() * sx,
                                           size, *word.text, i + 1 < end);
        }
        first = end;
    }
}

} // namespace

PaperSize paperSizeOf(const Settings& settings) {
    if (settings.a4)
        return PaperSize::A4;
    if (settings.actualSize)
        return PaperSize::Actual;
    return settings.letter ? PaperSize::Letter : PaperSize::Legal;
}

PageSize pageSizeFor(int pictureWidth, int pictureHeight, PaperSize paper) {
    const Paper sheet = paper == PaperSize::Legal ? kLegal : paper == PaperSize::A4 ? kA4 : kLetter;
    if (pictureHeight > pictureWidth)
        return {sheet.shortSide, sheet.longSide};
    return {sheet.longSide, sheet.shortSide};
}

std::optional<PageSize> actualPageSize(int pictureWidth, int pictureHeight,
                                       const JpegDensity& density) {
    if (!density.known() || pictureWidth < 1 || pictureHeight < 1)
        return std::nullopt;
    qint64 width = pointsOf(pictureWidth, density.x, density.units);
    qint64 height = pointsOf(pictureHeight, density.y, density.units);
    if (const qint64 longer = std::max(width, height); longer > kMostSide) {
        width = roundedQuotient(width * kMostSide, longer);
        height = roundedQuotient(height * kMostSide, longer);
    }
    return PageSize{static_cast<int>(std::max(width, kLeastSide)),
                    static_cast<int>(std::max(height, kLeastSide))};
}

PageSize pageSizeFor(const JpegHeader& picture, PaperSize paper) {
    if (paper == PaperSize::Actual)
        if (const auto size = actualPageSize(picture.width, picture.height, picture.density))
            return *size;
    return pageSizeFor(picture.width, picture.height, paper);
}

QString withCrLfLineEnds(const QString& text) {
    if (!text.contains('\n') && !text.contains('\r'))
        return text;
    QString lines = text;
    lines.replace("\r\n", "\n").replace('\r', '\n');
    return lines.replace("\n", "\r\n");
}

QStringList projectPageFiles(int count) {
    QStringList files;
    files.reserve(count);
    for (int n = 1; n <= count; ++n)
        files << pageFile(n);
    return files;
}

void renderPages(TPDF& pdf, const QStringList& pageFiles, PaperSize paper,
                 const PageProgress& progress, const PageProgress& writing,
                 const PageTexts& pageTexts, const StopFlag* stop, PdfSize size) {
    pdf.BeginDoc();
    const int count = static_cast<int>(pageFiles.size());
    // Made pages are held by the queue, which the document's image objects
    // keep for as long as they live.
    const auto queue =
        size == PdfSize::Original ? nullptr : std::make_shared<PageImageQueue>(size, stop);
    for (int i = 1; i <= count; ++i) {
        if (stop)
            stop->throwIfRequested();
        if (progress)
            progress(i, count);
        // The bytes are walked to their end marker when they are written: a
        // cut or foreign JPEG stops the PDF there, and the earlier file stays.
        JpegFileImage picture = JpegFileImage::inspect(pageFiles.at(i - 1));
        const auto beforeWrite = [writing, stop, i, count] {
            if (stop)
                stop->throwIfRequested();
            if (writing)
                writing(i, count);
        };
        if (writing || stop)
            picture.beforeWrite = beforeWrite;
        const PageSize page = pageSizeFor(picture.header, paper);
        pdf.PageWidth = page.width;
        pdf.PageHeight = page.height;
        const Placement placed = placementOf(picture.header, paper, page);
        if (queue) {
            queue->add(picture);
            const LatePageImage made{[queue, beforeWrite, i] {
                beforeWrite();
                return queue->take(i - 1);
            }};
            pdf.Canvas().DrawGraphic(placed.x, placed.y, made, placed.width, placed.height);
        } else {
            pdf.Canvas().DrawGraphic(placed.x, placed.y, picture, placed.width, placed.height);
        }
        if (static_cast<size_t>(i) <= pageTexts.size() && pageTexts[i - 1])
            drawTextLayer(pdf, *pageTexts[i - 1], picture.header, placed);
        if (i < count)
            pdf.NewPage();
    }
}

void writePdf(const QString& path, const QStringList& pageFiles, PaperSize paper,
              const DocumentTexts& texts, const PageProgress& progress, const PageProgress& writing,
              const PageTexts& pageTexts, const StopFlag* stop, PdfSize size) {
    if (pageFiles.isEmpty())
        throw Error("There are no pages to put into " + path);
    refuseOutputInWorkFolder(path);
    TPDF pdf;
    pdf.Compress = true;
    pdf.Title = withCrLfLineEnds(texts.title);
    pdf.Author = withCrLfLineEnds(texts.author);
    pdf.Subject = withCrLfLineEnds(texts.subject);
    pdf.Keywords = withCrLfLineEnds(texts.keywords);
    pdf.Creator = kPdfCreator;
    pdf.Producer = kPdfProducer;
    renderPages(pdf, pageFiles, paper, progress, writing, pageTexts, stop, size);
    pdf.EndDoc();
    pdf.SaveToFile(path);
}

} // namespace corvidane
