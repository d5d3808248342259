#include "pdf/TPDFCanvas.h"

#include "pdf/GlyphlessFont.h"
#include "pdf/PdfStrings.h"
#include "pdf/TPDF.h"
#include "pdf/TPDFResources.h"
#include "pdf/VisualOrder.h"

#include <cmath>

namespace corvidane {

void TPDFCanvas::DrawGraphic(int X, int Y, const JpegImage& Graphic, int Width, int Height) {
    place(owner_.Resources().AddImage(Graphic), X, Y, Width, Height);
}

void TPDFCanvas::DrawGraphic(int X, int Y, const QImage& Graphic, int Width, int Height) {
    place(owner_.Resources().AddImage(Graphic), X, Y, Width, Height);
}

void TPDFCanvas::DrawGraphic(int X, int Y, const JpegFileImage& Graphic, int Width, int Height) {
    place(owner_.Resources().AddImage(Graphic), X, Y, Width, Height);
}

// Maps the image's unit square onto the rectangle; PDF counts Y upwards from
// the bottom edge of the page.
void TPDFCanvas::place(const QByteArray& name, int X, int Y, int Width, int Height) {
    endText();
    contentText_ += formatBytes("q\r\n%d 0 0 %d %d %d cm\r\n/%s Do\r\nQ\r\n", Width, Height, X,
                                owner_.PageHeight - Y - Height, name.constData());
}

void TPDFCanvas::DrawInvisibleText(double X, double Baseline, double Width, double Size,
                                   const QString& word, bool spaceAfter) {
    const bool finite =
        std::isfinite(X) && std::isfinite(Baseline) && std::isfinite(Width) && std::isfinite(Size);
    if (!finite || Width <= 0 || Size <= 0)
        return;
    TPDFResources& resources = owner_.Resources();
    TPDFTextFont::Codes codes = resources.TextFont().CodesOf(visualOrder(word));
    if (codes.advancing == 0)
        return;
    // Font size 1 and the text matrix carry the size: its height Size, its
    // width stretched so that the advances add up to Width. A matrix that
    // rounds to nothing would be singular: such a word cannot be selected.
    const double advance = kGlyphlessAdvance / 1000.0;
    const QByteArray stretch = pdfNumber(Width / (advance * codes.advancing), 4);
    const QByteArray size = pdfNumber(Size, 4);
    if (stretch == "0" || size == "0")
        return;
    if (spaceAfter)
        codes.hex += resources.TextFont().CodesOf(" ").hex;
    if (!inText_) {
        contentText_ += "BT\r\n3 Tr\r\n/" + resources.AddTextFont() + " 1 Tf\r\n";
        inText_ = true;
        hasText_ = true;
    }
    contentText_.append(stretch).append(" 0 0 ").append(size).append(' ');
    contentText_.append(pdfNumber(X, 2)).append(' ');
    contentText_.append(pdfNumber(owner_.PageHeight - Baseline, 2)).append(" Tm\r\n<");
    contentText_.append(codes.hex).append(">Tj\r\n");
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
