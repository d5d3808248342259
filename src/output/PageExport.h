#pragma once

#include <QImage>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace corvidane {

// The format of exported pages; its text ("jpg", "bmp", "tif") is also the
// extension of the files written.
enum class ExportKind { Jpg, Bmp, Tif };

QString exportKindText(ExportKind kind);
// The kind of a text "jpg", "bmp" or "tif"; nothing for any other text.
std::optional<ExportKind> exportKindNamed(const QString& text);

// The name chosen for an export without the extension of its last path
// component (the part from its last dot on). Dots in folder names stay.
QString ExportBase(const QString& chosen);
// base + "-Page" + n + ".ext": page n of an exported project.
QString exportProjectFileName(const QString& base, int page, ExportKind kind);
// base + ".ext": a page exported alone.
QString exportPageFileName(const QString& base, ExportKind kind);

// A page file decoded: a colour JPEG gives a 24-bit picture
// (Format_RGB888), a greyscale JPEG an 8-bit one (Format_Indexed8 with 256
// grey levels). Throws corvidane::Error when the file cannot be read or is
// not a JPEG picture.
QImage ConvertJPEG2BMP(const QString& fileName);

// Writes one page file as `target` in `kind`: JPEG by byte copy (CopyFileTo),
// BMP and TIFF decoded and written in the picture's own pixel format. A
// target in the project's working folder is refused (OutputPlace.h).
void exportPicture(const QString& pageFile, const QString& target, ExportKind kind);

// Writes pages 1 ... count of the work folder as base-Page<n>.<ext>; returns
// the files written. The first failure ends the export; files written before
// it stay. `progress`, when given, is called with each page's number before
// it is written.
QStringList exportProject(ExportKind kind, const QString& base, int count,
                          const std::function<void(int page)>& progress = {});

// Writes one page file as base.<ext>; returns the file written.
QString exportSelectedPage(ExportKind kind, const QString& pageFile, const QString& base);

} // namespace corvidane
