#include "support/JpegFixtures.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>
#include <stdexcept>
#include <vector>

namespace corvidane::test {
namespace {

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

void jumpOut(j_common_ptr info) {
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

// The only function with setjmp: a libjpeg failure lands here, the
// compressor is destroyed and false comes back.
bool compress(jpeg_compress_struct& info, QSize size, const std::vector<JSAMPLE>& pixels,
              int components, bool adobe, unsigned char** out, unsigned long* outSize) {
    ErrorManager errors;
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = jumpOut;
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, out, outSize);
    info.image_width = static_cast<JDIMENSION>(size.width());
    info.image_height = static_cast<JDIMENSION>(size.height());
    info.input_components = components;
    info.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    if (components == 4)
        jpeg_set_colorspace(&info, JCS_CMYK);
    info.write_Adobe_marker = adobe ? TRUE : FALSE;
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        auto* row = const_cast<JSAMPLE*>(pixels.data() +
                                         info.next_scanline * info.image_width * components);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

} // namespace

QByteArray flatJpeg(QSize size, int components, bool adobe, std::array<unsigned char, 4> sample) {
    const int rowBytes = size.width() * components;
    std::vector<JSAMPLE> pixels(static_cast<size_t>(rowBytes) * size.height());
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = sample[i % static_cast<size_t>(components)];

    jpeg_compress_struct info{};
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    const bool ok = compress(info, size, pixels, components, adobe, &out, &outSize);
    QByteArray data =
        ok ? QByteArray(reinterpret_cast<const char*>(out), static_cast<qsizetype>(outSize))
           : QByteArray();
    std::free(out);
    if (!ok)
        throw std::runtime_error("libjpeg could not write the test picture");
    return data;
}

} // namespace corvidane::test
