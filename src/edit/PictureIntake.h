#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

namespace corvidane {

struct JpegDensity;

// The page a picture is placed on: 8.5 x 11 inches at 100 pixels per inch.
inline constexpr QSize kPicturePageSize{850, 1100};

// Whether `path` has one of the extensions picture intake takes, in any
// letter case: .tif .tiff .bmp .fax .pcx .pcc .pcd .dib .psd .pdd .png .scr
// .psp .jpg .jpeg .gif.
bool isAcceptedPicture(const QString& path);

// What is said of a file brought in as a page that is no picture intake
// takes: "PDF files cannot be brought in as pages yet" for a PDF file, else
// "<name> is not a picture file", `name` as the caller shows the file.
QString notAPictureText(const QString& name);

// The size a picture of `picture` pixels takes on the page: too wide, it is
// fitted to the page's width; then, still too tall, to its height. Each new
// side is the quotient (page side / picture side) times the other side,
// rounded to the nearest integer with halves to even, and never below 1.
// Pictures that fit keep their size.
QSize fittedPictureSize(QSize picture);

// A white page of kPicturePageSize with the picture stretched to its fitted
// size in the top-left corner (transparent parts show the white page).
QImage pictureOnPage(const QImage& picture);

// The density of the page pictureOnPage makes of a picture of `picture`
// pixels at `density`: the picture's own when it keeps its size, so its
// pixels keep their size on paper; scaled with the picture when it shrinks
// (in whole dots per inch), so it still covers the inches it did. Not known()
// when `density` is not.
JpegDensity densityOnPage(const JpegDensity& density, QSize picture);

// Writes `jpeg` as the next page file and returns its path. The data goes to
// a hidden temporary file first, which is then renamed to the page's name
// only if no file of that name exists (another writer may have taken the
// number meanwhile; the next one is tried). A failure throws
// corvidane::Error and leaves no page and no temporary file behind.
QString writeNextPage(const QByteArray& jpeg);

// Adds the picture in `path` as the next page, encoded as JPEG at `quality`
// and recording the picture's resolution (densityOnPage), and returns the
// page file written; an empty text when the extension is not
// accepted (nothing happens then, without a message). A picture that cannot
// be read throws corvidane::Error, and no page is written. The caller
// refreshes the strip.
QString ImportPictureAsPage(const QString& path, int quality);

} // namespace corvidane
