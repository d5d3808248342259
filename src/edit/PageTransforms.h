#pragma once

#include <QString>

namespace corvidane {

// The quality of pages rewritten by a transform.
inline constexpr int kTransformQuality = 90;

// Turns the page file at `path` by `angle` degrees (positive counter-clockwise)
// on a white background and writes it back as a baseline three-component JPEG
// at quality 90, whatever it was before. The new page is written beside the
// old one and renamed over it, so after any failure the file is the old page
// or the new one. Throws corvidane::Error; the file is then unchanged.
void rotatePageFile(const QString& path, int angle);

// Mirrors the page file at `path` left to right, written back as above.
void mirrorPageFile(const QString& path);

} // namespace corvidane
