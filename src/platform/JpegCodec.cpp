#include "platform/JpegCodec.h"

#include "platform/Error.h"
#include "platform/PictureLimits.h"
#include "platform/SafeFile.h"

#include <turbojpeg.h>

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <memory>
#include <vector>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

namespace corvidane {
namespace {

QString describe(const QString& source) {
    return source.isEmpty() ? QString("JPEG data") : source;
}

// What a decode does with data the decoder has to guess at.
enum class Damage { Refuse, Show };

// libjpeg's error manager with the jump back into JpegDecoder::run.
struct DecoderError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    Damage damage;
};

[[noreturn]] void onDecoderError(j_common_ptr cinfo) {
    auto* error = reinterpret_cast<DecoderError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, error->message);
    std::longjmp(error->jump, 1);
}

// libjpeg goes on past missing or damaged data after a warning (level -1),
// painting the rest grey; unless the picture is only shown, a warning ends
// the decode like an error. Trace messages (level 0 and up) are not reported.
void onDecoderMessage(j_common_ptr cinfo, int level) {
    if (level < 0 && reinterpret_cast<DecoderError*>(cinfo->err)->damage == Damage::Refuse)
        onDecoderError(cinfo);
}

// How decoded rows reach the image.
enum class Rows {
    Direct,     // straight into the image's rows
    CmykToRgb,  // through a row of CMYK samples
    CmykToGrey, // likewise, then to grey levels
};

// Adobe's CMYK (and YCCK) files store the inks inverted: 255 is no ink.
QRgb cmykPixel(const uchar* cmyk) {
    const int k = cmyk[3];
    return qRgb(k * cmyk[0] / 255, k * cmyk[1] / 255, k * cmyk[2] / 255);
}

void convertRow(Rows rows, const uchar* cmyk, uchar* line, int width) {
    if (rows == Rows::CmykToRgb) {
        auto* out = reinterpret_cast<QRgb*>(line);
        for (int x = 0; x < width; ++x)
            out[x] = cmykPixel(cmyk + 4 * x);
    } else if (rows == Rows::CmykToGrey) {
        for (int x = 0; x < width; ++x)
            line[x] = static_cast<uchar>(qGray(cmykPixel(cmyk + 4 * x)));
    }
}

// One decompression of JPEG data, destroyed on every path. Every libjpeg
// call runs inside run(), the one place that holds libjpeg's jump; the steps
// handed to it own nothing with a destructor.
class JpegDecoder {
public:
    // Reads the header; throws corvidane::Error naming `source`.
    JpegDecoder(const QByteArray& data, const QString& source, Damage damage = Damage::Refuse)
        : source_(source) {
        error_.damage = damage;
        cinfo_.err = jpeg_std_error(&error_.manager);
        error_.manager.error_exit = onDecoderError;
        error_.manager.emit_message = onDecoderMessage;
        const auto* bytes = reinterpret_cast<const unsigned char*>(data.constData());
        const auto size = static_cast<unsigned long>(data.size());
        try {
            run([&](j_decompress_ptr c) {
                jpeg_create_decompress(c);
                jpeg_mem_src(c, bytes, size);
                jpeg_read_header(c, TRUE);
            });
        } catch (...) {
            // No destructor runs for an object whose constructor threw.
            jpeg_destroy_decompress(&cinfo_);
            throw;
        }
    }
    ~JpegDecoder() { jpeg_destroy_decompress(&cinfo_); }
    JpegDecoder(const JpegDecoder&) = delete;
    JpegDecoder& operator=(const JpegDecoder&) = delete;

    QSize size() const {
        return {static_cast<int>(std::min<JDIMENSION>(cinfo_.image_width, INT_MAX)),
                static_cast<int>(std::min<JDIMENSION>(cinfo_.image_height, INT_MAX))};
    }

    // Refuses a picture larger than any page or picture may be.
    void checkSize() const {
        const QString problem = pictureSizeProblem(cinfo_.image_width, cinfo_.image_height);
        if (!problem.isEmpty())
            throw Error(describe(source_) + " cannot be decoded: " + problem);
    }

    // The picture reduced by 1/`reduction`, in colour or in grey.
    QImage read(int reduction, bool grey) {
        const bool cmyk =
            cinfo_.jpeg_color_space == JCS_CMYK || cinfo_.jpeg_color_space == JCS_YCCK;
        cinfo_.scale_num = 1;
        cinfo_.scale_denom = static_cast<unsigned>(reduction);
        cinfo_.dct_method = JDCT_ISLOW;
        cinfo_.out_color_space = cmyk ? JCS_CMYK : grey ? JCS_GRAYSCALE : JCS_EXT_BGRX;
        run([](j_decompress_ptr c) { jpeg_calc_output_dimensions(c); });
        const int width = static_cast<int>(cinfo_.output_width);
        QImage image(width, static_cast<int>(cinfo_.output_height),
                     grey ? QImage::Format_Indexed8 : QImage::Format_RGB32);
        if (image.isNull())
            throw Error(describe(source_) + " is too large to decode");
        if (grey) {
            QList<QRgb> levels(256);
            for (int i = 0; i < 256; ++i)
                levels[i] = qRgb(i, i, i);
            image.setColorTable(levels);
        }
        const Rows rows = !cmyk ? Rows::Direct : grey ? Rows::CmykToGrey : Rows::CmykToRgb;
        std::vector<uchar> cmykRow(cmyk ? static_cast<size_t>(width) * 4 : 0);
        uchar* const bits = image.bits();
        const qsizetype stride = image.bytesPerLine();
        uchar* const scratch = cmykRow.data();
        run([&](j_decompress_ptr c) {
            jpeg_start_decompress(c);
            while (c->output_scanline < c->output_height) {
                uchar* const line = bits + stride * c->output_scanline;
                JSAMPROW target = rows == Rows::Direct ? line : scratch;
                jpeg_read_scanlines(c, &target, 1);
                convertRow(rows, scratch, line, width);
            }
            jpeg_finish_decompress(c);
        });
        return image;
    }

private:
    template <typename Step> void run(const Step& step) {
        if (!jumped(step))
            throw Error(describe(source_) + " is not a readable JPEG picture: " +
                        QString::fromLocal8Bit(error_.message));
    }
    template <typename Step> bool jumped(const Step& step) {
        if (setjmp(error_.jump))
            return false;
        step(&cinfo_);
        return true;
    }

    QString source_;
    DecoderError error_{};
    jpeg_decompress_struct cinfo_{};
};

// The smallest of the reductions 8, 4, 2 and 1 whose result still covers
// `box` on its longer side.
int reductionCovering(QSize size, int box) {
    for (const int reduction : {8, 4, 2}) {
        const int w = (size.width() + reduction - 1) / reduction;
        const int h = (size.height() + reduction - 1) / reduction;
        if (std::max(w, h) >= box)
            return reduction;
    }
    return 1;
}

QImage decode(const QByteArray& data, int box, bool grey, int reduction, const QString& source,
              Damage damage = Damage::Refuse) {
    JpegDecoder decoder(data, source, damage);
    decoder.checkSize();
    return decoder.read(box > 0 ? reductionCovering(decoder.size(), box) : reduction, grey);
}

} // namespace

void TjHandleDeleter::operator()(void* handle) const noexcept {
    tjDestroy(handle);
}

TjHandle makeJpegDecompressor() {
    TjHandle handle(tjInitDecompress());
    if (!handle)
        throw Error("Unable to start the JPEG decoder");
    return handle;
}

TjHandle makeJpegCompressor() {
    TjHandle handle(tjInitCompress());
    if (!handle)
        throw Error("Unable to start the JPEG encoder");
    return handle;
}

QImage decodeJpeg(const QByteArray& data, const QString& source) {
    return decode(data, 0, false, 1, source);
}

QImage decodeJpegScaled(const QByteArray& data, int box, const QString& source) {
    return decode(data, std::max(1, box), false, 1, source);
}

QImage decodeJpegGrey(const QByteArray& data, const QString& source, int reduction) {
    if (reduction != 1 && reduction != 2 && reduction != 4 && reduction != 8)
        throw Error(QString("A JPEG picture cannot be reduced by %1").arg(reduction));
    return decode(data, 0, true, reduction, source);
}

QImage decodeJpegForView(const QByteArray& data, int box, const QString& source) {
    return decode(data, std::max(0, box), false, 1, source, Damage::Show);
}

QSize readJpegSize(const QByteArray& data, const QString& source) {
    return JpegDecoder(data, source).size();
}

QImage loadJpegFile(const QString& path) {
    return decodeJpeg(readJpegFile(path), path);
}

QByteArray encodeJpegRows(const uchar* pixels, qint64 width, qint64 pitch, qint64 height,
                          PixelRows layout, bool bottomUp, int quality) {
    if (width > INT32_MAX / 4 || pitch > INT32_MAX || height > INT32_MAX)
        throw Error("The picture is too large to be encoded.");
    const int format = layout == PixelRows::Bgrx  ? TJPF_BGRX
                       : layout == PixelRows::Bgr ? TJPF_BGR
                       : layout == PixelRows::Rgb ? TJPF_RGB
                                                  : TJPF_GRAY;
    const int sampling = layout == PixelRows::Grey ? TJSAMP_GRAY : TJSAMP_420;
    TjHandle tj = makeJpegCompressor();
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    const int flags = TJFLAG_ACCURATEDCT | (bottomUp ? TJFLAG_BOTTOMUP : 0);
    const int rc = tjCompress2(tj.get(), pixels, static_cast<int>(width), static_cast<int>(pitch),
                               static_cast<int>(height), format, &out, &outSize, sampling,
                               std::clamp(quality, 1, 100), flags);
    std::unique_ptr<unsigned char, void (*)(unsigned char*)> owned(out, tjFree);
    if (rc != 0)
        throw Error("Unable to encode the picture as JPEG: " +
                    QString::fromLocal8Bit(tjGetErrorStr2(tj.get())));
    return QByteArray(reinterpret_cast<const char*>(out), static_cast<qsizetype>(outSize));
}

namespace {

// The image in `format`, whose rows lie as `rows` say, encoded.
QByteArray encodeImage(const QImage& image, QImage::Format format, PixelRows rows, int quality) {
    if (image.isNull())
        throw Error("There is no picture to encode");
    const QImage converted = image.convertToFormat(format);
    return encodeJpegRows(converted.constBits(), converted.width(), converted.bytesPerLine(),
                          converted.height(), rows, false, quality);
}

} // namespace

QByteArray encodeJpeg(const QImage& image, int quality) {
    return encodeImage(image, QImage::Format_RGB32, PixelRows::Bgrx, quality);
}

QByteArray encodeJpegGrey(const QImage& image, int quality) {
    return encodeImage(image, QImage::Format_Grayscale8, PixelRows::Grey, quality);
}

} // namespace corvidane
