#pragma once

// Tells a blank page (an empty sheet, the unprinted back of a single-sided
// original) from a page with anything printed or written on it, from the
// page's JPEG bytes alone.
//
// The page is decoded at 1/8 of its size by the JPEG decoder's DCT scaling,
// in grey: every cell is the mean of an 8 x 8 block of the page, which costs
// little more than reading the file and averages the scanner's noise away.
// The outer 5 % of each side is not looked at (the scanner's lid shadow,
// dark edges, punched holes). The paper's own level is taken from the cells
// themselves, so tinted or recycled paper is paper too; a cell is ink when it
// is darker than the paper by kBlankInkContrast or more. Small text (a
// stroke of 3 px covers at least a third of its cell) passes that easily;
// faint show-through from the back and a light pencil line do not. The page
// is blank when fewer than kBlankMaxInkPerMillion of every million cells are
// ink, and when its paper is bright enough to be paper at all (a dark page
// such as a scanner's black test picture is never blank). The figures
// were chosen on a set of scanned sheets (300 dpi, noise, JPEG quality 86):
// the darkest cell of an empty sheet with faint show-through or a light
// pencil line is at most 25 levels below the paper, of a line of 8 pt text
// or a lone page number 84 or more; one short line of text gives about 1200
// ink cells per million, a page number "1" about 40, a speck of dust 10.

#include <QByteArray>

namespace corvidane {

// How much darker than the paper a cell must be to count as ink (grey levels
// 0..255, cells of 8 x 8 pixels).
inline constexpr int kBlankInkContrast = 32;
// Ink cells per million cells below which a page is blank.
inline constexpr int kBlankMaxInkPerMillion = 20;
// Paper darker than this is taken as something printed, not as paper.
inline constexpr int kBlankMinPaperLevel = 128;
// Pictures with fewer cells inside the margin (smaller than about 1.3 inches
// at 100 dpi) are too small to judge, and kept.
inline constexpr int kBlankMinCells = 256;

struct BlankPageMeasure {
    int paperLevel = 0;     // the paper's grey level, 0..255
    int cells = 0;          // cells inside the margin
    int inkCells = 0;       // of those, the ones darker than the paper by the contrast
    int darkestLevel = 255; // the darkest cell's grey level
    bool blank = false;

    // Ink cells per million cells looked at.
    double inkPerMillion() const;
};

// Measures the page whose JPEG bytes are `jpeg`. A picture with fewer than
// kBlankMinCells cells inside the margin is not blank. Throws corvidane::Error when the
// bytes are not a readable JPEG picture.
BlankPageMeasure measureBlankPage(const QByteArray& jpeg);

// measureBlankPage(jpeg).blank.
bool isBlankPage(const QByteArray& jpeg);

} // namespace corvidane
