/*
 * Reads a JPEG's marker structure without decoding any pixels. Walker steps from marker to marker,
 * records the frame header, the JFIF density and the presence of an Adobe segment, and refuses
 * pictures a PDF page cannot take. With JpegCheck::Header it stops at the first scan header; with
 * Whole it also steps over each scan's entropy-coded data to the end-of-image marker, then checks
 * that every component was scanned and that the data are long enough for the picture's blocks.
 * readJpegFileHeader parses a file's first 64 KiB and falls back to the whole file when that start
 * fails. withJpegDensity writes a density into the JFIF segment, inserting one when the data lack
 * it.
 */
#include "platform/JpegImage.h"

#include "platform/Error.h"
#include "platform/SafeFile.h"

#include <QStringList>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace corvidane {
namespace {

// Marker codes, each the byte after an 0xFF.
constexpr quint8 kSoi = 0xD8;
constexpr quint8 kEoi = 0xD9;
constexpr quint8 kSos = 0xDA;
constexpr quint8 kDhp = 0xDE; // hierarchical progression
constexpr quint8 kExp = 0xDF; // hierarchical expansion
constexpr quint8 kApp0 = 0xE0;
constexpr quint8 kApp14 = 0xEE;

// A JFIF segment: "JFIF\0", version (2), units, X and Y density (2 each),
// thumbnail width and height; 14 bytes after the length field.
constexpr qsizetype kJfifBody = 14;

// Enough for the header segments of nearly every picture; files with larger
// ones (big colour profiles or previews) are read whole.
constexpr qint64 kHeaderBytes = 64 * 1024;

QString describe(const QString& source) {
    return source.isEmpty() ? QString("JPEG data") : source;
}

// Every structural problem goes through here, so all such messages share one prefix.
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

// Restart markers may appear inside entropy-coded data; skipPictureData steps over them.
bool isRestart(quint8 marker) {
    return marker >= 0xD0 && marker <= 0xD7;
}

// Baseline (SOF0), extended sequential (SOF1) and progressive (SOF2) Huffman
// frames are what PDF viewers decode; the other frame types name their kind.
QString unsupportedFrameKind(quint8 marker) {
    // Frame markers carry their kind in their low bits: 0xC9 gives "arithmetic-coded" and 0xC7
    // "hierarchical lossless".
    QStringList kind;
    if (marker & 0x04)
        kind << "hierarchical";
    if (marker & 0x08)
        kind << "arithmetic-coded";
    if ((marker & 0x03) == 0x03)
        kind << "lossless";
    return kind.join(' ');
}

// scanned is set only by a scan that promises data for this component (sequential or progressive
// DC).
struct Component {
    int id = 0;
    int h = 1, v = 1; // sampling factors
    bool scanned = false;
};

// Single-use parser that borrows the data and the source name, so both must outlive read().
class Walker {
public:
    Walker(const QByteArray& data, const QString& source, JpegCheck check)
        : bytes_(reinterpret_cast<const quint8*>(data.constData())), size_(data.size()),
          source_(source), whole_(check == JpegCheck::Whole) {}

    // With JpegCheck::Header this returns at the first scan header, so only segments before it are
    // examined.
    JpegHeader read() {
        if (size_ < 2 || bytes_[0] != 0xFF || bytes_[1] != kSoi)
            unreadable(source_, "it does not start with a JPEG start-of-image marker");
        qsizetype pos = 2;
        for (;;) {
            const quint8 marker = nextMarker(pos);
            // In Header mode no scan is ever counted, so reaching EOI there always throws.
            if (marker == kEoi) {
                if (!haveFrame_)
                    unreadable(source_, "it has no frame header");
                if (scans_ == 0)
                    unreadable(source_, "it holds no picture data");
                break;
            }
            if (marker == kSoi)
                unreadable(source_, "it holds a second start-of-image marker");
            // TEM and RST have no length, so the next marker is read right after them.
            if (isStandalone(marker))
                continue;
            // The length counts its own two bytes, so the body lies at pos + 2 and is length - 2
            // bytes long.
            const qsizetype length = segmentLength(pos);
            if (isFrameHeader(marker)) {
                readFrame(marker, pos + 2, length - 2);
            } else if (marker == kDhp || marker == kExp) {
                refuseKind("hierarchical");
            } else if (marker == kSos) {
                if (!haveFrame_)
                    unreadable(source_, "it has no frame header");
                if (!whole_)
                    return header_;
                readScan(pos + 2, length - 2);
                // Entropy-coded data carry no length; skipPictureData finds the marker that ends
                // them.
                pos += length;
                skipPictureData(pos);
                continue;
            } else if (marker == kApp0 && scans_ == 0 && !sawJfif_ && length - 2 >= kJfifBody &&
                       std::memcmp(bytes_ + pos + 2, "JFIF\0", 5) == 0) {
                // Only the first JFIF segment before any scan sets the density.
                sawJfif_ = true;
                // Body offsets: 7 units, 8 X density, 10 Y density, each density big-endian.
                header_.density = {bytes_[pos + 2 + 7], word(pos + 2 + 8), word(pos + 2 + 10)};
            } else if (marker == kApp14 && scans_ == 0 && length - 2 >= 5 &&
                       std::memcmp(bytes_ + pos + 2, "Adobe", 5) == 0) {
                // Only the segment's presence is noted; its contents are not parsed.
                header_.adobe = true;
            }
            pos += length;
        }
        checkComponentsAndDataSize();
        return header_;
    }

private:
    // Big-endian 16-bit value; every caller has already checked that i + 1 lies inside the data.
    int word(qsizetype i) const { return (bytes_[i] << 8) | bytes_[i + 1]; }

    [[noreturn]] void refuseKind(const QString& kind) const {
        // "arithmetic-coded" gets "an", the other kinds "a".
        const QString article = kind.startsWith('a') ? "an " : "a ";
        throw Error(describe(source_) + " is " + article + kind +
                    " JPEG picture; a PDF page takes baseline, extended or progressive JPEG "
                    "pictures");
    }

    // Steps over fill bytes to the next marker; `pos` ends behind it.
    quint8 nextMarker(qsizetype& pos) const {
        // Between segments pos must sit on 0xFF; the message depends on whether any scan has been
        // read.
        if (pos >= size_ || bytes_[pos] != 0xFF)
            unreadable(source_, pos >= size_ && scans_ > 0
                                    ? QString("it ends before its end-of-image marker")
                                    : QString("its markers end before the picture data"));
        while (pos < size_ && bytes_[pos] == 0xFF)
            ++pos;
        // 0xFF 0x00 is a stuffed data byte, not a marker, so it cannot stand between segments.
        if (pos >= size_ || bytes_[pos] == 0x00)
            unreadable(source_, scans_ > 0 ? QString("it ends before its end-of-image marker")
                                           : QString("its markers end before the picture data"));
        return bytes_[pos++];
    }

    // The length of the segment at `pos`, checked against the data.
    qsizetype segmentLength(qsizetype pos) const {
        if (size_ - pos < 2)
            unreadable(source_, "a marker segment is cut short");
        // A length below 2 cannot cover its own field; it must also fit in the data left from pos.
        const qsizetype length = word(pos);
        if (length < 2 || length > size_ - pos)
            unreadable(source_, "a marker segment is cut short");
        return length;
    }

    void readFrame(quint8 marker, qsizetype at, qsizetype size) {
        if (haveFrame_)
            unreadable(source_, "it holds more than one frame header");
        // Only SOF0, SOF1 and SOF2 pass; 0xC3, for instance, is refused as lossless.
        if (marker > 0xC2)
            refuseKind(unsupportedFrameKind(marker));
        if (size < 6)
            unreadable(source_, "its frame header is cut short");
        // Frame body: precision (1), height (2), width (2), component count (1), then 3 bytes per
        // component, of which the id and the sampling byte are read.
        const int precision = bytes_[at];
        header_.height = word(at + 1);
        header_.width = word(at + 3);
        header_.components = bytes_[at + 5];
        header_.progressive = marker == 0xC2;
        // Checked once the count is known: 3 components need 6 + 9 = 15 bytes.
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
        for (int i = 0; i < header_.components; ++i) {
            // The count check above allows at most 4 components, the size of components_.
            Component& c = components_[static_cast<size_t>(i)];
            const qsizetype p = at + 6 + 3 * i;
            c.id = bytes_[p];
            // High nibble is the horizontal sampling factor, low nibble the vertical; JPEG allows
            // 1 to 4.
            c.h = bytes_[p + 1] >> 4;
            c.v = bytes_[p + 1] & 0x0F;
            if (c.h < 1 || c.h > 4 || c.v < 1 || c.v > 4)
                unreadable(source_, "its frame header gives impossible sampling factors");
            maxH_ = std::max(maxH_, c.h);
            maxV_ = std::max(maxV_, c.v);
        }
        haveFrame_ = true;
    }

    // The 8 x 8 blocks of one component: the fewest any scan of it codes.
    qint64 blocksOf(const Component& c) const {
        // For a 1000 x 600 picture with luma 2x2 and chroma 1x1: luma spans 1000 x 600 pixels, 125
        // x 75 = 9375 blocks; each chroma spans 500 x 300, 63 x 38 = 2394 blocks.
        const qint64 w = (qint64(header_.width) * c.h + maxH_ - 1) / maxH_;
        const qint64 h = (qint64(header_.height) * c.v + maxV_ - 1) / maxV_;
        return ((w + 7) / 8) * ((h + 7) / 8);
    }

    void readScan(qsizetype at, qsizetype size) {
        // The scan header is a count, a pair of bytes per component, then 3 more bytes starting
        // with spectral start: 4 + 2 * count in all.
        const int count = size >= 1 ? bytes_[at] : 0;
        if (count < 1 || count > 4 || size != 4 + 2 * qsizetype(count))
            unreadable(source_, "a scan header is damaged");
        const int spectralStart = bytes_[at + 1 + 2 * count];
        // A sequential scan codes every block with at least a DC code and an
        // end-of-block (or AC) code of one bit or more each; a progressive DC
        // scan at least one bit per block. Progressive AC scans may code a run
        // of many empty blocks in a few bits, so they promise nothing.
        const int bitsPerBlock = !header_.progressive ? 2 : spectralStart == 0 ? 1 : 0;
        for (int i = 0; i < count; ++i) {
            const int id = bytes_[at + 1 + 2 * i];
            Component* found = nullptr;
            // If two components share an id, the later one is chosen.
            for (int k = 0; k < header_.components; ++k)
                if (components_[static_cast<size_t>(k)].id == id)
                    found = &components_[static_cast<size_t>(k)];
            if (!found)
                unreadable(source_, "a scan names a colour component its frame does not have");
            // A progressive AC-only scan alone leaves a component unscanned.
            if (bitsPerBlock > 0)
                found->scanned = true;
            // One sequential scan of the 1000 x 600 4:2:0 picture adds 2 * (9375 + 2 * 2394) =
            // 28326 bits, so at least 3541 bytes of data.
            leastBits_ += bitsPerBlock * blocksOf(*found);
        }
        ++scans_;
    }

    // Steps over a scan's entropy-coded data to the marker after it: stuffed
    // 0xFF 0x00 pairs and restart markers belong to the data.
    void skipPictureData(qsizetype& pos) {
        // memchr jumps from one 0xFF to the next; after a run of 0xFF, a 0x00 or an RST code
        // continues the data, and any other code ends it with p on that marker's first 0xFF.
        const qsizetype start = pos;
        qsizetype p = pos;
        for (;;) {
            const void* ff = p < size_ ? std::memchr(bytes_ + p, 0xFF, size_t(size_ - p)) : nullptr;
            if (!ff)
                unreadable(source_, "it ends before its end-of-image marker");
            p = static_cast<const quint8*>(ff) - bytes_;
            qsizetype q = p + 1;
            while (q < size_ && bytes_[q] == 0xFF)
                ++q;
            if (q >= size_)
                unreadable(source_, "it ends before its end-of-image marker");
            if (bytes_[q] == 0x00 || isRestart(bytes_[q])) {
                p = q + 1;
                continue;
            }
            break;
        }
        // A marker right after the scan header means the scan is empty.
        if (p == start)
            unreadable(source_, "a scan holds no picture data");
        // Summed over all scans and compared with leastBits_ at the end.
        pictureBytes_ += p - start;
        pos = p;
    }

    // Reached only in Whole mode after EOI; the byte count is compared with leastBits_ rounded up
    // to whole bytes.
    void checkComponentsAndDataSize() const {
        for (int k = 0; k < header_.components; ++k)
            if (!components_[static_cast<size_t>(k)].scanned)
                unreadable(source_, "a colour component has no picture data");
        // Compared in bits; a megapixel page needs tens of kilobytes at least.
        if (pictureBytes_ < (leastBits_ + 7) / 8)
            unreadable(source_, QString("its picture data (%1 bytes) is too short for %2 x %3 "
                                        "pixels")
                                    .arg(pictureBytes_)
                                    .arg(header_.width)
                                    .arg(header_.height));
    }

    const quint8* bytes_;
    qsizetype size_;
    // A reference to the caller's string, not a copy.
    const QString& source_;
    bool whole_;
    JpegHeader header_;
    bool haveFrame_ = false;
    bool sawJfif_ = false;
    // Only the first header_.components entries are filled in.
    std::array<Component, 4> components_{};
    int maxH_ = 1, maxV_ = 1;
    int scans_ = 0;
    // Fewest bits the scans so far must hold; see readScan.
    qint64 leastBits_ = 0;
    qint64 pictureBytes_ = 0;
};

} // namespace

JpegHeader readJpegHeader(const QByteArray& data, const QString& source, JpegCheck check) {
    return Walker(data, source, check).read();
}

// Zero, negative or NaN inputs give the default-constructed density; otherwise units are 1 and
// each value is rounded and kept within 1..65535, so 299.6 gives 300, 0.2 gives 1 and 100000 gives
// 65535.
JpegDensity densityInInches(double pixelsPerInchX, double pixelsPerInchY) {
    if (!(pixelsPerInchX > 0) || !(pixelsPerInchY > 0))
        return {};
    const auto dots = [](double perInch) {
        return static_cast<int>(std::clamp(std::round(perInch), 1.0, 65535.0));
    };
    return {1, dots(pixelsPerInchX), dots(pixelsPerInchY)};
}

JpegHeader readJpegFileHeader(InputFile& file) {
    // One read of kHeaderBytes covers most headers.
    const QByteArray start = file.read(kHeaderBytes);
    try {
        return readJpegHeader(start, file.path(), JpegCheck::Header);
    } catch (const Error&) {
        // If that read already held the whole file, the error stands; otherwise the parse is
        // retried on the whole data, e.g. when a large segment precedes the frame header.
        if (start.size() >= file.size())
            throw;
        return readJpegHeader(start + file.readRest(), file.path(), JpegCheck::Header);
    }
}

// Any Error while opening or parsing gives the default density instead of failing.
JpegDensity readJpegFileDensity(const QString& path) {
    try {
        InputFile file(path);
        return readJpegFileHeader(file).density;
    } catch (const Error&) {
        return {};
    }
}

QByteArray withJpegDensity(QByteArray jpeg, const JpegDensity& density) {
    const auto* b = reinterpret_cast<const quint8*>(jpeg.constData());
    // Data without a leading SOI, or an unknown density, come back unchanged.
    if (!density.known() || jpeg.size() < 4 || b[0] != 0xFF || b[1] != kSoi)
        return jpeg;
    const auto put16 = [](char* at, int value) {
        at[0] = static_cast<char>((value >> 8) & 0xFF);
        at[1] = static_cast<char>(value & 0xFF);
    };
    // Only a JFIF segment directly after SOI, with a body of at least kJfifBody bytes, is reused;
    // otherwise a new one is placed in front.
    const bool hasJfif = jpeg.size() >= 4 + 2 + kJfifBody && b[2] == 0xFF && b[3] == kApp0 &&
                         ((b[4] << 8) | b[5]) >= 2 + kJfifBody &&
                         std::memcmp(b + 6, "JFIF\0", 5) == 0;
    if (!hasJfif) {
        // Inserted right after SOI, so in both cases the JFIF body starts at byte 6.
        QByteArray segment("\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x00\x00\x00\x00\x00", 18);
        jpeg.insert(2, segment);
    }
    // Past SOI (2), the APP0 marker (2) and the length field (2).
    char* body = jpeg.data() + 6;
    body[7] = static_cast<char>(density.units);
    put16(body + 8, density.x);
    put16(body + 10, density.y);
    return jpeg;
}

// Parses before taking the data, so a refused picture throws before any JpegImage is made.
JpegImage JpegImage::fromData(QByteArray data, const QString& source, JpegCheck check) {
    const JpegHeader header = readJpegHeader(data, source, check);
    return JpegImage(std::move(data), header);
}

// Reads the whole file, unlike readJpegFileHeader's 64 KiB first try.
JpegImage JpegImage::load(const QString& path, JpegCheck check) {
    return fromData(readWholeFile(path), path, check);
}

} // namespace corvidane
