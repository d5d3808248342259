#pragma once

#include <QByteArray>
#include <QList>
#include <QSize>

#include <array>

namespace corvidane::test {

// JPEG data of one flat colour written by libjpeg with 1 (grey), 3 (RGB) or 4
// (CMYK) components; `adobe` adds or leaves out Adobe's APP14 marker. The
// first `components` values of `sample` are stored for every pixel as given.
QByteArray flatJpeg(QSize size, int components, bool adobe, std::array<unsigned char, 4> sample);

// How libjpeg writes a test picture.
struct JpegOptions {
    int components = 3; // 1 grey, 3 RGB, 4 CMYK
    bool adobe = false;
    bool progressive = false;
    int restartInterval = 0; // in MCUs; 0 writes no restart markers
};

// JPEG data of a busy pattern (gradients and fine detail, so that the picture
// data is not trivially small) written by libjpeg with `options`.
QByteArray patternJpeg(QSize size, const JpegOptions& options);

// Small real JPEG data whose frame header claims `declared` pixels: a header
// that asks for far more memory than its few hundred bytes could fill.
QByteArray jpegClaiming(QSize declared);

// The offset of the first segment marked `marker` (0xFF, marker) among the
// segments before the first scan of JPEG data; -1 when there is none.
qsizetype segmentOffset(const QByteArray& jpeg, unsigned char marker);

// JPEG data that a page of a PDF must not take, each made from a real
// baseline picture and refused with `reason` in the message.
struct DamagedJpeg {
    const char* name;
    QByteArray data;
    const char* reason;
};
QList<DamagedJpeg> damagedJpegs();

// JPEG data a PDF page takes: baseline, progressive, grey, CMYK, restart
// markers, extra APPn and COM segments, fill bytes before markers.
struct GoodJpeg {
    const char* name;
    QByteArray data;
    int width, height, components;
};
QList<GoodJpeg> goodJpegs();

} // namespace corvidane::test
