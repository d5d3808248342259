// The encoder with tables made for each picture: the pixels of the standard
// encoder in fewer bytes, for every row layout and odd size, fed band by band.

#include "platform/JpegEncoder.h"
#include "platform/Error.h"
#include "support/TestHome.h"

#include <QImage>
#include <gtest/gtest.h>

#include <stdexcept>

using namespace corvidane;
using namespace corvidane::test;

namespace {

// Pairs a PixelRows layout with the QImage format whose bytes match it, so a converted test
// picture can be handed to the encoder directly. name labels failures.
struct Layout {
    PixelRows rows;
    QImage::Format format;
    const char* name;
};

const Layout kLayouts[] = {
    {PixelRows::Bgrx, QImage::Format_RGB32, "BGRX"},
    {PixelRows::Bgr, QImage::Format_BGR888, "BGR"},
    {PixelRows::Rgb, QImage::Format_RGB888, "RGB"},
    {PixelRows::Grey, QImage::Format_Grayscale8, "grey"},
};

// The source over a whole image's rows, top first or (as a DIB stores them)
// last row first; it counts the rows it was asked for.
JpegRowSource sourceOver(const QImage& image, PixelRows rows, bool bottomUp, int* asked) {
    // For bottom-up data the callback maps logical row top to memory row height-1-top and the
    // pitch is negated, so stepping one pitch from the returned pointer reaches the next row down
    // the picture. With height 3, top 0 gives memory row 2. The pointers aim into image's buffer,
    // so image must outlive the returned source.
    const qsizetype pitch = image.bytesPerLine();
    const uchar* bits = image.constBits();
    const int height = image.height();
    return {image.width(), height, rows,
            [=](int top, int count) {
                *asked += count;
                return bottomUp ? bits + (height - 1 - top) * pitch : bits + top * pitch;
            },
            bottomUp ? -pitch : pitch};
}

} // namespace

TEST(JpegEncoder, GivesTheStandardEncodersPixelsInFewerBytes) {
    for (const Layout& layout : kLayouts)
        for (const bool bottomUp : {false, true})
            for (const QSize size : {QSize(300, 260), QSize(131, 67), QSize(1, 1), QSize(17, 3)}) {
                const QImage top = testPicture(size, 7).convertToFormat(layout.format);
                // The rows as the standard encoder is handed them.
                const QImage stored = bottomUp ? top.mirrored(false, true) : top;
                const QByteArray standard =
                    encodeJpegRows(stored.constBits(), stored.width(), stored.bytesPerLine(),
                                   stored.height(), layout.rows, bottomUp, 86);
                int asked = 0;
                const QByteArray optimized =
                    encodeJpegOptimized(sourceOver(stored, layout.rows, bottomUp, &asked), 86);
                const QString what = QString("%1 %2x%3%4")
                                         .arg(layout.name)
                                         .arg(size.width())
                                         .arg(size.height())
                                         .arg(bottomUp ? " bottom-up" : "");
                // asked adds up the count of every call, so it equals the height only when each
                // row is requested exactly once in total.
                EXPECT_EQ(asked, size.height()) << what.toStdString();
                // Decoded pixels are compared, not bytes, since the two encoders write different
                // bytes.
                EXPECT_EQ(decodeJpeg(optimized), decodeJpeg(standard)) << what.toStdString();
                // Only sizes above 1000 pixels must come out smaller. 1x1 and 17x3 are held to
                // equal pixels alone.
                if (size.width() * size.height() > 1000) {
                    EXPECT_LT(optimized.size(), standard.size()) << what.toStdString();
                }
            }
}

TEST(JpegEncoder, TheImageFormEncodesAsEncodeJpegDoes) {
    const QImage picture = testPicture({200, 150}, 5).convertToFormat(QImage::Format_ARGB32);
    // The QImage overload, here given an alpha format.
    const QByteArray optimized = encodeJpegOptimized(picture, 90);
    EXPECT_EQ(decodeJpeg(optimized), decodeJpeg(encodeJpeg(picture, 90)));
    EXPECT_LT(optimized.size(), encodeJpeg(picture, 90).size());
}

TEST(JpegEncoder, RefusesNothingAndPassesOnWhatTheSourceThrows) {
    // Three sources are refused with Error: an empty image, a width of 0 with no callback, and a
    // width of 70000.
    EXPECT_THROW(encodeJpegOptimized(QImage(), 90), Error);
    EXPECT_THROW(encodeJpegOptimized(JpegRowSource{0, 10, PixelRows::Grey, nullptr, 0}, 90), Error);
    EXPECT_THROW(
        encodeJpegOptimized(JpegRowSource{70000, 1, PixelRows::Grey,
                                          [](int, int) -> const uchar* { return nullptr; }, 0},
                            90),
        Error);
    // A band that cannot be made ends the encoding with its own error.
    const QImage picture = testPicture({64, 200}, 1).convertToFormat(QImage::Format_RGB32);
    int calls = 0;
    const JpegRowSource failing{64, 200, PixelRows::Bgrx,
                                [&](int top, int) {
                                    // The second band request throws. The encoder must then stop,
                                    // without asking for more, and let the std::runtime_error pass
                                    // out unchanged rather than as an Error.
                                    if (++calls == 2)
                                        throw std::runtime_error("band lost");
                                    return picture.constScanLine(top);
                                },
                                picture.bytesPerLine()};
    EXPECT_THROW(encodeJpegOptimized(failing, 90), std::runtime_error);
    EXPECT_EQ(calls, 2);
}
