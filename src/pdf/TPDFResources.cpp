/*
 * Turns pictures into image objects of the owning TPDF and writes each page's resource dictionary.
 * Each AddImage overload builds an image dictionary and hands it to the owner in one of three
 * ways: as a stream right away, as a deferred stream whose bytes are read at write time, or as a
 * late stream made at write time. `named` then records the object number and returns the next Im
 * name. WriteResources lists the entries still marked used, and F1 if text was set, then clears
 * those marks, so it belongs after a page's drawing and before the next page's.
 */
#include "pdf/TPDFResources.h"

#include "pdf/PdfStrings.h"
#include "pdf/TPDF.h"
#include "platform/Error.h"
#include "platform/JpegImage.h"
#include "platform/SafeFile.h"

#include <QImage>

#include <cstring>

namespace corvidane {
namespace {

// `bits` stays 8 for JPEG and RGB data; only the CCITT page image passes 1.
QByteArray imageDictionary(int width, int height, const char* colorSpace, int bits = 8) {
    return formatBytes("/Type /XObject\r\n/Subtype /Image\r\n/Width %d\r\n/Height %d\r\n"
                       "/ColorSpace /%s\r\n/BitsPerComponent %d\r\n",
                       width, height, colorSpace, bits);
}

// Any component count other than 1 or 4, such as 3, is taken as RGB.
const char* colorSpaceOf(const JpegHeader& header) {
    switch (header.components) {
    case 1:
        return "DeviceGray";
    case 4:
        return "DeviceCMYK";
    default:
        return "DeviceRGB";
    }
}

// The pixels as rows from top to bottom, each pixel red, green, blue, with no
// fill bytes between rows.
QByteArray rgbRows(const QImage& picture) {
    // Qt pads each scan line to a 4-byte boundary, so rows are copied one by one into a packed
    // buffer: a 5-pixel row copies 15 of its 16 bytes.
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    if (rgb.isNull())
        throw Error("The picture cannot be converted to RGB pixels");
    // The converted image exists, so its rows fit in memory and the product
    // below cannot overflow.
    const qsizetype rowBytes = qsizetype(rgb.width()) * 3;
    QByteArray data(rowBytes * rgb.height(), Qt::Uninitialized);
    for (int y = 0; y < rgb.height(); ++y)
        std::memcpy(data.data() + rowBytes * y, rgb.constScanLine(y),
                    static_cast<size_t>(rowBytes));
    return data;
}

// The JPEG bytes go in undecoded; DCTDecode lets the reader decode them itself.
QByteArray jpegDictionary(const JpegHeader& header) {
    QByteArray dictionary = imageDictionary(header.width, header.height, colorSpaceOf(header));
    // Adobe's programs store CMYK JPEG samples inverted and mark the file so;
    // the Decode array turns them back.
    if (header.components == 4 && header.adobe)
        dictionary += "/Decode [1 0 1 0 1 0 1 0]\r\n";
    return dictionary + "/Filter /DCTDecode\r\n";
}

// Everything the image dictionary and the page box are made of, so a file
// whose picture is the same in these is embedded as laid out.
bool sameLayout(const JpegHeader& a, const JpegHeader& b) {
    return a.width == b.width && a.height == b.height && a.components == b.components &&
           a.adobe == b.adobe && a.density == b.density;
}

} // namespace

// K -1 selects pure Group 4 coding, and BlackIs1 false makes 0 bits black.
TPDFLateStream pageImageStream(const PdfPageImage& image) {
    if (image.encoding == PdfPageImage::Encoding::CcittG4) {
        const QByteArray dictionary =
            imageDictionary(image.width, image.height, "DeviceGray", 1) +
            formatBytes("/Filter /CCITTFaxDecode\r\n/DecodeParms << /K -1 /Columns %d /Rows %d "
                        "/BlackIs1 false >>\r\n",
                        image.width, image.height);
        return {dictionary, image.data};
    }
    // The JPEG's own header says what it holds, also for a page kept as it was.
    return {jpegDictionary(readJpegHeader(image.data)), image.data};
}

// The size is taken before the header is read; `load` later compares the file against both.
JpegFileImage JpegFileImage::inspect(const QString& path) {
    InputFile file(path);
    JpegFileImage image{path, {}, file.size(), {}};
    image.header = readJpegFileHeader(file);
    return image;
}

QByteArray JpegFileImage::load() const {
    if (beforeWrite)
        beforeWrite();
    // Each check below throws the same error, whichever way the file differs.
    const auto changed = [&] {
        return Error(path + " changed while the PDF was written: the page is not put into it.");
    };
    InputFile file(path);
    if (file.size() != size)
        throw changed();
    // The size is checked before and after reading, so a file that grows or shrinks between the
    // two is caught too.
    const QByteArray data = file.readRest();
    if (data.size() != size)
        throw changed();
    if (!sameLayout(readJpegHeader(data, path, JpegCheck::Whole), header))
        throw changed();
    return data;
}

QByteArray TPDFResources::AddImage(const JpegImage& Graphic) {
    return add(jpegDictionary(Graphic.header()), Graphic.data());
}

QByteArray TPDFResources::AddImage(const JpegFileImage& Graphic) {
    // Passing the size ahead lets the stream's length be known before its bytes are read. The
    // lambda holds a copy of Graphic, so the path, header and callback outlive the caller's
    // object.
    return named(owner_.AddDeferredStream(jpegDictionary(Graphic.header),
                                          {Graphic.size, [Graphic] { return Graphic.load(); }}));
}

QByteArray TPDFResources::AddImage(const LatePageImage& Graphic) {
    return named(owner_.AddLateStream([Graphic] { return pageImageStream(Graphic.make()); }));
}

QByteArray TPDFResources::AddImage(const QImage& Graphic) {
    // A null picture is refused before any conversion is attempted.
    if (Graphic.isNull())
        throw Error("The picture has no pixels to put into the PDF");
    return add(imageDictionary(Graphic.width(), Graphic.height(), "DeviceRGB"), rgbRows(Graphic));
}

QByteArray TPDFResources::add(const QByteArray& dictionary, const QByteArray& data) {
    return named(owner_.AddStream(dictionary, data));
}

// `position` is 0-based, and object numbers are 1 higher. The name's index is the entry count
// after the push, so entries_[i] is Im(i+1): the first image becomes Im1.
QByteArray TPDFResources::named(int position) {
    entries_.push_back({true, position + 1});
    return "Im" + QByteArray::number(entries_.size());
}

QByteArray TPDFResources::AddTextFont() {
    // This reserves the font object on first use, so the resource dictionary can refer to its
    // number before the font is written at the end.
    font_.ObjectNumber();
    fontUsed_ = true;
    return "F1";
}

void TPDFResources::WriteResources() {
    QByteArray lines;
    for (size_t i = 0; i < entries_.size(); ++i) {
        ImageEntry& entry = entries_[i];
        if (!entry.used)
            continue;
        lines += formatBytes("/Im%d %d 0 R\r\n", static_cast<int>(i + 1), entry.objectNumber);
        // Clearing the mark keeps this image off the dictionaries of later pages.
        entry.used = false;
    }
    // /PDF is always listed; /Text and /ImageC are added only when the page has text or images.
    QByteArray procSet = "/PDF";
    QByteArray fonts;
    if (fontUsed_) {
        procSet += " /Text";
        fonts = formatBytes("/Font <<\r\n/F1 %d 0 R\r\n>>\r\n", font_.ObjectNumber());
        fontUsed_ = false;
    }
    if (!lines.isEmpty())
        procSet += " /ImageC";
    const QByteArray images =
        lines.isEmpty() ? QByteArray() : "/XObject <<\r\n" + lines + ">>" + "\r\n";
    owner_.AddObject("<</ProcSet [" + procSet + "]\r\n" + fonts + images + ">>\r\n");
}

} // namespace corvidane
