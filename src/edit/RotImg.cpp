#include "edit/RotImg.h"

#include "platform/Error.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numbers>

namespace corvidane {
namespace {

// Output tiles are filled one at a time: a quarter turn walks the source
// down its columns, and a tile keeps the rows it touches in the cache.
constexpr int kTile = 64;

double normalised(double angle) {
    while (angle > 180)
        angle -= 360;
    while (angle < -180)
        angle += 360;
    return angle;
}

} // namespace

QImage RotateBitmap(const QImage& source, QRgb background, double angle) {
    if (source.isNull())
        throw Error("There is no picture to turn");
    if (!std::isfinite(angle))
        throw Error("The angle to turn by is not a number");

    const double a = normalised(angle);
    const long double theta = -static_cast<long double>(a) * std::numbers::pi_v<long double> / 180;
    const auto S = static_cast<std::int32_t>(std::trunc(std::sin(theta) * 65536));
    const auto C = static_cast<std::int32_t>(std::trunc(std::cos(theta) * 65536));

    const bool alpha = source.hasAlphaChannel();
    const QImage::Format format = alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    const QImage src = source.format() == format ? source : source.convertToFormat(format);
    const int W = src.width(), H = src.height();
    const int hw = W / 2, hh = H / 2;

    const std::int64_t absC = std::abs(C), absS = std::abs(S);
    const std::int64_t wide = (absC * W + absS * H) >> 16;
    const std::int64_t high = (absS * W + absC * H) >> 16;
    if (wide > kMaxRotatedSide || high > kMaxRotatedSide)
        throw Error(QString("The turned picture would be %1 x %2 pixels; at most %3 pixels on a "
                            "side can be turned")
                        .arg(wide)
                        .arg(high)
                        .arg(kMaxRotatedSide));
    const int newW = static_cast<int>(wide), newH = static_cast<int>(high);
    if (newW == 0 || newH == 0)
        return {};

    // The two centre corrections that make the null rotation and the quarter
    // turns take every output pixel from the source.
    int cx = newW / 2, cy = newH / 2;
    if (newW % 2 == 0 && (a == 0 || a == -90))
        --cx;
    if (newH % 2 == 0 && (a == 0 || a == 90))
        --cy;

    QImage out(newW, newH, format);
    if (out.isNull())
        throw Error(QString("Not enough memory to turn a picture of %1 x %2 pixels").arg(W).arg(H));
    out.fill(alpha ? background : (background | 0xFF000000u));

    const auto* srcBits = reinterpret_cast<const std::uint32_t*>(src.constBits());
    const qsizetype srcStride = src.bytesPerLine() / 4;
    const int left = newW - 1 - cx; // u = X - left
    for (int y0 = 0; y0 < newH; y0 += kTile) {
        const int y1 = std::min(newH, y0 + kTile);
        for (int x0 = 0; x0 < newW; x0 += kTile) {
            const int x1 = std::min(newW, x0 + kTile);
            for (int Y = y0; Y < y1; ++Y) {
                auto* row = reinterpret_cast<std::uint32_t*>(out.scanLine(Y));
                const std::int64_t v = cy - Y; // grows upward
                const std::int64_t u0 = x0 - left;
                // sx = hw + ((u*C - v*S) >> 16), sb = hh + ((u*S + v*C) >> 16),
                // stepped by C and S as u grows by one.
                std::int64_t nx = u0 * C - v * S;
                std::int64_t ny = u0 * S + v * C;
                for (int X = x0; X < x1; ++X, nx += C, ny += S) {
                    const std::int64_t sx = hw + (nx >> 16);
                    const std::int64_t sb = hh + (ny >> 16);
                    if (static_cast<std::uint64_t>(sx) < static_cast<std::uint64_t>(W) &&
                        static_cast<std::uint64_t>(sb) < static_cast<std::uint64_t>(H))
                        row[X] = srcBits[(H - 1 - sb) * srcStride + sx];
                }
            }
        }
    }
    return out;
}

} // namespace corvidane
