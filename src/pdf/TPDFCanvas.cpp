#include "pdf/TPDFCanvas.h"

#include "pdf/GlyphlessFont.h"
#include "pdf/PdfStrings.h"
#include "pdf/TPDF.h"
#include "pdf/TPDFResources.h"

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
    TPDFResources& resources = owner_.Resources();
    TPDFTextFont::Codes codes = resources.TextFont().CodesOf(word);
    const bool finite =
        std::isfinite(X) && std::isfinite(Baseline) && std::isfinite(Width) && std::isfinite(Size);
    if (codes.advancing == 0 || !finite || Width <= 0 || Size <= 0)
        return;
    if (spaceAfter)
        codes.hex += resources.TextFont().CodesOf(" ").hex;
    if (!inText_) {
        contentText_ += "BT\r\n3 Tr\r\n/" + resources.AddTextFont() + " 1 Tf\r\n";
        inText_ = true;
    }
    // Font size 1 and the text matrix carry the size: its height Size, its
    // width stretched so that the advances add up to Width.
    const double advance = kGlyphlessAdvance / 1000.0;
    const double stretch = Width / (advance * codes.advancing);
    contentText_ += pdfNumber(stretch, 4) + " 0 0 " + pdfNumber(Size, 4) + " " + pdfNumber(X, 2) +
                    " " + pdfNumber(owner_.PageHeight - Baseline, 2) + " Tm\r\n<" + codes.hex +
                    ">Tj\r\n";
}

void TPDFCanvas::endText() {
    if (inText_)
        contentText_ += "ET\r\n";
    inText_ = false;
}

void TPDFCanvas::FinishPage() {
    endText();
    owner_.AddStream({}, contentText_);
    contentText_.clear();
}

} // namespace corvidane
