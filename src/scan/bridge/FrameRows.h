#pragma once

// SANE's rows of image data turned into rows of a packed DIB. A page shows
// as 1-bit line art (SANE's grey frames of depth 1), 8-bit grey (grey frames
// of depth 8 or 16) or 24-bit colour (one RGB frame, or three frames of one
// colour each). SANE sends red, green, blue, 16-bit samples in host order and
// 1-bit samples leftmost pixel in the high bit; the DIB keeps blue, green,
// red, the high byte of a 16-bit sample, and its line art through a colour
// table in which SANE's 1 bits are black.

#include "scan/Dib.h"

#include <sane/sane.h>

#include <cstdint>
#include <vector>

namespace corvidane::sane {

// The DIB's bits per pixel for a page whose first frame has `format` and
// `depth`: 1, 8 or 24.
int dibBitCount(SANE_Frame format, int depth);

// The DIB's colour table at `bitCount`: white then black for line art, 256
// steps of grey for 8 bits, none for colour.
std::vector<dib::RgbQuad> dibColourTable(int bitCount);

// The byte of a pixel of a 24-bit DIB that a frame of one colour fills:
// blue 0, green 1, red 2; -1 for a frame of all colours or of grey.
int dibChannel(SANE_Frame format);

// Turns one frame's rows into DIB rows, by a routine chosen once for the
// frame's format and depth (1, 8 or 16).
class FrameRows {
public:
    FrameRows(SANE_Frame format, int depth);

    // SANE's row `in` of `width` pixels into the DIB row `out`: the bytes of
    // its pixels, without the row's padding; a frame of one colour writes
    // only that colour's byte of each pixel.
    void convert(const unsigned char* in, unsigned char* out, std::int64_t width) const {
        routine_(in, out, width, channel_);
    }

private:
    using Routine = void (*)(const unsigned char* in, unsigned char* out, std::int64_t width,
                             int channel);
    Routine routine_ = nullptr;
    int channel_ = 0;
};

} // namespace corvidane::sane
