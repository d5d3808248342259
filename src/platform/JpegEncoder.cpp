/*
 * Encodes pixel rows to JPEG through libjpeg directly, with Huffman tables optimised for each
 * picture, pulling the rows from a JpegRowSource one band at a time. encodeJpegOptimized checks
 * the source, calls compressRows, and only afterwards turns the outcome into an exception.
 * compressRows reports failure through its return value, the message buffer and an exception_ptr,
 * because libjpeg's errors arrive by longjmp, which must not cross frames with destructors to run.
 * The output buffer that jpeg_mem_dest allocates is released with std::free on every path. The
 * QImage overload converts to RGB32 and hands out its scan lines in place.
 */
#include "platform/JpegEncoder.h"

#include "platform/Error.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

namespace corvidane {
namespace {

// The manager must stay the first member: onEncoderError casts libjpeg's err pointer back to the
// whole struct.
struct EncoderError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// Replaces libjpeg's default error_exit, which would end the process; it formats the message into
// the struct and jumps back to the setjmp in compressRows.
[[noreturn]] void onEncoderError(j_common_ptr cinfo) {
    auto* error = reinterpret_cast<EncoderError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, error->message);
    std::longjmp(error->jump, 1);
}

// The extended BGRX and BGR spaces let libjpeg read those rows as they lie; any other layout value
// is taken as grey.
J_COLOR_SPACE inputSpace(PixelRows layout) {
    switch (layout) {
    case PixelRows::Bgrx:
        return JCS_EXT_BGRX;
    case PixelRows::Bgr:
        return JCS_EXT_BGR;
    case PixelRows::Rgb:
        return JCS_EXT_RGB;
    case PixelRows::Grey:
        break;
    }
    return JCS_GRAYSCALE;
}

int bytesPerPixel(PixelRows layout) {
    return layout == PixelRows::Bgrx ? 4 : layout == PixelRows::Grey ? 1 : 3;
}

// The one place that holds libjpeg's jump: sets the encoder up as
// encodeJpegRows' turbojpeg encoder is (baseline, 4:2:0 YCbCr or grey,
// accurate DCT) with optimised tables, feeds it the source's bands and
// destroys it on every path. Nothing with a destructor lives in here.
// Returns false with `error.message` set, or `thrown` holding what the
// source threw.
bool compressRows(const JpegRowSource& source, int quality, unsigned char** out,
                  unsigned long* outSize, EncoderError& error, std::exception_ptr& thrown) {
    jpeg_compress_struct cinfo;
    cinfo.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = onEncoderError;
    // Nonzero only when onEncoderError jumps back here; error.message already holds libjpeg's
    // text.
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, out, outSize);
    cinfo.image_width = static_cast<JDIMENSION>(source.width);
    cinfo.image_height = static_cast<JDIMENSION>(source.height);
    cinfo.in_color_space = inputSpace(source.layout);
    cinfo.input_components = bytesPerPixel(source.layout);
    jpeg_set_defaults(&cinfo);
    // TRUE forces baseline, keeping every quantisation value within 8 bits even at low quality.
    jpeg_set_quality(&cinfo, std::clamp(quality, 1, 100), TRUE);
    cinfo.dct_method = JDCT_ISLOW;
    cinfo.optimize_coding = TRUE;
    // Luma sampled 2x2 and both chroma components 1x1 give the 4:2:0 of encodeJpegRows'
    // TJSAMP_420.
    if (source.layout != PixelRows::Grey) {
        jpeg_set_colorspace(&cinfo, JCS_YCbCr);
        cinfo.comp_info[0].h_samp_factor = 2;
        cinfo.comp_info[0].v_samp_factor = 2;
        for (int c = 1; c < 3; ++c)
            cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
    }
    jpeg_start_compress(&cinfo, TRUE);
    JSAMPROW rows[kJpegBandRows];
    // The last band may be shorter: a height of 150 gives bands of 64, 64 and 22 rows.
    for (int top = 0; top < source.height; top += kJpegBandRows) {
        const int count = std::min(kJpegBandRows, source.height - top);
        const uchar* first = nullptr;
        // An exception from band is stored rather than let through, so it never unwinds past the
        // setjmp frame; the caller rethrows it once the compressor is destroyed.
        try {
            first = source.band(top, count);
        } catch (...) {
            thrown = std::current_exception();
            jpeg_destroy_compress(&cinfo);
            return false;
        }
        for (int i = 0; i < count; ++i)
            rows[i] = const_cast<uchar*>(first + i * source.stride);
        // jpeg_write_scanlines may take fewer rows than offered, so it is called until the band is
        // used up.
        for (int done = 0; done < count;)
            done += static_cast<int>(
                jpeg_write_scanlines(&cinfo, rows + done, static_cast<JDIMENSION>(count - done)));
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

} // namespace

QByteArray encodeJpegOptimized(const JpegRowSource& source, int quality) {
    if (source.width <= 0 || source.height <= 0 || !source.band)
        throw Error("There is no picture to encode");
    if (source.width > JPEG_MAX_DIMENSION || source.height > JPEG_MAX_DIMENSION)
        throw Error("The picture is too large to be encoded.");
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    EncoderError error{};
    std::exception_ptr thrown;
    const bool ok = compressRows(source, quality, &out, &outSize, error, thrown);
    // Taken even on failure, since jpeg_mem_dest may already have allocated a buffer.
    const std::unique_ptr<unsigned char, decltype(&std::free)> owned(out, &std::free);
    // An exception from band takes precedence over libjpeg's message.
    if (thrown)
        std::rethrow_exception(thrown);
    if (!ok)
        throw Error(QString("Unable to encode the picture as JPEG: ") + error.message);
    return QByteArray(reinterpret_cast<const char*>(out), static_cast<qsizetype>(outSize));
}

QByteArray encodeJpegOptimized(const QImage& image, int quality) {
    if (image.isNull())
        throw Error("There is no picture to encode");
    const QImage rows = image.convertToFormat(QImage::Format_RGB32);
    // The lambda ignores count because the converted image's rows already lie bytesPerLine apart;
    // rows lives until encoding ends.
    return encodeJpegOptimized({rows.width(), rows.height(), PixelRows::Bgrx,
                                [&rows](int top, int) { return rows.constScanLine(top); },
                                rows.bytesPerLine()},
                               quality);
}

} // namespace corvidane
