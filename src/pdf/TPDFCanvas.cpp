#include "pdf/TPDFCanvas.h"

#include "pdf/PdfStrings.h"
#include "pdf/TPDF.h"
#include "pdf/TPDFResources.h"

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
    contentText_ += formatBytes("q\r\n%d 0 0 %d %d %d cm\r\n/%s Do\r\nQ\r\n", Width, Height, X,
                                owner_.PageHeight - Y - Height, name.constData());
}

void TPDFCanvas::FinishPage() {
    owner_.AddStream({}, contentText_);
    contentText_.clear();
}

} // namespace corvidane
