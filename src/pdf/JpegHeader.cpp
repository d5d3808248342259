/*
 * Reads a JPEG's width, height, component count and whether it has an Adobe APP14 marker, from the
 * marker segments alone, without decoding the picture. A Reader walks the markers from
 * start-of-image, steps over standalone markers and over each segment by its length field, reads
 * the first frame header it meets and stops at the first scan or end-of-image. Any cut-short
 * segment or unsupported frame throws Error naming the source. JpegPicture keeps the data
 * unchanged with the header read from it.
 */
#include "pdf/JpegHeader.h"

#include "platform/Error.h"
#include "platform/SafeFile.h"


namespace corvidane {
namespace {

QString describe(const QString& source) {
    // With no source given, messages say "JPEG data".
    return source.isEmpty() ? QString("JPEG data") : source;
}

[[noreturn]] void unreadable(const QString& source, const QString& reason) {
    throw Error(describe(source) + " is not a readable JPEG picture: " + reason);
}

bool isFrameHeader(quint8 marker) {
    // SOF0..SOF15, less DHT (C4), JPG (C8) and DAC (CC), which share the range.
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

bool isStandalone(quint8 marker) {
    // TEM and RST0..RST7 carry no length field.
    return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7);
}

class Reader {
public:
    Reader(const QByteArray& data, const QString& source) : data_(data), source_(source) {}

    JpegHeader read() {
        if (data_.size() < 2 || byte(0) != 0xFF || byte(1) != 0xD8)
            unreadable(source_, "it does not start with a JPEG start-of-image marker");
        qsizetype pos = 2;
        bool haveFrame = false;
        for (;;) {
            // nextMarker leaves `pos` on the segment's length field, which segmentLength reads.
            const quint8 marker = nextMarker(pos);
            // Markers after the first scan are never read, so a frame header placed only there
            // counts as missing.
            if (marker == 0xDA || marker == 0xD9) // start of scan, end of image
                break;
            if (isStandalone(marker))
                continue;
            const qsizetype length = segmentLength(pos);
            // Only the first frame header is read; later ones are skipped like any other segment.
            if (isFrameHeader(marker) && !haveFrame) {
                readFrame(pos + 2, length - 2);
                haveFrame = true;
            } else if (marker == 0xEE && length - 2 >= 5 && data_.mid(pos + 2, 5) == "Adobe") {
                header_.adobe = true;
            }
            // The length counts its own two bytes, so this lands on the next marker: FF E0 00 10
            // moves 16 bytes on from the length field.
            pos += length;
        }
        if (!haveFrame)
            unreadable(source_, "it has no frame header");
        return header_;
    }

private:
    quint8 byte(qsizetype i) const { return static_cast<quint8>(data_[i]); }
    int word(qsizetype i) const { return (byte(i) << 8) | byte(i + 1); }

    // Steps over fill bytes to the next marker; `pos` ends behind it.
    quint8 nextMarker(qsizetype& pos) const {
        if (pos >= data_.size() || byte(pos) != 0xFF)
            unreadable(source_, "its markers end before the picture data");
        // Fill bytes of 0xFF before a marker are skipped; 0x00 after 0xFF is stuffed data, not a
        // marker, and fails.
        while (pos < data_.size() && byte(pos) == 0xFF)
            ++pos;
        if (pos >= data_.size() || byte(pos) == 0x00)
            unreadable(source_, "its markers end before the picture data");
        return byte(pos++);
    }

    // The length of the segment at `pos`, checked against the data.
    qsizetype segmentLength(qsizetype pos) const {
        if (pos + 2 > data_.size())
            unreadable(source_, "a marker segment is cut short");
        const qsizetype length = word(pos);
        // Lengths below 2 are refused, which also keeps `pos` moving forward in the loop.
        if (length < 2 || pos + length > data_.size())
            unreadable(source_, "a marker segment is cut short");
        return length;
    }

    void readFrame(qsizetype at, qsizetype size) {
        if (size < 6)
            unreadable(source_, "its frame header is cut short");
        // Frame header layout: precision, height, width, component count, then three bytes for
        // each component.
        const int precision = byte(at);
        header_.height = word(at + 1);
        header_.width = word(at + 3);
        header_.components = byte(at + 5);
        // Three components, for example, need 6 + 9 = 15 bytes.
        if (size < 6 + 3 * qsizetype(header_.components))
            unreadable(source_, "its frame header is cut short");
        if (header_.width == 0 || header_.height == 0)
            throw Error(describe(source_) + " does not give its size in its frame header");
        if (precision != 8)
            throw Error(describe(source_) + " has " + QString::number(precision) +
                        "-bit samples; a PDF page takes 8-bit JPEG pictures");
        if (header_.components != 1 && header_.components != 3 && header_.components != 4)
            throw Error(describe(source_) + " has " + QString::number(header_.components) +
                        " colour components; a PDF page takes JPEG pictures with 1, 3 or 4");
    }

    // References only: a Reader must not outlive the data and source it was made with, as
    // readJpegHeader's temporary does not.
    const QByteArray& data_;
    const QString& source_;
    JpegHeader header_;
};

} // namespace

JpegHeader readJpegHeader(const QByteArray& data, const QString& source) {
    return Reader(data, source).read();
}

JpegPicture JpegPicture::fromData(QByteArray data, const QString& source) {
    const JpegHeader header = readJpegHeader(data, source);
    // The data is moved in only after its header has been read and checked.
    return JpegPicture(std::move(data), header);
}

JpegPicture JpegPicture::load(const QString& path) {
    return fromData(readWholeFile(path), path);
}

} // namespace corvidane
