#pragma once

#include "platform/SafeFile.h"

#include <QByteArray>
#include <QImage>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QTemporaryDir;

namespace corvidane {

// --- which page ------------------------------------------------------------

// A page of the project, named as the annotation dialogs name it: "Page3"
// for WorkFolder/Page3.jpg.
struct ProjectPage {
    QString name;
    int number = 0;
    QString path;
};

// The names the dialogs list: "Page1" ... "Page<pageCount>".
QStringList projectPageNames(int pageCount);

// The page called `name` (spaces around it ignored) in a project of
// `pageCount` pages. Only "Page" followed by a number from 1 to pageCount,
// written without leading zeros, names a page; for anything else (another
// file name, a path, Page0, Page01, a number beyond the last page) it throws
// corvidane::Error saying which names are pages. Nothing is read or written.
ProjectPage projectPage(const QString& name, int pageCount);

// --- the loaded page ---------------------------------------------------------

// A project page as read for stamping: its picture and a digest of the file's
// bytes, by which a later change of the file is noticed.
struct LoadedPage {
    ProjectPage page;
    QImage image; // Format_RGB32, the page's size
    QByteArray digest;
    FileVersion read; // the file as it was read
};

// Reads and decodes the file of `page`; throws corvidane::Error.
LoadedPage loadPage(const ProjectPage& page);

// Reads and decodes the project page called `name` (projectPage's rules, then
// the JPEG reader's). Throws corvidane::Error; nothing is written.
LoadedPage loadProjectPage(const QString& name, int pageCount);

// The digest loadProjectPage keeps of the file now at `path`; empty when it
// cannot be read.
QByteArray pageDigest(const QString& path);

// --- the mapping from the preview to the page ---------------------------------

// The preview both dialogs show the page in.
inline constexpr QSize kPreviewSize{170, 216};

// Page pixels per preview pixel: width / 170 and height / 220, each rounded to
// the nearest whole number with halves going to the even one.
struct PreviewScale {
    int x = 0;
    int y = 0;
};
PreviewScale previewScale(QSize page);

// The preview point (x, y) in page pixels.
QPoint toPage(QPoint preview, PreviewScale scale);

// A page's width divided by 8.5: the resolution it would have if it were a
// letter-wide sheet.
double estimatedDpi(int pageWidth);

// Pages above 324 dpi get this message when they are loaded; work goes on.
bool wantsRescan(double dpi);
inline constexpr const char* kRescanText = "For best results, please rescan at 300 dpi or less!";

// The size classes of the stamped bitmaps. They differ on purpose: a note is
// level 1 below 150 dpi, 2 below 250, 3 above (page widths 1274 | 1275 and
// 2124 | 2125); a watermark is level 2 from just above 149 dpi and 3 from just
// above 249 (widths 1266 | 1267 and 2116 | 2117).
int noteLevel(double dpi);
int watermarkLevel(double dpi);

// --- drawing and writing --------------------------------------------------------

// Draws `bitmap` onto `page` (both Format_RGB32) with its top-left corner at
// `corner`, clipped to the page. When `keyed`, the pixels of the colour of
// the bitmap's bottom-left pixel are left out.
void drawBitmap(QImage& page, const QImage& bitmap, QPoint corner, bool keyed);

// Draws the letters of `bitmap` (text of colour `ink` drawn on a plain
// `background`) onto `page` (Format_RGB32) with the bitmap's top-left corner
// at `corner`, clipped to the page. Each pixel's coverage, how far it lies
// from the background towards the ink, becomes the ink's alpha over the
// page: a letter's whole pixels are the ink, its anti-aliased edge blends the
// ink with the page, and nothing of the background reaches the page. Letters
// of the background's own colour leave the page as it was.
void drawLetters(QImage& page, const QImage& bitmap, QPoint corner, QRgb background, QRgb ink);

// A page with a stamp drawn in, and what it was composed on: the page's name
// and the generation of the page list at that time. It may only be written
// to that page while the list is still of that generation.
struct ComposedPage {
    QImage image;
    QString pageName;
    quint64 generation = 0;

    bool isNull() const { return image.isNull(); }
    bool belongsTo(const QString& name, quint64 currentGeneration) const {
        return !image.isNull() && pageName == name && generation == currentGeneration;
    }
};

// The quality of stamped pages.
inline constexpr int kStampQuality = 90;

// Writes `image` as a colour JPEG at quality 90 beside `path` and renames it
// over the page: after any failure the page is as it was.
// With `read`, only over the file as it was read then: a page another
// program changed meanwhile is not overwritten (replaceFileIfUnchanged).
void writeStampedPage(const QImage& image, const QString& path,
                      const std::optional<FileVersion>& read = std::nullopt);

// The loaded page without any stamp, kept as an uncompressed bitmap in a
// private temporary folder of its own (not beside the program, whose folder
// may not be writable), so that each placement starts again from it and a
// large page is not held twice in memory between placements. Each dialog has
// its own. The folder goes with clear() and with the object.
class WorkingCopy {
public:
    // `tag` names the folder, e.g. "sticky".
    explicit WorkingCopy(QString tag);
    ~WorkingCopy();
    WorkingCopy(const WorkingCopy&) = delete;
    WorkingCopy& operator=(const WorkingCopy&) = delete;
    // A copy made on a worker is handed over whole; the copy replaced goes.
    WorkingCopy(WorkingCopy&&) noexcept;
    WorkingCopy& operator=(WorkingCopy&&) noexcept;

    // Replaces the copy with `page`. Throws corvidane::Error when it cannot
    // be written; the copy is then empty.
    void store(const LoadedPage& page);
    // The copy as a new image. Throws corvidane::Error when there is none or
    // it cannot be read.
    QImage load() const;
    // The copy in `file` (file()) of `size` (size()) as a new image, read
    // without the object, so on any thread. Throws corvidane::Error when it
    // cannot be read.
    static QImage read(const QString& file, QSize size);
    // Deletes the copy and its folder.
    void clear();

    bool isEmpty() const { return !dir_; }
    const QString& tag() const { return tag_; }
    const ProjectPage& page() const { return page_; }
    QSize size() const { return size_; }
    const QByteArray& digest() const { return digest_; }
    // The file that holds the copy; empty when there is none.
    QString file() const;

private:
    QString tag_;
    std::unique_ptr<QTemporaryDir> dir_;
    ProjectPage page_;
    QSize size_;
    QByteArray digest_;
};

} // namespace corvidane
