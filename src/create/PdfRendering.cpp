#include "create/PdfRendering.h"

#include "pdf/TPDF.h"
#include "pdf/TPDFCanvas.h"
#include "pdf/TPDFResources.h"
#include "platform/Error.h"
#include "project/Workspace.h"

namespace corvidane {
namespace {

constexpr int kShortSide = 612;
constexpr int kLetterLongSide = 792;
constexpr int kLegalLongSide = 1008;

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
                 const PageProgress& progress, const PageProgress& writing, const PageTexts&) {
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
