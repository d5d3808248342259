#pragma once

#include <QByteArray>
#include <QString>

#include <string>

class QImage;

namespace corvidane {

class JpegImage;
class TPDF;
struct JpegFileImage;
struct LatePageImage;

// The drawing surface of the page open in a TPDF: collects the page's content
// stream. Its one operation places a picture stretched over a rectangle.
class TPDFCanvas {
public:
    explicit TPDFCanvas(TPDF& owner) : owner_(owner) {}
    TPDFCanvas(const TPDFCanvas&) = delete;
    TPDFCanvas& operator=(const TPDFCanvas&) = delete;

    // Places the picture over the rectangle whose top-left corner is X points
    // right of and Y points below the page's top-left corner, Width × Height
    // points, whatever the picture's own proportions. JPEG data goes into the
    // document unchanged; a bitmap goes in as RGB rows. Whole points are
    // written as whole numbers, others to two decimals.
    void DrawGraphic(double X, double Y, const JpegImage& Graphic, double Width, double Height);
    void DrawGraphic(double X, double Y, const QImage& Graphic, double Width, double Height);
    // A JPEG file read when the document is written.
    void DrawGraphic(double X, double Y, const JpegFileImage& Graphic, double Width, double Height);
    // A picture made when the document is written.
    void DrawGraphic(double X, double Y, const LatePageImage& Graphic, double Width, double Height);

    // Sets a word in invisible text (rendering mode 3), for search and
    // selection over a page picture: its baseline starts X points right of
    // and Baseline points below the page's top-left corner, its characters
    // are Size points high (the font's ascent and descent span Size) and are
    // stretched together to span Width points. A word written right to left
    // is set in the order its characters stand on the page, which readers
    // turn back into reading order. With `spaceAfter` a space without width
    // follows it, so that text extraction separates it from the next word.
    // A word with nothing to show, or no finite place and size, is left out.
    void DrawInvisibleText(double X, double Baseline, double Width, double Size,
                           const QString& word, bool spaceAfter);

    // Appends the page's content as a stream object and starts an empty one.
    void FinishPage();
    // Forgets the content of the open page.
    void Reset() {
        contentText_.clear();
        inText_ = false;
        hasText_ = false;
    }

    const QByteArray& ContentText() const { return contentText_; }

private:
    void place(const QByteArray& name, double X, double Y, double Width, double Height);
    void endText();

    TPDF& owner_;
    QByteArray contentText_;
    bool inText_ = false;  // a text object (BT) is open
    bool hasText_ = false; // the page carries invisible text
    // DrawInvisibleText's scratch buffer, kept for its capacity.
    std::string line_;
};

} // namespace corvidane
