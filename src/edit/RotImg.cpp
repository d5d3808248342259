#include "edit/RotImg.h"

#include "platform/Error.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <utility>

namespace corvidane {
namespace {

// Output tiles are filled one at a time: a quarter turn walks the source
// down its columns, and a tile keeps the rows it touches in the cache.
constexpr int kTile = 64;
constexpr std::int64_t kOne = 65536; // 1.0 in 16.16 fixed point

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

std::int64_t ceilDiv(std::int64_t a, std::int64_t b) {
    return -floorDiv(-a, b);
}

// The steps k (k >= 0) for which base + ((a + k*d) >> 16) lies in [0, n):
// a half-open range [first, last), possibly empty. Exact, so the pixels
// inside it need no test of their own.
std::pair<std::int64_t, std::int64_t> inside(std::int64_t base, std::int64_t a, std::int64_t d,
                                             std::int64_t n) {
    // 0 <= base + floor((a + k*d) / 2^16) < n  <=>  lo <= k*d < hi
    const std::int64_t lo = -base * kOne - a;
    const std::int64_t hi = (n - base) * kOne - a;
    constexpr std::int64_t kAll = std::numeric_limits<std::int32_t>::max();
    if (d == 0)
        return lo <= 0 && 0 < hi ? std::pair{std::int64_t{0}, kAll} : std::pair{kAll, kAll};
    if (d > 0)
        return {ceilDiv(lo, d), ceilDiv(hi, d)};
    return {floorDiv(hi, d) + 1, floorDiv(lo, d) + 1};
}

double normalised(double angle) {
    while (angle > 180)
        angle -= 360;
    while (angle < -180)
        angle += 360;
    return angle;
}

} // namespace

Rotation::Rotation(const QImage& source, QRgb background, double angle) {
    if (source.isNull())
        throw Error("There is no picture to turn");
    if (!std::isfinite(angle))
        throw Error("The angle to turn by is not a number");

    const double a = normalised(angle);
    const long double theta = -static_cast<long double>(a) * std::numbers::pi_v<long double> / 180;
    S_ = static_cast<std::int32_t>(std::trunc(std::sin(theta) * 65536));
    C_ = static_cast<std::int32_t>(std::trunc(std::cos(theta) * 65536));

    const bool alpha = source.hasAlphaChannel();
    const QImage::Format format = alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    src_ = source.format() == format ? source : source.convertToFormat(format);
    fill_ = alpha ? background : (background | 0xFF000000u);
    const int W = src_.width(), H = src_.height();

    const std::int64_t absC = std::abs(C_), absS = std::abs(S_);
    const std::int64_t wide = (absC * W + absS * H) >> 16;
    const std::int64_t high = (absS * W + absC * H) >> 16;
    if (wide > kMaxRotatedSide || high > kMaxRotatedSide)
        throw Error(QString("The turned picture would be %1 x %2 pixels; at most %3 pixels on a "
                            "side can be turned")
                        .arg(wide)
                        .arg(high)
                        .arg(kMaxRotatedSide));
    newW_ = static_cast<int>(wide);
    newH_ = static_cast<int>(high);

    // The two centre corrections that make the null rotation and the quarter
    // turns take every output pixel from the source.
    cx_ = newW_ / 2;
    cy_ = newH_ / 2;
    if (newW_ % 2 == 0 && (a == 0 || a == -90))
        --cx_;
    if (newH_ % 2 == 0 && (a == 0 || a == 90))
        --cy_;
}

void Rotation::render(int top, int count, uchar* rows, qsizetype bytesPerLine) const {
    const std::int32_t C = C_, S = S_;
    const int W = src_.width(), H = src_.height();
    const int hw = W / 2, hh = H / 2;
    const auto* srcBits = reinterpret_cast<const std::uint32_t*>(src_.constBits());
    const std::int64_t srcStride = src_.bytesPerLine() / 4;
    const bool quarter = C == 0 || S == 0;
    // In a quarter turn one of the two source coordinates stays and the
    // other moves by exactly one pixel from output pixel to output pixel.
    const std::int64_t quarterStep = C == 0 ? (S > 0 ? -srcStride : srcStride) : (C > 0 ? 1 : -1);
    const int left = newW_ - 1 - cx_; // u = X - left
    const int end = std::min(newH_, top + count);
    for (int y0 = top; y0 < end; y0 += kTile) {
        const int y1 = std::min(end, y0 + kTile);
        for (int x0 = 0; x0 < newW_; x0 += kTile) {
            const int x1 = std::min(newW_, x0 + kTile);
            for (int Y = y0; Y < y1; ++Y) {
                auto* row = reinterpret_cast<std::uint32_t*>(rows + (Y - top) * bytesPerLine);
                const std::int64_t v = cy_ - Y; // grows upward
                const std::int64_t u0 = x0 - left;
                // sx = hw + ((u*C - v*S) >> 16), sb = hh + ((u*S + v*C) >> 16),
                // stepped by C and S as u grows by one.
                std::int64_t nx = u0 * C - v * S;
                std::int64_t ny = u0 * S + v * C;
                const auto [ax, bx] = inside(hw, nx, C, W);
                const auto [ay, by] = inside(hh, ny, S, H);
                const int n = x1 - x0;
                const int first =
                    static_cast<int>(std::clamp<std::int64_t>(std::max(ax, ay), 0, n));
                const int last =
                    static_cast<int>(std::clamp<std::int64_t>(std::min(bx, by), first, n));
                std::fill(row + x0, row + x0 + first, fill_);
                std::fill(row + x0 + last, row + x1, fill_);
                if (first == last)
                    continue;
                nx += first * static_cast<std::int64_t>(C);
                ny += first * static_cast<std::int64_t>(S);
                if (quarter) {
                    const std::uint32_t* p =
                        srcBits + (H - 1 - (hh + (ny >> 16))) * srcStride + hw + (nx >> 16);
                    for (int X = x0 + first; X < x0 + last; ++X, p += quarterStep)
                        row[X] = *p;
                } else {
                    for (int X = x0 + first; X < x0 + last; ++X, nx += C, ny += S)
                        row[X] = srcBits[(H - 1 - hh - (ny >> 16)) * srcStride + hw + (nx >> 16)];
                }
            }
        }
    }
}

QImage RotateBitmap(const QImage& source, QRgb background, double angle) {
    const Rotation rotation(source, background, angle);
    if (rotation.size().isEmpty())
        return {};
    QImage out(rotation.size(), rotation.format());
    if (out.isNull())
        throw Error(QString("Not enough memory to turn a picture of %1 x %2 pixels")
                        .arg(source.width())
                        .arg(source.height()));
    // Every output pixel is written once, the background included.
    rotation.render(0, out.height(), out.bits(), out.bytesPerLine());
    return out;
}

} // namespace corvidane
