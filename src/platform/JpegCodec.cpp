#include "platform/JpegCodec.h"

#include "platform/Error.h"
#include "platform/SafeFile.h"

#include <QBuffer>
#include <QImageReader>
#include <turbojpeg.h>

#include <algorithm>
#include <climits>
#include <memory>

namespace corvidane {
namespace {

QString describe(const QString& source) {
    return source.isEmpty() ? QString("JPEG data") : source;
}

[[noreturn]] void decodeFailed(void* tj, const QString& source) {
    throw Error(describe(source) +
                " is not a readable JPEG picture: " + QString::fromLocal8Bit(tjGetErrorStr2(tj)));
}

// Pictures the fast decoder refuses (CMYK and YCCK files from other programs)
// are read through Qt's own JPEG reader instead.
QImage decodeWithQt(const QByteArray& data, int box, const QString& source) {
    QBuffer buffer;
    buffer.setData(data);
    QImageReader reader(&buffer, "jpeg");
    if (box > 0) {
        const QSize size = reader.size();
        if (size.isValid() && std::max(size.width(), size.height()) > box)
            reader.setScaledSize(size.scaled(box, box, Qt::KeepAspectRatio));
    }
    QImage image = reader.read();
    if (image.isNull())
        throw Error(describe(source) + " is not a readable JPEG picture: " + reader.errorString());
    return image.convertToFormat(QImage::Format_RGB32);
}

QImage decode(const QByteArray& data, int box, const QString& source) {
    TjHandle tj = makeJpegDecompressor();
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.constData());
    const auto size = static_cast<unsigned long>(data.size());
    int width = 0, height = 0, subsamp = 0, colorspace = 0;
    if (tjDecompressHeader3(tj.get(), bytes, size, &width, &height, &subsamp, &colorspace) != 0)
        return decodeWithQt(data, box, source);
    if (colorspace == TJCS_CMYK || colorspace == TJCS_YCCK)
        return decodeWithQt(data, box, source);

    int scaledW = width, scaledH = height;
    if (box > 0) {
        int count = 0;
        const tjscalingfactor* factors = tjGetScalingFactors(&count);
        // Pick the smallest of 1/8, 1/4, 1/2, 1/1 that still covers the box.
        int bestArea = -1;
        for (int i = 0; i < count; ++i) {
            const tjscalingfactor f = factors[i];
            if (f.num != 1 || (f.denom != 1 && f.denom != 2 && f.denom != 4 && f.denom != 8))
                continue;
            const int w = TJSCALED(width, f), h = TJSCALED(height, f);
            if (std::max(w, h) < box && f.denom != 1)
                continue;
            if (bestArea < 0 || w * static_cast<long long>(h) < bestArea) {
                bestArea =
                    static_cast<int>(std::min<long long>(w * static_cast<long long>(h), INT32_MAX));
                scaledW = w;
                scaledH = h;
            }
        }
    }
    QImage image(scaledW, scaledH, QImage::Format_RGB32);
    if (image.isNull())
        throw Error(describe(source) + " is too large to decode");
    if (tjDecompress2(tj.get(), bytes, size, image.bits(), scaledW,
                      static_cast<int>(image.bytesPerLine()), scaledH, TJPF_BGRX,
                      TJFLAG_ACCURATEDCT) != 0) {
        // Warnings (a truncated tail, say) still leave a usable picture.
        if (tjGetErrorCode(tj.get()) != TJERR_WARNING)
            decodeFailed(tj.get(), source);
    }
    return image;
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
    return decode(data, 0, source);
}

QImage decodeJpegScaled(const QByteArray& data, int box, const QString& source) {
    return decode(data, std::max(1, box), source);
}

QImage decodeJpegGrey(const QByteArray& data, const QString& source) {
    TjHandle tj = makeJpegDecompressor();
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.constData());
    const auto size = static_cast<unsigned long>(data.size());
    int width = 0, height = 0, subsamp = 0, colorspace = 0;
    if (tjDecompressHeader3(tj.get(), bytes, size, &width, &height, &subsamp, &colorspace) != 0)
        decodeFailed(tj.get(), source);
    QImage image(width, height, QImage::Format_Indexed8);
    if (image.isNull())
        throw Error(describe(source) + " is too large to decode");
    QList<QRgb> greys(256);
    for (int i = 0; i < 256; ++i)
        greys[i] = qRgb(i, i, i);
    image.setColorTable(greys);
    // Warnings (a truncated tail, say) still leave a usable picture.
    if (tjDecompress2(tj.get(), bytes, size, image.bits(), width,
                      static_cast<int>(image.bytesPerLine()), height, TJPF_GRAY,
                      TJFLAG_ACCURATEDCT) != 0 &&
        tjGetErrorCode(tj.get()) != TJERR_WARNING)
        decodeFailed(tj.get(), source);
    return image;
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
                                                  : TJPF_RGB;
    TjHandle tj = makeJpegCompressor();
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    const int flags = TJFLAG_ACCURATEDCT | (bottomUp ? TJFLAG_BOTTOMUP : 0);
    const int rc = tjCompress2(tj.get(), pixels, static_cast<int>(width), static_cast<int>(pitch),
                               static_cast<int>(height), format, &out, &outSize, TJSAMP_420,
                               std::clamp(quality, 1, 100), flags);
    std::unique_ptr<unsigned char, void (*)(unsigned char*)> owned(out, tjFree);
    if (rc != 0)
        throw Error("Unable to encode the picture as JPEG: " +
                    QString::fromLocal8Bit(tjGetErrorStr2(tj.get())));
    return QByteArray(reinterpret_cast<const char*>(out), static_cast<qsizetype>(outSize));
}

QByteArray encodeJpeg(const QImage& image, int quality) {
    if (image.isNull())
        throw Error("There is no picture to encode");
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    return encodeJpegRows(rgb.constBits(), rgb.width(), rgb.bytesPerLine(), rgb.height(),
                          PixelRows::Bgrx, false, quality);
}

} // namespace corvidane
