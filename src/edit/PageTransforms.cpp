#include "edit/PageTransforms.h"

#include "edit/RotImg.h"
#include "platform/Error.h"
#include "platform/JpegCodec.h"
#include "platform/JpegImage.h"
#include "platform/SafeFile.h"
#include "project/Workspace.h"

#include <QFileInfo>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <memory>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

namespace corvidane {
namespace {

// The page's picture and the density its file records. A page name that is
// not a plain file (a folder, a pipe that would block the read) is refused
// before it is opened.
struct PageOnDisk {
    QImage picture;
    JpegDensity density;
    FileVersion read; // the file as it was read
};
PageOnDisk loadPage(const QString& path) {
    const QFileInfo info(path);
    if (info.exists() && !info.isFile())
        throw Error("Cannot open file " + path + ". It is not a picture file.");
    const FileVersion read = FileVersion::of(path);
    const QByteArray bytes = readJpegFile(path);
    QImage picture = decodeJpeg(bytes, path);
    JpegDensity density;
    try {
        density = readJpegHeader(bytes, path).density;
    } catch (const Error&) {
        // Decoded, but no header a page is sized by: it records no density.
    }
    return {std::move(picture), density, read};
}

// Rows handed to the encoder at a time; a multiple of the 16-row MCU.
constexpr int kBandRows = 64;

struct EncoderError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void onEncoderError(j_common_ptr cinfo) {
    auto* error = reinterpret_cast<EncoderError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, error->message);
    std::longjmp(error->jump, 1);
}

// The one place that holds libjpeg's jump: sets up the encoder exactly as the
// program's JPEG encoder does (baseline, 4:2:0 YCbCr, accurate DCT, no
// optimised tables), feeds it the turned rows band by band and destroys it on
// every path. Nothing with a destructor lives in here. Returns false with
// `error.message` set on failure.
bool compressRows(const Rotation& rotation, int quality, uchar* band, qsizetype bandStride,
                  unsigned char** out, unsigned long* outSize, EncoderError& error) {
    jpeg_compress_struct cinfo;
    cinfo.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = onEncoderError;
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, out, outSize);
    cinfo.image_width = static_cast<JDIMENSION>(rotation.size().width());
    cinfo.image_height = static_cast<JDIMENSION>(rotation.size().height());
    cinfo.in_color_space = JCS_EXT_BGRX;
    cinfo.input_components = 4;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    cinfo.dct_method = JDCT_ISLOW;
    jpeg_set_colorspace(&cinfo, JCS_YCbCr);
    cinfo.comp_info[0].h_samp_factor = 2;
    cinfo.comp_info[0].v_samp_factor = 2;
    for (int c = 1; c < 3; ++c)
        cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
    jpeg_start_compress(&cinfo, TRUE);
    JSAMPROW rows[kBandRows];
    const int height = rotation.size().height();
    for (int top = 0; top < height; top += kBandRows) {
        const int count = std::min(kBandRows, height - top);
        rotation.render(top, count, band, bandStride);
        for (int i = 0; i < count; ++i)
            rows[i] = band + i * bandStride;
        for (int done = 0; done < count;)
            done += static_cast<int>(
                jpeg_write_scanlines(&cinfo, rows + done, static_cast<JDIMENSION>(count - done)));
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

// The turned page as JPEG data, without ever holding the whole turned
// picture: on a large page that saves the memory (and the time of touching
// it) of a second full-size bitmap.
QByteArray encodeTurned(const Rotation& rotation, int quality) {
    if (rotation.size().isEmpty())
        throw Error("There is no picture to encode");
    QImage band(rotation.size().width(), kBandRows, QImage::Format_RGB32);
    if (band.isNull())
        throw Error("Not enough memory to turn the page");
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    EncoderError error{};
    const bool ok =
        compressRows(rotation, quality, band.bits(), band.bytesPerLine(), &out, &outSize, error);
    const std::unique_ptr<unsigned char, decltype(&std::free)> owned(out, &std::free);
    if (!ok)
        throw Error(QString("Unable to encode the picture as JPEG: ") + error.message);
    return QByteArray(reinterpret_cast<const char*>(out), static_cast<qsizetype>(outSize));
}

// The page written back over the file it was read from, unless another
// program changed that file meanwhile.
void writeBack(const QString& path, const PageOnDisk& page, const QByteArray& jpeg) {
    replaceFileIfUnchanged(path, jpeg, page.read, shownPageName(path));
}

} // namespace

void rotatePageFile(const QString& path, int angle) {
    const PageOnDisk page = loadPage(path);
    // A quarter turn swaps what the page's width and height are per inch.
    JpegDensity density = page.density;
    if (const int turn = ((angle % 360) + 360) % 360; turn == 90 || turn == 270)
        std::swap(density.x, density.y);
    writeBack(path, page,
              withJpegDensity(encodeTurned(Rotation(page.picture, qRgb(255, 255, 255), angle),
                                           kTransformQuality),
                              density));
}

void mirrorPageFile(const QString& path) {
    PageOnDisk page = loadPage(path);
    QImage& picture = page.picture;
    // Rows reversed in place: no second full-size bitmap.
    for (int y = 0; y < picture.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
        std::reverse(row, row + picture.width());
    }
    writeBack(path, page, withJpegDensity(encodeJpeg(picture, kTransformQuality), page.density));
}

} // namespace corvidane
