#pragma once

#include <QByteArray>
#include <QString>

class QImage;

namespace corvidane {

// How small Create makes a PDF. Original keeps every page's own JPEG bytes
// (the PDF is byte for byte what it always was); Compact makes text pages
// black and white (CCITT Group 4) at their own resolution, grey pages grey
// JPEGs and colour pages JPEGs of quality 75 when that is smaller; Smallest
// is Compact with grey and colour pages at no more than 150 dpi, quality 60.
enum class PdfSize { Original, Compact, Smallest };

// The settings' and command line's names: "Original", "Compact", "Smallest".
QString pdfSizeName(PdfSize size);
// Any other text reads as Original.
PdfSize pdfSizeFromName(const QString& name);

// What a page holds, as far as its image in a PDF is concerned: ink on paper
// (two tones once the paper's tint is taken away), grey without colour, or
// colour (photos, logos, stamps, highlighter). Conservative: a page with any
// colour area of note is Colour, a page with grey areas (a photo) is Grey.
enum class PageKind { Text, Grey, Colour };

// The kind of a page from its picture at a reduced scale (the long side a
// few hundred pixels; any QImage format).
PageKind classifyPage(const QImage& reduced);

// A page's picture as it goes into the PDF.
struct PdfPageImage {
    enum class Encoding {
        Jpeg,    // DCTDecode; `components` 1 (DeviceGray) or 3 (DeviceRGB)
        CcittG4, // CCITTFaxDecode, K -1, 1 bit; a 0 bit is black (BlackIs1 false)
    };
    Encoding encoding = Encoding::Jpeg;
    QByteArray data;
    int width = 0; // pixels of `data`, which may be fewer than the page file's
    int height = 0;
    int components = 3;
    PageKind kind = PageKind::Colour;
    bool passthrough = false; // `data` is the page file's own bytes
};

// The PDF image of a page file's bytes (a whole JPEG) for `size`. Original
// gives the bytes unchanged without decoding them. A page that is a
// one-component JPEG is Grey at most, never made colour. Throws
// corvidane::Error naming `source` for bytes that cannot be decoded.
// Thread-safe: pages are made on a pool, one page per worker.
PdfPageImage compressPage(const QByteArray& jpeg, PdfSize size, const QString& source);

} // namespace corvidane
