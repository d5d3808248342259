#pragma once

#include "pdf/PageCompression.h"
#include "pdf/TPDFTextFont.h"
#include "platform/JpegImage.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <vector>

class QImage;

namespace corvidane {

class TPDF;
struct TPDFLateStream;

// A JPEG page file that goes into a document by name: the facts of its header
// and its size as they were when the page was laid out. Its bytes are read
// when its image object is written, one page at a time.
struct JpegFileImage {
    QString path;
    JpegHeader header;
    qint64 size = 0;
    // Told just before the bytes are read for writing (progress).
    std::function<void()> beforeWrite;

    // Reads the header facts of the file from its first bytes (the whole file
    // only when its header segments are longer than that). Throws
    // corvidane::Error naming the file as JpegImage::load does.
    static JpegFileImage inspect(const QString& path);
    // The file's bytes, walked whole (JpegCheck::Whole). Throws
    // corvidane::Error when the file is gone, cannot be read, is no longer a
    // whole JPEG picture, or is no longer the picture it was laid out as (its
    // size or header facts changed).
    QByteArray load() const;
};

// A page's picture that is made only when its image object is written (a
// page compressed then): `make` is called then, once, one page at a time.
struct LatePageImage {
    std::function<PdfPageImage()> make;
};

// The image dictionary and data of a page's PDF image: a JPEG with the
// colour space its own header gives, or a 1-bit CCITT Group 4 image whose 0
// bits are black.
TPDFLateStream pageImageStream(const PdfPageImage& image);

// The images and the text font of a TPDF document: adds each drawn picture
// as an image object, names it Im1, Im2, ... in drawing order across the
// whole document, and writes each page's resource dictionary listing the
// images drawn on it and, on a page with text, the font F1.
class TPDFResources {
public:
    explicit TPDFResources(TPDF& owner) : owner_(owner), font_(owner) {}
    TPDFResources(const TPDFResources&) = delete;
    TPDFResources& operator=(const TPDFResources&) = delete;

    // Adds the picture as a new image object and returns its resource name.
    // JPEG data is embedded unchanged (DCTDecode) with the colour space of its
    // component count; a bitmap becomes 8-bit RGB rows.
    QByteArray AddImage(const JpegImage& Graphic);
    QByteArray AddImage(const QImage& Graphic);
    // The same for a JPEG file whose bytes are read when the document is
    // written.
    QByteArray AddImage(const JpegFileImage& Graphic);
    // The same for a picture made when the document is written.
    QByteArray AddImage(const LatePageImage& Graphic);

    // The document's one font for invisible text, marked as used on the
    // open page; returns its resource name.
    QByteArray AddTextFont();
    TPDFTextFont& TextFont() { return font_; }

    // Appends the open page's resource dictionary as a plain object.
    void WriteResources();
    // Appends the text font's objects when any page has text (EndDoc).
    void WriteFonts() { font_.WriteFont(); }
    // Forgets every image and the text font of the document.
    void ClearResources() {
        entries_.clear();
        font_.Clear();
        fontUsed_ = false;
    }

    int ImageCount() const { return static_cast<int>(entries_.size()); }

private:
    struct ImageEntry {
        bool used;
        int objectNumber;
    };

    QByteArray add(const QByteArray& dictionary, const QByteArray& data);
    QByteArray named(int position);

    TPDF& owner_;
    std::vector<ImageEntry> entries_;
    TPDFTextFont font_;
    bool fontUsed_ = false; // on the open page
};

} // namespace corvidane
