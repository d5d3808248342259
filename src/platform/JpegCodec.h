#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <memory>

namespace corvidane {

// Owner of a turbojpeg handle (a tjhandle): destroys it when it goes.
struct TjHandleDeleter {
    void operator()(void* handle) const noexcept;
};
using TjHandle = std::unique_ptr<void, TjHandleDeleter>;

// A new turbojpeg decompressor or compressor. Throws corvidane::Error when
// none can be made.
TjHandle makeJpegDecompressor();
TjHandle makeJpegCompressor();

// The JPEG quality used when a caller names none.
inline constexpr int kDefaultJpegQuality = 90;

// Decodes JPEG data into a Format_RGB32 image. Throws corvidane::Error when the
// data is not a readable JPEG; `source` names it in the message.
QImage decodeJpeg(const QByteArray& data, const QString& source = {});

// Decodes JPEG data reduced by the decoder's DCT scaling (1/8, 1/4, 1/2 or
// none): the smallest scale whose result still covers `box` on its longer
// side, so a thumbnail never costs a full-size decode. The result is at most
// a little larger than `box`; callers scale it down the last step.
QImage decodeJpegScaled(const QByteArray& data, int box, const QString& source = {});

// Decodes JPEG data into a Format_Indexed8 image whose colour table holds
// the 256 grey levels (the colours turned grey by the decoder). Throws
// corvidane::Error as decodeJpeg does.
QImage decodeJpegGrey(const QByteArray& data, const QString& source = {});

// How the bytes of one pixel lie in rows handed to encodeJpegRows.
enum class PixelRows { Bgrx, Bgr, Rgb };

// Encodes rows of pixels with encodeJpeg's settings, so the bytes are those
// encodeJpeg makes of the same picture; `pitch` is the bytes from one row to
// the next, `bottomUp` rows stored last row first. Throws corvidane::Error
// for sizes the encoder cannot take or when encoding fails.
QByteArray encodeJpegRows(const uchar* pixels, qint64 width, qint64 pitch, qint64 height,
                          PixelRows layout, bool bottomUp, int quality);

// Encodes an image as a baseline three-component JPEG at `quality` (1..100).
QByteArray encodeJpeg(const QImage& image, int quality = kDefaultJpegQuality);

// Reads a file and decodes it (decodeJpeg).
QImage loadJpegFile(const QString& path);

} // namespace corvidane
