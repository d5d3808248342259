#pragma once

#include <QImage>
#include <QPainter>
#include <QRect>
#include <QSize>

#include <cstdlib>

// Pictures and pixel checks shared by the composer's tests.
namespace corvidane::test {

inline constexpr QRgb kWhite = 0xFFFFFFFF;
inline constexpr QRgb kRed = 0xFFFF0000;
inline constexpr QRgb kLime = 0xFF00FF00;
inline constexpr QRgb kBlue = 0xFF0000FF;
inline constexpr QRgb kYellow = 0xFFFFFF00;
inline constexpr QRgb kBlack = 0xFF000000;

inline QImage flat(QSize size, QRgb colour) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// White with a black square in the middle half.
inline QImage whiteBacked(QSize size) {
    QImage image = flat(size, kWhite);
    QPainter(&image).fillRect(
        QRect(size.width() / 4, size.height() / 4, size.width() / 2, size.height() / 2), kBlack);
    return image;
}

// The pixel at (x, y), opaque.
inline QRgb at(const QImage& image, int x, int y) {
    return image.pixel(x, y) | 0xFF000000u;
}

// The smallest rectangle holding every pixel that is not white.
inline QRect inkBox(const QImage& image) {
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (at(image, x, y) != kWhite)
                box |= QRect(x, y, 1, 1);
    return box;
}

// Within `slack` of `colour` in every channel (pictures that went through JPEG).
inline bool near(QRgb pixel, QRgb colour, int slack = 12) {
    return std::abs(qRed(pixel) - qRed(colour)) <= slack &&
           std::abs(qGreen(pixel) - qGreen(colour)) <= slack &&
           std::abs(qBlue(pixel) - qBlue(colour)) <= slack;
}

} // namespace corvidane::test
