/*
 * Builds JPEG test data with libjpeg. compress and encode turn a pixel buffer into JPEG bytes, and
 * flatJpeg and patternJpeg fill those buffers. Byte-level helpers such as segmentOffset, withByte,
 * inserted and segment then edit a freshly encoded picture to make damaged variants, each with the
 * text its refusal should contain. They also make acceptable variants, each with the size and
 * component count a reader should report. Every call builds its own buffers; nothing is shared
 * between calls.
 */
#include "support/JpegFixtures.h"

#include <QtEndian>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>
#include <stdexcept>
#include <vector>

namespace corvidane::test {
namespace {

// base comes first, so the err pointer libjpeg passes back can be cast to the whole struct in
// jumpOut.
struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

// Replaces error_exit, which libjpeg expects never to return. It jumps back to the setjmp in
// compress.
void jumpOut(j_common_ptr info) {
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

// The only function with setjmp: a libjpeg failure lands here, the
// compressor is destroyed and false comes back.
bool compress(jpeg_compress_struct& info, QSize size, const std::vector<JSAMPLE>& pixels,
              const JpegOptions& options, unsigned char** out, unsigned long* outSize) {
    const int components = options.components;
    // info.err points into this local, so errors can only be caught while compress is running.
    ErrorManager errors;
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = jumpOut;
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    // The error manager is set before creation, because jpeg_create_compress can itself report
    // errors through info.err.
    jpeg_create_compress(&info);
    // The memory destination allocates *out and grows it as needed. encode frees it.
    jpeg_mem_dest(&info, out, outSize);
    info.image_width = static_cast<JDIMENSION>(size.width());
    info.image_height = static_cast<JDIMENSION>(size.height());
    info.input_components = components;
    // One component is grey, three are RGB, and any other count is CMYK.
    info.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
    // jpeg_set_defaults reads in_color_space, so it comes after it. The quality setting then
    // overrides the default tables.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    // Keeps four-channel input stored as CMYK instead of the colour space the defaults choose.
    if (components == 4)
        jpeg_set_colorspace(&info, JCS_CMYK);
    info.write_Adobe_marker = options.adobe ? TRUE : FALSE;
    // Counted in MCUs, where 0 means no restart markers. A value of 1 puts one after every MCU.
    info.restart_interval = static_cast<unsigned int>(options.restartInterval);
    // Replaces the single sequential scan with a progressive scan script. It must follow the
    // defaults.
    if (options.progressive)
        jpeg_simple_progression(&info);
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

QByteArray encode(QSize size, const std::vector<JSAMPLE>& pixels, const JpegOptions& options) {
    jpeg_compress_struct info{};
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    // info is zero-initialised so that destroying it after an early failure is harmless.
    const bool ok = compress(info, size, pixels, options, &out, &outSize);
    QByteArray data =
        ok ? QByteArray(reinterpret_cast<const char*>(out), static_cast<qsizetype>(outSize))
           : QByteArray();
    // The output is copied before it is freed, so the buffer is released on both paths. Failure is
    // only reported after that.
    std::free(out);
    if (!ok)
        throw std::runtime_error("libjpeg could not write the test picture");
    return data;
}

} // namespace

// Every pixel repeats sample, one channel per component. With 3 components, sample[3] is never
// used.
QByteArray flatJpeg(QSize size, int components, bool adobe, std::array<unsigned char, 4> sample) {
    const int rowBytes = size.width() * components;
    std::vector<JSAMPLE> pixels(static_cast<size_t>(rowBytes) * size.height());
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = sample[i % static_cast<size_t>(components)];
    return encode(size, pixels, {components, adobe});
}

// A deterministic pattern with edges. x=1, y=0, c=0 gives 7. x=16, y=0 gives 112 + 80 = 192,
// because (x^y)&16 adds 80 on alternate 16-pixel bands.
QByteArray patternJpeg(QSize size, const JpegOptions& options) {
    const int components = options.components;
    std::vector<JSAMPLE> pixels(static_cast<size_t>(size.width()) * size.height() * components);
    size_t i = 0;
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            for (int c = 0; c < components; ++c)
                pixels[i++] =
                    static_cast<JSAMPLE>((x * (c + 1) * 7 + y * 3 + ((x ^ y) & 16) * 5) & 0xFF);
    return encode(size, pixels, options);
}

} // namespace corvidane::test

namespace corvidane::test {
namespace {

// High byte first. For example, 300 gives 0x01 0x2C.
QByteArray bigEndian16(int value) {
    return QByteArray(1, char((value >> 8) & 0xFF)) + char(value & 0xFF);
}

// The length field counts itself plus the payload but not the marker: a 15-byte payload is written
// as 17.
QByteArray segment(unsigned char marker, const QByteArray& payload) {
    return QByteArray(1, char(0xFF)) + char(marker) +
           bigEndian16(static_cast<int>(payload.size()) + 2) + payload;
}

// The data is taken by value, so the caller's original bytes stay intact for the next variant.
QByteArray withByte(QByteArray data, qsizetype at, unsigned char value) {
    data[at] = char(value);
    return data;
}

QByteArray inserted(QByteArray data, qsizetype at, const QByteArray& bytes) {
    return data.insert(at, bytes);
}

} // namespace

// Walks the segments after start-of-image by skipping 2 + length each time. Because entropy-coded
// data follows the scan header, it stops at the scan marker: a search for any other marker fails
// there, and so does a search that meets a byte other than 0xFF.
qsizetype segmentOffset(const QByteArray& jpeg, unsigned char marker) {
    qsizetype pos = 2;
    while (pos + 4 <= jpeg.size() && static_cast<unsigned char>(jpeg[pos]) == 0xFF) {
        const auto m = static_cast<unsigned char>(jpeg[pos + 1]);
        if (m == marker)
            return pos;
        if (m == 0xDA)
            return -1;
        pos += 2 + ((static_cast<unsigned char>(jpeg[pos + 2]) << 8) |
                    static_cast<unsigned char>(jpeg[pos + 3]));
    }
    return -1;
}

// Encodes a 16x16 picture, then rewrites only the size its frame header declares.
QByteArray jpegClaiming(QSize declared) {
    QByteArray jpeg = patternJpeg({16, 16}, {});
    // The frame header: marker, length, precision, then height and width.
    const qsizetype sof = segmentOffset(jpeg, 0xC0);
    qToBigEndian<quint16>(static_cast<quint16>(declared.height()), jpeg.data() + sof + 5);
    qToBigEndian<quint16>(static_cast<quint16>(declared.width()), jpeg.data() + sof + 7);
    return jpeg;
}

QList<DamagedJpeg> damagedJpegs() {
    const QByteArray real = patternJpeg({64, 48}, {});
    const qsizetype sof = segmentOffset(real, 0xC0);
    const qsizetype dht = segmentOffset(real, 0xC4);
    const qsizetype sos = segmentOffset(real, 0xDA);
    // sosEnd is where the scan's picture data begins, just past its header.
    const qsizetype sosEnd = sos + 2 +
                             ((static_cast<unsigned char>(real[sos + 2]) << 8) |
                              static_cast<unsigned char>(real[sos + 3]));
    // The frame claims 65535 x 65535 pixels: 134 million blocks per component
    // cannot fit in the few kilobytes of picture data.
    QByteArray huge = real;
    // Height and width both become 0xFFFF.
    huge.replace(sof + 5, 4, QByteArray::fromHex("FFFFFFFF"));
    QByteArray foreignComponent = real;
    // sos+4 holds the component count, so sos+5 is the first selector.
    foreignComponent[sos + 5] = char(0x7F); // the scan's first component selector
    // The frame type is changed by editing the byte after the marker at sof+1. The DHP payload
    // copies the 15 bytes of a three-component frame header after its length. Lowering the length
    // to 1 cuts a segment below its own two length bytes. sof+11 is the first component's sampling
    // byte, so 0x01 gives a horizontal factor of 0.
    return {
        {"cut_in_half", real.left(real.size() / 2), "ends before its end-of-image marker"},
        {"no_end_marker", real.chopped(2), "ends before its end-of-image marker"},
        {"lossless_sof3", withByte(real, sof + 1, 0xC3),
         "is a lossless JPEG picture; a PDF page takes baseline, extended or progressive"},
        {"hierarchical_sof5", withByte(real, sof + 1, 0xC5), "is a hierarchical JPEG picture"},
        {"arithmetic_sof9", withByte(real, sof + 1, 0xC9), "is an arithmetic-coded JPEG picture"},
        {"arithmetic_lossless_sof11", withByte(real, sof + 1, 0xCB),
         "is an arithmetic-coded lossless JPEG picture"},
        {"hierarchical_dhp_marker", inserted(real, 2, segment(0xDE, real.mid(sof + 4, 15))),
         "is a hierarchical JPEG picture"},
        {"segment_cut_inside", real.left(dht + 10), "a marker segment is cut short"},
        {"segment_length_below_two", withByte(withByte(real, dht + 2, 0), dht + 3, 1),
         "a marker segment is cut short"},
        {"claims_65535_square", huge, "is too short for 65535 x 65535 pixels"},
        {"scan_without_data", real.left(sosEnd) + QByteArray::fromHex("FFD9"),
         "a scan holds no picture data"},
        {"frame_without_scan", real.left(sos) + QByteArray::fromHex("FFD9"),
         "it holds no picture data"},
        {"second_frame", inserted(real, sos, real.mid(sof, sos - sof)),
         "it holds more than one frame header"},
        {"scan_of_unknown_component", foreignComponent,
         "a scan names a colour component its frame does not have"},
        {"second_start_marker", inserted(real, 2, QByteArray::fromHex("FFD8")),
         "it holds a second start-of-image marker"},
        {"zero_sampling_factor", withByte(real, sof + 11, 0x01),
         "its frame header gives impossible sampling factors"},
    };
}

// Each entry gives the bytes with the width, height and component count a reader must report.
QList<GoodJpeg> goodJpegs() {
    const QByteArray baseline = patternJpeg({61, 47}, {});
    const qsizetype sos = segmentOffset(baseline, 0xDA);
    // A comment segment, an APP1 beginning like Exif, and a 300-byte APP13, all inserted after
    // start-of-image.
    const QByteArray extras = segment(0xFE, "made for a test") +
                              segment(0xE1, QByteArray("Exif\0\0", 6) + "II*") +
                              segment(0xED, QByteArray(300, 'x'));
    // 0xFF fill bytes are allowed before a marker. Five are placed before the scan and three
    // before end-of-image.
    QByteArray filled = inserted(baseline, sos, QByteArray(5, char(0xFF)));
    filled.insert(filled.size() - 2, QByteArray(3, char(0xFF))); // before the end marker
    return {
        {"baseline", baseline, 61, 47, 3},
        {"progressive", patternJpeg({61, 47}, {3, false, true}), 61, 47, 3},
        {"grey", patternJpeg({35, 39}, {1}), 35, 39, 1},
        {"grey_progressive", patternJpeg({39, 41}, {1, false, true}), 39, 41, 1},
        {"cmyk_adobe", patternJpeg({33, 20}, {4, true}), 33, 20, 4},
        {"restart_every_mcu", patternJpeg({61, 47}, {3, false, false, 1}), 61, 47, 3},
        {"progressive_restarts", patternJpeg({61, 47}, {3, false, true, 2}), 61, 47, 3},
        {"app_and_comment_segments", inserted(baseline, 2, extras), 61, 47, 3},
        {"fill_bytes_before_markers", filled, 61, 47, 3},
        {"bytes_after_end_marker", baseline + "trailing", 61, 47, 3},
        {"one_pixel", patternJpeg({1, 1}, {}), 1, 1, 3},
    };
}

} // namespace corvidane::test
