#pragma once

#include <QByteArray>
#include <QString>

namespace corvidane {

// What a PDF needs to know of JPEG data it embeds unchanged, read from the
// markers in front of the first scan; the picture is never decoded.
struct JpegHeader {
    int width = 0;
    int height = 0;
    int components = 0; // 1 grey, 3 colour, 4 CMYK (or YCCK)
    bool adobe = false; // an Adobe APP14 marker is present
};

// Reads the header of JPEG data. Throws corvidane::Error, naming `source`, for
// data that is not a JPEG picture a PDF can carry: no frame header, a zero
// size, samples other than 8 bits or a component count other than 1, 3 or 4.
JpegHeader readJpegHeader(const QByteArray& data, const QString& source = {});

// JPEG data kept byte for byte, with the facts of its header.
class JpegPicture {
public:
    // Checks the header; throws corvidane::Error as readJpegHeader does.
    static JpegPicture fromData(QByteArray data, const QString& source = {});
    // Reads the file into a buffer of exactly its size (a document holds many
    // of these at once) and checks its header.
    static JpegPicture load(const QString& path);

    const QByteArray& data() const { return data_; }
    const JpegHeader& header() const { return header_; }
    int width() const { return header_.width; }
    int height() const { return header_.height; }

private:
    JpegPicture(QByteArray data, JpegHeader header) : data_(std::move(data)), header_(header) {}

    QByteArray data_;
    JpegHeader header_;
};

} // namespace corvidane
