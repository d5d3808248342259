#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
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

// Every decode below is strict: data the decoder has to guess at (cut
// short, damaged, padded with stray bytes) is refused rather than finished in
// grey, and a picture whose header declares more than kMaxPicturePixels or
// kMaxPictureSide (platform/PictureLimits.h) is refused from that header,
// before any pixel memory is taken. CMYK and YCCK pictures are converted. The
// errors are corvidane::Error naming `source` (or "JPEG data").

// Decodes JPEG data into a Format_RGB32 image.
QImage decodeJpeg(const QByteArray& data, const QString& source = {});

// Decodes JPEG data reduced by the decoder's DCT scaling (1/8, 1/4, 1/2 or
// none): the smallest scale whose result still covers `box` on its longer
// side, so a thumbnail never costs a full-size decode. The result is at most
// a little larger than `box`; callers scale it down the last step.
QImage decodeJpegScaled(const QByteArray& data, int box, const QString& source = {});

// Decodes JPEG data into a Format_Indexed8 image whose colour table holds
// the 256 grey levels (the colours turned grey by the decoder), reduced by
// `reduction` (1, 2, 4 or 8: each side divided by it, rounded up).
QImage decodeJpegGrey(const QByteArray& data, const QString& source = {}, int reduction = 1);

// For the thumbnail strip and the page viewer, which only show a page: as
// decodeJpegScaled (a `box` of 0 decodes at full size), except that a picture
// cut short or damaged gives what its data hold, the rest grey, rather than
// an error. The size limit holds here too.
QImage decodeJpegForView(const QByteArray& data, int box, const QString& source = {});

// The picture size a JPEG header declares, without decoding (and without the
// size limit). Throws corvidane::Error as the decoders do for a header that
// cannot be read.
QSize readJpegSize(const QByteArray& data, const QString& source = {});

// How the bytes of one pixel lie in rows handed to encodeJpegRows. Grey
// rows (one byte a pixel) make a one-component JPEG.
enum class PixelRows { Bgrx, Bgr, Rgb, Grey };

// Encodes rows of pixels with encodeJpeg's settings, so the bytes are those
// encodeJpeg makes of the same picture; `pitch` is the bytes from one row to
// the next, `bottomUp` rows stored last row first. Throws corvidane::Error
// for sizes the encoder cannot take or when encoding fails.
QByteArray encodeJpegRows(const uchar* pixels, qint64 width, qint64 pitch, qint64 height,
                          PixelRows layout, bool bottomUp, int quality);

// Encodes an image as a baseline three-component JPEG at `quality` (1..100).
QByteArray encodeJpeg(const QImage& image, int quality = kDefaultJpegQuality);

// Encodes an image as a baseline one-component (grey) JPEG at `quality`;
// colours are turned grey first.
QByteArray encodeJpegGrey(const QImage& image, int quality);

// Reads a file and decodes it (decodeJpeg).
QImage loadJpegFile(const QString& path);

} // namespace corvidane
