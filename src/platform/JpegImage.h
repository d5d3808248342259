#pragma once

#include <QByteArray>
#include <QString>

#include <utility>

namespace corvidane {

class InputFile;

// The resolution a JFIF segment records. Units 0 give no resolution, only
// the shape of a pixel; such a density, or one with a zero, is not known().
struct JpegDensity {
    int units = 0; // 1: dots per inch, 2: dots per centimetre
    int x = 0;
    int y = 0;
    bool known() const { return (units == 1 || units == 2) && x > 0 && y > 0; }
    bool operator==(const JpegDensity&) const = default;
};

// The density of a picture whose pixels are `pixelsPerInchX` by
// `pixelsPerInchY` per inch, in dots per inch rounded to whole dots, within
// the JFIF field's 1..65535; not known() when either is not above 0.
JpegDensity densityInInches(double pixelsPerInchX, double pixelsPerInchY);

// What a page's JPEG data tells about itself, read from its markers; the
// picture is never decoded.
struct JpegHeader {
    int width = 0;
    int height = 0;
    int components = 0; // 1 grey, 3 colour, 4 CMYK (or YCCK)
    bool adobe = false; // an Adobe APP14 marker stands before the first scan
    bool progressive = false;
    // From the first JFIF (APP0) segment before the first scan; all zero
    // when there is none.
    JpegDensity density;
};

// How much of the data is checked.
enum class JpegCheck {
    // The markers up to the first scan: enough to know the size and the
    // colour components. Used where the bytes are only stored or decoded by
    // our own tolerant decoder (project files, export).
    Header,
    // Every segment to the end-of-image marker, without decoding: complete
    // segments, a frame header before the first scan, every colour component
    // in a scan, picture data after each scan header, no less picture data
    // than the frame's blocks need, and the end marker. What goes into a PDF
    // unchanged must pass this, because PDF viewers get no second chance.
    Whole,
};

// Reads the header facts of JPEG data. Throws corvidane::Error, naming
// `source` (or "JPEG data"), for data that is not a JPEG picture a page can
// be: no start marker, cut or damaged segments, no frame header, no picture
// data, a frame other than baseline, extended or progressive Huffman (lossless,
// hierarchical and arithmetic-coded pictures are refused), a zero size,
// samples other than 8 bits, a component count other than 1, 3 or 4, or
// sampling factors outside 1..4. JpegCheck::Whole adds the checks above.
JpegHeader readJpegHeader(const QByteArray& data, const QString& source = {},
                          JpegCheck check = JpegCheck::Header);

// The header facts of an open JPEG file read from its first bytes (the whole
// file only when its header segments are longer than that). Throws as
// readJpegHeader does, naming the file.
JpegHeader readJpegFileHeader(InputFile& file);

// The density a JPEG file records; not known() when it records none or cannot
// be read as a JPEG picture (a page without one is simply not sized by it).
JpegDensity readJpegFileDensity(const QString& path);

// `jpeg` recording `density`: the values of its JFIF segment, which must be
// the first after the start marker, replaced, or a JFIF segment put there
// when it has none (the picture data stay byte for byte). Data that is no
// JPEG and a density that is not known() leave it unchanged.
QByteArray withJpegDensity(QByteArray jpeg, const JpegDensity& density);

// A JPEG file's bytes, kept byte for byte, with the facts of its header.
class JpegImage {
public:
    JpegImage() = default;
    // Checks `data`; throws corvidane::Error as readJpegHeader does.
    static JpegImage fromData(QByteArray data, const QString& source = {},
                              JpegCheck check = JpegCheck::Header);
    // Reads the file into a buffer of exactly its size (a document holds many
    // of these at once) and checks it; "Cannot open file ..." when it cannot
    // be read.
    static JpegImage load(const QString& path, JpegCheck check = JpegCheck::Header);

    const QByteArray& data() const { return data_; }
    const JpegHeader& header() const { return header_; }
    int width() const { return header_.width; }
    int height() const { return header_.height; }
    int components() const { return header_.components; }
    bool isGrey() const { return header_.components == 1; }

private:
    JpegImage(QByteArray data, JpegHeader header) : data_(std::move(data)), header_(header) {}

    QByteArray data_;
    JpegHeader header_;
};

} // namespace corvidane
