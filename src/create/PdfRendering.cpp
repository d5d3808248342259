#include "create/PdfRendering.h"

#include "pdf/GlyphlessFont.h"
#include "pdf/TPDF.h"
#include "pdf/TPDFCanvas.h"
#include "pdf/TPDFResources.h"
#include "platform/Error.h"
#include "project/Workspace.h"

#include <algorithm>

namespace corvidane {
namespace {

constexpr int kShortSide = 612;
constexpr int kLetterLongSide = 792;
constexpr int kLegalLongSide = 1008;

// Where a word's ink lies in the picture, y downwards, in pixels.
struct InkLine {
    double above = 0; // most ink above its baseline of any word of the line
    double below = 0; // most ink below it
};

// The word's baseline: the recognised one when it lies within reach of the
// box (not above its top, at most one box height below it), else the box's
// bottom edge.
double baselineOf(const RecognizedWord& word) {
    const QRect& box = word.box;
    if (word.baseline > box.top() && word.baseline <= box.top() + 2 * box.height())
        return word.baseline;
    return box.top() + box.height();
}

bool drawable(const RecognizedWord& word) {
    return !word.text.isEmpty() && word.box.width() > 0 && word.box.height() > 0;
}

// Where the picture was drawn on the page: points from the top-left corner.
struct Placement {
    int x, y, width, height;
};

// Sets the page's words as invisible text over the picture drawn at `placed`.
// Picture pixels map to points as the picture does. The words of
// one line share one text size, so that text extraction sees them as one
// line: high enough for the line's ink above the baseline to fit under the
// font's ascent, and for the whole ink height of the line.
void drawTextLayer(TPDF& pdf, const RecognizedPage& text, const JpegHeader& picture,
                   const Placement& placed) {
    const int width = text.width > 0 ? text.width : picture.width;
    const int height = text.height > 0 ? text.height : picture.height;
    if (width <= 0 || height <= 0)
        return;
    const double sx = double(placed.width) / width;
    const double sy = double(placed.height) / height;
    const double ascent = kGlyphlessAscent / double(kGlyphlessAscent - kGlyphlessDescent);
    const std::vector<RecognizedWord>& words = text.words;
    for (size_t first = 0; first < words.size();) {
        size_t end = first;
        InkLine ink;
        for (; end < words.size() && words[end].line == words[first].line; ++end) {
            if (!drawable(words[end]))
                continue;
            const double baseline = baselineOf(words[end]);
            const QRect& box = words[end].box;
            ink.above = std::max(ink.above, baseline - box.top());
            ink.below = std::max(ink.below, box.top() + box.height() - baseline);
        }
        const double size = std::max(ink.above / ascent, ink.above + ink.below) * sy;
        size_t last = end;
        while (last > first && !drawable(words[last - 1]))
            --last;
        for (size_t i = first; i < last; ++i) {
            const RecognizedWord& word = words[i];
            if (!drawable(word))
                continue;
            pdf.Canvas().DrawInvisibleText(placed.x + word.box.left() * sx,
                                           placed.y + baselineOf(word) * sy, word.box.width() * sx,
                                           size, word.text, i + 1 < last);
        }
        first = end;
    }
}

} // namespace

PageSize pageSizeFor(int pictureWidth, int pictureHeight, PaperSize paper) {
    const int longSide = paper == PaperSize::Letter ? kLetterLongSide : kLegalLongSide;
    if (pictureHeight > pictureWidth)
        return {kShortSide, longSide};
    return {longSide, kShortSide};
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
                 const PageTexts& pageTexts) {
    pdf.BeginDoc();
    const int count = static_cast<int>(pageFiles.size());
    for (int i = 1; i <= count; ++i) {
        if (progress)
            progress(i, count);
        // The bytes are walked to their end marker when they are written: a
        // cut or foreign JPEG stops the PDF there, and the earlier file stays.
        JpegFileImage picture = JpegFileImage::inspect(pageFiles.at(i - 1));
        if (writing)
            picture.beforeWrite = [writing, i, count] { writing(i, count); };
        const PageSize size = pageSizeFor(picture.header.width, picture.header.height, paper);
        pdf.PageWidth = size.width;
        pdf.PageHeight = size.height;
        pdf.Canvas().DrawGraphic(0, 0, picture, pdf.PageWidth, pdf.PageHeight);
        if (static_cast<size_t>(i) <= pageTexts.size() && pageTexts[i - 1])
            drawTextLayer(pdf, *pageTexts[i - 1], picture.header,
                          {0, 0, pdf.PageWidth, pdf.PageHeight});
        if (i < count)
            pdf.NewPage();
    }
}

void writePdf(const QString& path, const QStringList& pageFiles, PaperSize paper,
              const DocumentTexts& texts, const PageProgress& progress, const PageProgress& writing,
              const PageTexts& pageTexts) {
    if (pageFiles.isEmpty())
        throw Error("There are no pages to put into " + path);
    TPDF pdf;
    pdf.Compress = true;
    pdf.Title = withCrLfLineEnds(texts.title);
    pdf.Author = withCrLfLineEnds(texts.author);
    pdf.Subject = withCrLfLineEnds(texts.subject);
    pdf.Keywords = withCrLfLineEnds(texts.keywords);
    pdf.Creator = kPdfCreator;
    pdf.Producer = kPdfProducer;
    renderPages(pdf, pageFiles, paper, progress, writing, pageTexts);
    pdf.EndDoc();
    pdf.SaveToFile(path);
}

} // namespace corvidane
