#include "pdf/TPDFCanvas.h"

#include "pdf/GlyphlessFont.h"
#include "pdf/PdfStrings.h"
#include "pdf/TPDF.h"
#include "pdf/TPDFResources.h"
#include "pdf/VisualOrder.h"

#include <cmath>

namespace corvidane {

void TPDFCanvas::DrawGraphic(double X, double Y, const JpegImage& Graphic, double Width,
                             double Height) {
    place(owner_.Resources().AddImage(Graphic), X, Y, Width, Height);
}

void TPDFCanvas::DrawGraphic(double X, double Y, const QImage& Graphic, double Width,
                             double Height) {
    place(owner_.Resources().AddImage(Graphic), X, Y, Width, Height);
}

void TPDFCanvas::DrawGraphic(double X, double Y, const JpegFileImage& Graphic, double Width,
                             double Height) {
    place(owner_.Resources().AddImage(Graphic), X, Y, Width, Height);
}

void TPDFCanvas::DrawGraphic(double X, double Y, const LatePageImage& Graphic, double Width,
                             double Height) {
    place(owner_.Resources().AddImage(Graphic), X, Y, Width, Height);
}

// Maps the image's unit square onto the rectangle; PDF counts Y upwards from
// the bottom edge of the page.
void TPDFCanvas::place(const QByteArray& name, double X, double Y, double Width, double Height) {
    endText();
    std::string line = "q\r\n";
    for (const double number : {Width, 0.0, 0.0, Height, X, owner_.PageHeight - Y - Height}) {
        appendPdfNumber(line, number, 2);
        line += ' ';
    }
    line += "cm\r\n/" + name.toStdString() + " Do\r\nQ\r\n";
    contentText_.append(line.data(), qsizetype(line.size()));
}

void TPDFCanvas::DrawInvisibleText(double X, double Baseline, double Width, double Size,
                                   const QString& word, bool spaceAfter) {
    const bool finite =
        std::isfinite(X) && std::isfinite(Baseline) && std::isfinite(Width) && std::isfinite(Size);
    if (!finite || Width <= 0 || Size <= 0)
        return;
    TPDFResources& resources = owner_.Resources();
    // Thousands of words a page: the word's line is built in a buffer kept
    // from word to word and appended whole.
    std::string& line = line_;
    line.clear();
    const int advancing = resources.TextFont().AppendCodes(line, visualOrder(word));
    if (advancing == 0)
        return;
    const size_t codes = line.size();
    // Font size 1 and the text matrix carry the size: its height Size, its
    // width stretched so that the advances add up to Width. A matrix that
    // rounds to nothing would be singular: such a word cannot be selected.
    const double advance = kGlyphlessAdvance / 1000.0;
    appendPdfNumber(line, Width / (advance * advancing), 4);
    const size_t stretchEnd = line.size();
    line += " 0 0 ";
    const size_t sizeStart = line.size();
    appendPdfNumber(line, Size, 4);
    const auto isZero = [&](size_t from, size_t to) { return to - from == 1 && line[from] == '0'; };
    if (isZero(codes, stretchEnd) || isZero(sizeStart, line.size()))
        return;
    line += ' ';
    appendPdfNumber(line, X, 2);
    line += ' ';
    appendPdfNumber(line, owner_.PageHeight - Baseline, 2);
    line += " Tm\r\n<";
    line.append(line, 0, codes);
    if (spaceAfter)
        resources.TextFont().AppendCodes(line, QStringLiteral(" "));
    line += ">Tj\r\n";
    if (!inText_) {
        contentText_ += "BT\r\n3 Tr\r\n/" + resources.AddTextFont() + " 1 Tf\r\n";
        inText_ = true;
        hasText_ = true;
    }
    contentText_.append(line.data() + codes, qsizetype(line.size() - codes));
}

void TPDFCanvas::endText() {
    if (inText_)
        contentText_ += "ET\r\n";
    inText_ = false;
}

void TPDFCanvas::FinishPage() {
    endText();
    // A page of recognised text has a large content stream, packed quickly;
    // a page of pictures alone keeps the smallest packing.
    owner_.AddStream({}, contentText_, hasText_ ? Packing::Quick : Packing::Smallest);
    contentText_.clear();
    hasText_ = false;
}

} // namespace corvidane
