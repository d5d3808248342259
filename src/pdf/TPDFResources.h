#pragma once

#include <QByteArray>

#include <vector>

class QImage;

namespace corvidane {

class JpegImage;
class TPDF;

// The images of a TPDF document: adds each drawn picture as an image object,
// names it Im1, Im2, ... in drawing order across the whole document, and
// writes each page's resource dictionary listing the images drawn on it.
class TPDFResources {
public:
    explicit TPDFResources(TPDF& owner) : owner_(owner) {}
    TPDFResources(const TPDFResources&) = delete;
    TPDFResources& operator=(const TPDFResources&) = delete;

    // Adds the picture as a new image object and returns its resource name.
    // JPEG data is embedded unchanged (DCTDecode) with the colour space of its
    // component count; a bitmap becomes 8-bit RGB rows.
    QByteArray AddImage(const JpegImage& Graphic);
    QByteArray AddImage(const QImage& Graphic);

    // Appends the open page's resource dictionary as a plain object.
    void WriteResources();
    // Forgets every image of the document.
    void ClearResources() { entries_.clear(); }

    int ImageCount() const { return static_cast<int>(entries_.size()); }

private:
    struct ImageEntry {
        bool used;
        int objectNumber;
    };

    QByteArray add(const QByteArray& dictionary, const QByteArray& data);

    TPDF& owner_;
    std::vector<ImageEntry> entries_;
};

} // namespace corvidane
