/*
 * Holds the import-and-convert composer's state and the helpers it draws with. A picture is read
 * and given a kind from its bytes, then opened into Composer. Sizing, turning and mirroring all
 * start from an unturned base, and each change rebuilds the relative view on a fresh white layout
 * page. Placements are drawn onto a copy of the accepted layout, and accepting writes that layout
 * as a BMP into a temporary folder made on first use. addComposedPage hands the chosen view to the
 * window's page job as a JPEG.
 */
#include "compose/Composer.h"

#include "edit/PictureIntake.h"
#include "edit/RotImg.h"
#include "platform/Error.h"
#include "platform/JpegCodec.h"
#include "platform/JpegEncoder.h"
#include "platform/PictureReader.h"
#include "platform/Prompter.h"
#include "platform/SafeFile.h"
#include "project/PageJob.h"
#include "project/ProjectWindow.h"

#include <QBuffer>
#include <QDir>
#include <QPainter>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>

namespace corvidane {
namespace {

// pageToAdd pairs the placement view's page with kPreviewAdded and the relative view's page with
// kLayoutAdded.
const char* const kPreviewAdded = "Preview Image Added to PDF Project";
const char* const kLayoutAdded = "Layout Image Added to PDF Project";

// The corners a turn adds: white, and transparent for a picture that has a
// mask of its own, so that an icon keeps showing only itself.
QRgb turnBackground(const QImage& picture) {
    return picture.hasAlphaChannel() ? qRgba(255, 255, 255, 0) : qRgb(255, 255, 255);
}

// `picture` with the transparency of its kind as its alpha channel.
QImage withTransparencyOf(const QImage& picture, PictureKind kind) {
    if (kind != PictureKind::Bitmap || picture.isNull())
        return picture;
    QImage keyed = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (keyed.isNull())
        throw Error("There is not enough memory for the picture");
    // The key is the first pixel of the last row. Every pixel anywhere with exactly that
    // premultiplied value becomes 0, fully transparent, so a matching colour inside the subject
    // vanishes too.
    const QRgb key = reinterpret_cast<const QRgb*>(keyed.constScanLine(keyed.height() - 1))[0];
    for (int y = 0; y < keyed.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(keyed.scanLine(y));
        std::replace(row, row + keyed.width(), key, QRgb{0});
    }
    return keyed;
}

// Draws `picture` stretched into `target`, pixel by pixel (no smoothing, so
// a left-out colour leaves no fringe), over what the page holds.
void drawStretched(QImage& page, const QRect& target, const QImage& picture) {
    if (picture.isNull() || target.isEmpty())
        return;
    QPainter painter(&page);
    // The painter is clipped to the page, so a placement running past the right or bottom edge is
    // cut off rather than refused.
    painter.drawImage(QRectF(target), picture);
}

void checkMemory(const QImage& image) {
    if (image.isNull())
        throw Error("There is not enough memory for the picture");
}

} // namespace

PictureKind pictureKindOf(const QByteArray& bytes) {
    // Only the first bytes are checked, so the kind comes from the content, not the file name.
    // Anything unmatched counts as a Bitmap and gets keyed.
    if (bytes.startsWith("\xFF\xD8\xFF"))
        return PictureKind::Jpeg;
    // An icon directory with at least one icon.
    if (bytes.size() >= 6 && bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 1 && bytes[3] == 0 &&
        (bytes[4] != 0 || bytes[5] != 0))
        return PictureKind::Icon;
    return PictureKind::Bitmap;
}

ComposerPicture readComposerPicture(const QString& path) {
    const QByteArray bytes = readWholeFile(path, kMaxPictureFileBytes);
    QImage image = PictureReader(bytes, path);
    return {std::move(image), pictureKindOf(bytes)};
}

int roundHalfEven(double value) {
    // std::nearbyint follows the current rounding mode, which by default sends halves to the even
    // neighbour: 2.5 gives 2, 3.5 gives 4.
    return static_cast<int>(std::nearbyint(value));
}

QSize scaledPictureSize(QSize natural, double factor) {
    // Example: 201 x 100 at factor 0.5 gives 100.5 x 50; the half rounds to even, so the result is
    // 100 x 50.
    return {roundHalfEven(factor * natural.width()), roundHalfEven(factor * natural.height())};
}

QSize placementBoxOf(QSize scaled, int angle) {
    const int w = scaled.width(), h = scaled.height();
    // The double modulo folds negative angles into 0..359, so -45 becomes 315. Any angle not
    // listed, including 0 and 180, keeps the scaled size.
    switch (((angle % 360) + 360) % 360) {
    case 45:
    case 135:
    case 225:
    case 315:
        // Example: 100 x 60 at 45 degrees gives 100 + 30 by 60 + 50, a 130 x 110 box.
        return {w + roundHalfEven(h / 2.0), h + roundHalfEven(w / 2.0)};
    case 90:
    case 270:
        return {h, w};
    default:
        return {w, h};
    }
}

QPoint layoutPointOf(QPoint viewPoint) {
    // Example: view pixel (10, 20) lands at (46, 92), and the far pixel (182, 238) lands at (837,
    // 1095).
    return {roundHalfEven(kPlacementFactor * viewPoint.x()),
            roundHalfEven(kPlacementFactor * viewPoint.y())};
}

QImage newLayoutPage() {
    QImage page(kLayoutPageSize, QImage::Format_RGB32);
    checkMemory(page);
    page.fill(Qt::white);
    return page;
}

void drawWithTransparency(QImage& page, const QRect& target, const QImage& picture,
                          PictureKind kind) {
    drawStretched(page, target, withTransparencyOf(picture, kind));
}

Composer::Composer() = default;
Composer::~Composer() = default;

void Composer::setSource(QImage picture, PictureKind kind) {
    // This throws before any member changes, and the keyed copy is made before assigning, so a
    // failure leaves the previous picture, drawable and kind in place.
    checkMemory(picture);
    QImage drawable = withTransparencyOf(picture, kind);
    source_ = std::move(picture);
    drawable_ = std::move(drawable);
    kind_ = kind;
}

void Composer::showRelative(const QImage& picture, QSize box) {
    QImage page = newLayoutPage();
    drawStretched(page, QRect(QPoint(0, 0), box), picture);
    relative_ = std::move(page);
}

void Composer::openPicture(const QImage& picture, PictureKind kind) {
    if (picture.isNull())
        throw Error("There is no picture to open");
    setSource(picture, kind);
    base_ = picture;
    hasPicture_ = true;
    natural_ = picture.size();
    factor_ = 1;
    scaled_ = natural_;
    angle_ = 0;
    opened_ = picture;
    showRelative(drawable_, natural_);
}

void Composer::changeSize(double factor) {
    // sizeFactor reports the clamped value, not the one passed in.
    factor_ = std::clamp(factor, kMinSizeFactor, kMaxSizeFactor);
    scaled_ = scaledPictureSize(natural_, factor_);
    // Before any picture the view shows a white page. A turned picture is
    // shown in the box it is placed in, not squeezed into the unturned one.
    showRelative(hasPicture_ ? drawable_ : QImage(), placementBox());
}

void Composer::resetSizeFactor() {
    factor_ = 1;
    scaled_ = natural_;
}

void Composer::turn(bool clockwise) {
    if (!hasPicture_)
        return;
    // Example: from 0, clockwise gives (0 + 315) % 360 = 315 and counter-clockwise gives 45.
    // Adding 360 keeps the clockwise sum non-negative.
    const int angle = clockwise ? (angle_ + 360 - kTurnStep) % 360 : (angle_ + kTurnStep) % 360;
    // Always from the base, so that turning does not wear the picture down.
    QImage turned = RotateBitmap(base_, turnBackground(base_), angle);
    angle_ = angle;
    setSource(std::move(turned), kind_);
    showRelative(source_, placementBox());
}

void Composer::mirror(MirrorAxis axis) {
    if (!hasPicture_)
        return;
    const bool leftRight = axis == MirrorAxis::LeftRight;
    // mirrored takes (horizontal, vertical), so LeftRight flips horizontally and TopBottom
    // vertically.
    QImage base = base_.mirrored(leftRight, !leftRight);
    checkMemory(base);
    QImage current = angle_ == 0 ? base : RotateBitmap(base, turnBackground(base), angle_);
    base_ = std::move(base);
    setSource(std::move(current), kind_);
    showRelative(source_, placementBox());
}

void Composer::placeAt(QPoint viewPoint) {
    if (!hasPicture_)
        return;
    // A QImage copy detaches when drawn on, so accepted_ stays unchanged. Each call starts again
    // from the accepted layout, so a drag moves one copy of the picture instead of leaving a
    // trail.
    QImage layout = hasAcceptedLayout() ? accepted_ : newLayoutPage();
    drawStretched(layout, QRect(layoutPointOf(viewPoint), placementBox()), drawable_);
    placement_ = std::move(layout);
}

QString Composer::acceptedLayoutFile() const {
    return folder_ ? folder_->filePath(kAcceptedLayoutName) : QString();
}

void Composer::acceptMove() {
    const QImage layout = placement_.isNull() ? newLayoutPage() : placement_;
    if (!folder_) {
        // Qt gives no temporary folder when TMPDIR names none: never fall
        // back to the root folder.
        const QString temp = QDir::tempPath();
        if (temp.isEmpty())
            throw Error("Cannot create folder in " + qEnvironmentVariable("TMPDIR") +
                        ". The temporary folder does not exist.");
        // QTemporaryDir replaces the trailing XXXXXX with a unique suffix. folder_ is kept only
        // once the folder is valid, so a failure lets the next accept try again.
        auto folder = std::make_unique<QTemporaryDir>(temp + "/corvidane-compose-XXXXXX");
        if (!folder->isValid())
            throw Error("Cannot create folder " + folder->path() + ". " + folder->errorString());
        folder_ = std::move(folder);
    }
    QByteArray bitmap;
    QBuffer buffer(&bitmap);
    buffer.open(QIODevice::WriteOnly);
    // The BMP is encoded in memory first, so a failed encode throws before the file or accepted_
    // is touched.
    if (!layout.save(&buffer, "BMP"))
        throw Error("Unable to write to " + acceptedLayoutFile() +
                    ". There is not enough memory for the layout.");
    writeFileAtomically(acceptedLayoutFile(), bitmap);
    // accepted_ is set last, so it changes only after the file was written.
    accepted_ = layout;
}

void Composer::forgetAcceptedLayout() {
    accepted_ = QImage();
    folder_.reset(); // the folder goes with the file in it
}

void Composer::emptyViews() {
    opened_ = relative_ = placement_ = QImage();
}

void Composer::clearLast() {
    placement_ = accepted_;
}

void Composer::clearAll() {
    emptyViews();
    resetSizeFactor();
    forgetAcceptedLayout();
}

std::optional<PageToAdd> Composer::pageToAdd() const {
    if (!placement_.isNull())
        return PageToAdd{placement_, kPreviewAdded};
    if (!relative_.isNull())
        return PageToAdd{relative_, kLayoutAdded};
    return std::nullopt;
}

void Composer::finishAdd() {
    emptyViews();
    resetSizeFactor();
}

void Composer::close() {
    forgetAcceptedLayout();
    emptyViews();
}

bool addComposedPage(ProjectWindow& window, Composer& composer,
                     std::function<void(bool added)> ended) {
    const std::optional<PageToAdd> page = composer.pageToAdd();
    if (!page) {
        // With nothing to add, no job starts, yet the views are emptied and the factor reset.
        composer.finishAdd();
        return false;
    }
    if (window.refuseWhileBusy())
        return false;
    PageJob::of(window).start(
        window.projectBusy().hold(Activity::PageCommand), QString(),
        [image = page->image](const PageJob::Step& step) {
            step(1, 1);
            writeNextPage(encodeJpegOptimized(image, kComposedPageQuality));
        },
        [&window, message = page->message, ended = std::move(ended)](bool added) {
            if (added) {
                window.RefreshStrip();
                showMessage(message);
            }
            // ended runs whether or not the page was added, so the caller can re-enable its dialog
            // either way.
            ended(added);
        });
    return true;
}

} // namespace corvidane
