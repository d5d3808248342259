/*
 * Turns page names into project pages, reads page files, and composes and writes stamped pages.
 * loadPage keeps the decoded image with a SHA-256 digest of the exact bytes it came from, and
 * pageDigest later hashes the file on disk again, so an equal digest means the file is byte for
 * byte what was loaded. WorkingCopy::store saves the decoded image as a BMP in a temporary folder
 * of its own and keeps the page, size and digest. WorkingCopy::read reloads that BMP as RGB32 for
 * each placement, which is the format drawBitmap and drawLetters assert for the page they draw
 * into.
 */
#include "annotate/StampPage.h"

#include "platform/Error.h"
#include "platform/JpegCodec.h"
#include "platform/JpegEncoder.h"
#include "platform/JpegImage.h"
#include "platform/SafeFile.h"
#include "project/Workspace.h"

#include <QCryptographicHash>
#include <QDir>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace corvidane {

// Gives "Page1" to "Page<pageCount>"; a count of zero or less gives an empty list, and max(0, …)
// keeps reserve from getting a negative size.
QStringList projectPageNames(int pageCount) {
    QStringList names;
    names.reserve(std::max(0, pageCount));
    for (int n = 1; n <= pageCount; ++n)
        names << QString("Page%1").arg(n);
    return names;
}

namespace {

// The number of "Page<n>", n from 1 without leading zeros; 0 for any other
// text (and for numbers too large to be a page). Stricter than page file
// names: "Page" as written, no leading zeros.
int numberOfPageName(const QString& name) {
    // Rejects "Page" alone, "page3" and "Page07" here; the rest of the parsing goes to the page
    // file name parser, by giving it the name as a ".jpg" file name.
    if (!name.startsWith(QLatin1String("Page")) || name.size() < 5 || name.at(4) == u'0')
        return 0;
    return pageNumberFromName(QString(name + ".jpg")).value_or(0);
}

QByteArray digestOf(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

} // namespace

ProjectPage projectPage(const QString& name, int pageCount) {
    const QString trimmed = name.trimmed();
    const int n = numberOfPageName(trimmed);
    if (n >= 1 && n <= pageCount)
        return {trimmed, n, pageFile(n)};
    // Names longer than 80 characters are cut to 80 plus "..." in the error; with 12 pages,
    // "Page13" gives "its pages are Page1 to Page12".
    const QString shown = trimmed.size() > 80 ? trimmed.left(80) + "..." : trimmed;
    if (pageCount <= 0)
        throw Error("\"" + shown + "\" is not a page of this project: the project has no pages.");
    if (pageCount == 1)
        throw Error("\"" + shown + "\" is not a page of this project: the only page is Page1.");
    throw Error(QString("\"%1\" is not a page of this project: its pages are Page1 to Page%2.")
                    .arg(shown)
                    .arg(pageCount));
}

LoadedPage loadProjectPage(const QString& name, int pageCount) {
    return loadPage(projectPage(name, pageCount));
}

LoadedPage loadPage(const ProjectPage& page) {
    LoadedPage loaded;
    loaded.page = page;
    // The file's version is taken before its bytes are read, and the digest comes from the same
    // bytes that are decoded.
    loaded.read = FileVersion::of(page.path);
    const QByteArray bytes = readJpegFile(loaded.page.path);
    loaded.image = decodeJpeg(bytes, loaded.page.path);
    loaded.digest = digestOf(bytes);
    return loaded;
}

QByteArray pageDigest(const QString& path) {
    try {
        return digestOf(readWholeFile(path));
    } catch (const Error&) {
        // SHA-256 is never empty, so an empty result means the file could not be read.
        return {};
    }
}

// Rounds half to even: 2550 / 170 gives 15 exactly, 425 / 170 is 2.5 and gives 2, and 255 / 170 is
// 1.5 and gives 2.
PreviewScale previewScale(QSize page) {
    // Whole-number arithmetic, so a half is exactly a half.
    const auto nearestEven = [](int length, int per) {
        const int q = length / per, r = length % per;
        if (2 * r > per || (2 * r == per && q % 2 == 1))
            return q + 1;
        return q;
    };
    return {nearestEven(page.width(), 170), nearestEven(page.height(), 220)};
}

QPoint toPage(QPoint preview, PreviewScale scale) {
    // With scale 15 in both directions, preview (10, 20) is page (150, 300).
    return {preview.x() * scale.x, preview.y() * scale.y};
}

double estimatedDpi(int pageWidth) {
    // Takes the page to be 8.5 inches wide: 2550 pixels give 300 dpi.
    return pageWidth / 8.5;
}

bool wantsRescan(double dpi) {
    // A 2800-pixel-wide page gives about 329.4 dpi, which asks for a rescan.
    return dpi > 324;
}

int noteLevel(double dpi) {
    // The first test that holds wins.
    if (dpi < 150)
        return 1;
    if (dpi > 149 && dpi < 250)
        return 2;
    return 3;
}

// Differs from noteLevel between 149 and 150: 149.5 dpi gives level 2 here but level 1 there.
int watermarkLevel(double dpi) {
    // Each later test overrides an earlier one.
    int level = 1;
    if (dpi < 150)
        level = 1;
    if (dpi > 149 && dpi < 250)
        level = 2;
    if (dpi > 249)
        level = 3;
    return level;
}

void drawBitmap(QImage& page, const QImage& bitmap, QPoint corner, bool keyed) {
    if (page.isNull() || bitmap.isNull())
        return;
    Q_ASSERT(page.format() == QImage::Format_RGB32);
    const QImage source = bitmap.format() == QImage::Format_RGB32
                              ? bitmap
                              : bitmap.convertToFormat(QImage::Format_RGB32);
    // The bitmap is clipped to the page, so a corner partly off the page draws only the part that
    // overlaps.
    const QRect target = QRect(corner, source.size()).intersected(QRect(QPoint(0, 0), page.size()));
    if (target.isEmpty())
        return;
    // When keyed, the source's bottom-left pixel is the colour left out, so every pixel of that
    // colour leaves the page as it was.
    const std::uint32_t key =
        keyed ? reinterpret_cast<const std::uint32_t*>(source.constScanLine(source.height() - 1))[0]
              : 0;
    // Offset into the source row when the corner lies left of the page's edge.
    const int sx = target.left() - corner.x();
    const int width = target.width();
    for (int y = target.top(); y <= target.bottom(); ++y) {
        const auto* from =
            reinterpret_cast<const std::uint32_t*>(source.constScanLine(y - corner.y())) + sx;
        auto* to = reinterpret_cast<std::uint32_t*>(page.scanLine(y)) + target.left();
        if (!keyed) {
            std::copy(from, from + width, to);
            continue;
        }
        for (int x = 0; x < width; ++x)
            if (from[x] != key)
                to[x] = from[x];
    }
}

namespace {

// The ink over the page at `alpha` (0 to 255), one channel.
int blended(int page, int ink, int alpha) {
    // The ±127 before dividing rounds to the nearest value: page 255, ink 0 and alpha 128 give 255
    // − 128 = 127, and alpha 255 gives exactly the ink.
    return page + ((ink - page) * alpha + (ink >= page ? 127 : -127)) / 255;
}

} // namespace

// The bitmap holds the letters in ink on the background; each pixel's coverage becomes an alpha
// for blending the ink over the page.
void drawLetters(QImage& page, const QImage& bitmap, QPoint corner, QRgb background, QRgb ink) {
    if (page.isNull() || bitmap.isNull())
        return;
    Q_ASSERT(page.format() == QImage::Format_RGB32);
    // Coverage is read on the channel where ink and background differ most.
    const int inks[] = {qRed(ink), qGreen(ink), qBlue(ink)};
    const int backgrounds[] = {qRed(background), qGreen(background), qBlue(background)};
    int channel = 0;
    // On a tie the earlier channel is kept, so black ink on white uses red.
    for (int c = 1; c < 3; ++c)
        if (std::abs(inks[c] - backgrounds[c]) > std::abs(inks[channel] - backgrounds[channel]))
            channel = c;
    const int span = inks[channel] - backgrounds[channel];
    // Ink equal to the background on every channel gives no coverage to read, so nothing is drawn.
    if (span == 0)
        return;
    const QImage source = bitmap.format() == QImage::Format_RGB32
                              ? bitmap
                              : bitmap.convertToFormat(QImage::Format_RGB32);
    const QRect target = QRect(corner, source.size()).intersected(QRect(QPoint(0, 0), page.size()));
    const auto channelOf = [channel](QRgb pixel) {
        return channel == 0 ? qRed(pixel) : channel == 1 ? qGreen(pixel) : qBlue(pixel);
    };
    for (int y = target.top(); y <= target.bottom(); ++y) {
        const auto* from = reinterpret_cast<const QRgb*>(source.constScanLine(y - corner.y()));
        auto* to = reinterpret_cast<QRgb*>(page.scanLine(y));
        for (int x = target.left(); x <= target.right(); ++x) {
            const int covered = (channelOf(from[x - corner.x()]) - backgrounds[channel]) * 255;
            // With black on white the span is −255: a red value of 128 gives (−32385 − 127) / −255
            // = 127. The clamp sends values beyond the ink or the background to 255 or 0.
            const int alpha = std::clamp((covered + span / 2) / span, 0, 255);
            if (alpha == 0)
                continue;
            const QRgb under = to[x];
            to[x] =
                qRgb(blended(qRed(under), inks[0], alpha), blended(qGreen(under), inks[1], alpha),
                     blended(qBlue(under), inks[2], alpha));
        }
    }
}

void writeStampedPage(const QImage& image, const QString& path,
                      const std::optional<FileVersion>& read) {
    // The stamp is burnt into the page it was placed on, so the page keeps
    // the resolution that file records.
    const QByteArray jpeg =
        withJpegDensity(encodeJpegOptimized(image, kStampQuality), readJpegFileDensity(path));
    // With a known version the file is replaced only if it is unchanged since then; without one it
    // is written atomically.
    if (read)
        replaceFileIfUnchanged(path, jpeg, *read, shownPageName(path));
    else
        writeFileAtomically(path, jpeg);
}

// --- WorkingCopy ---------------------------------------------------------------

namespace {
const char* const kWorkingCopyName = "~tmp.bmp";
}

WorkingCopy::WorkingCopy(QString tag) : tag_(std::move(tag)) {}

WorkingCopy::~WorkingCopy() = default;
WorkingCopy::WorkingCopy(WorkingCopy&&) noexcept = default;
WorkingCopy& WorkingCopy::operator=(WorkingCopy&&) noexcept = default;

QString WorkingCopy::file() const {
    return dir_ ? dir_->filePath(kWorkingCopyName) : QString();
}

void WorkingCopy::store(const LoadedPage& page) {
    clear();
    auto dir = std::make_unique<QTemporaryDir>(
        QDir(QDir::tempPath()).filePath("corvidane-" + tag_ + "-XXXXXX"));
    if (!dir->isValid())
        throw Error("Cannot create a working folder for the page in " + QDir::tempPath() + ". " +
                    dir->errorString());
    const QString path = dir->filePath(kWorkingCopyName);
    QImageWriter writer(path, "bmp");
    if (!writer.write(page.image))
        throw Error("Cannot create file " + path + ". " + writer.errorString());
    // The folder is kept only after the BMP is written; on a throw it goes with the local pointer,
    // and clear() has already emptied the copy.
    dir_ = std::move(dir);
    page_ = page.page;
    size_ = page.image.size();
    digest_ = page.digest;
}

QImage WorkingCopy::load() const {
    if (!dir_)
        throw Error("No page is loaded");
    return read(file(), size_);
}

// Static, so a worker needs only the file and size, not the object. A size mismatch is treated as
// an unreadable working copy.
QImage WorkingCopy::read(const QString& file, QSize size) {
    QImageReader reader(file, "bmp");
    QImage image = reader.read();
    if (image.isNull() || image.size() != size)
        throw Error("Unable to read the working copy " + file + ". " + reader.errorString());
    return image.format() == QImage::Format_RGB32 ? image
                                                  : image.convertToFormat(QImage::Format_RGB32);
}

void WorkingCopy::clear() {
    // Dropping the QTemporaryDir removes its folder and the BMP in it.
    dir_.reset();
    page_ = {};
    size_ = {};
    digest_.clear();
}

} // namespace corvidane
