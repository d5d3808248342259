#pragma once

#include <QByteArray>

namespace corvidane {

// Metrics of the glyph-less font, in its units per em (1000).
inline constexpr int kGlyphlessAdvance = 500;
inline constexpr int kGlyphlessAscent = 800;
inline constexpr int kGlyphlessDescent = -200;

// The PostScript name of the glyph-less font.
inline constexpr const char* kGlyphlessFontName = "CorvidaneInvisibleText";

// A complete TrueType font file of two glyphs (.notdef and one more), both
// empty outlines with the advance kGlyphlessAdvance: text set in it draws
// nothing whatever its codes, which is what an invisible text layer over a
// page picture needs. Built in code, the same bytes every time.
QByteArray glyphlessTrueTypeFont();

} // namespace corvidane
