#pragma once

#include <QByteArray>
#include <QImage>
#include <QPoint>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QTemporaryDir;

namespace corvidane {

class ProjectWindow;

// The page every composed page is made on: US Letter at 100 pixels per inch.
inline constexpr QSize kLayoutPageSize{850, 1100};
// Pixels of the 183 x 239 placement view to pixels of the layout page, the
// same in both directions.
inline constexpr double kPlacementFactor = 4.6;
// The size factor's range and step.
inline constexpr double kMinSizeFactor = 0.1;
inline constexpr double kMaxSizeFactor = 5.0;
inline constexpr double kSizeFactorStep = 0.01;
// One turning step, in degrees.
inline constexpr int kTurnStep = 45;
// The JPEG quality of the pages the composer adds.
inline constexpr int kComposedPageQuality = 100;
// The accepted layout's file, in the composer's private temporary folder.
inline constexpr const char* kAcceptedLayoutName = "~ConTmp.bmp";

// What a picture was read from decides how it is drawn over the layout.
enum class PictureKind {
    Jpeg,   // drawn opaque, also after turning and mirroring
    Bitmap, // every other format: the colour of its bottom-left pixel is left out
    Icon,   // drawn with its own mask
};

// The kind of picture file `bytes` hold, told by their content: the JPEG
// signature, an icon or cursor directory, anything else a bitmap.
PictureKind pictureKindOf(const QByteArray& bytes);

struct ComposerPicture {
    QImage image;
    PictureKind kind = PictureKind::Bitmap;
};

// Reads a picture file with the program's picture reader and tells its kind.
// Throws corvidane::Error with the reader's message when it cannot be read.
ComposerPicture readComposerPicture(const QString& path);

// Rounds to the nearest integer, halves to the even neighbour.
int roundHalfEven(double value);

// SizeFactor x the natural size, each side rounded half to even.
QSize scaledPictureSize(QSize natural, double factor);

// The box a picture of the scaled size `scaled` takes on the layout at
// `angle` degrees: W + round(H / 2) by H + round(W / 2) at the diagonal
// angles, the sides exchanged at 90 and 270, the scaled size at 0 and 180.
QSize placementBoxOf(QSize scaled, int angle);

// The layout page point under the placement view's pixel `viewPoint`:
// round(4.6 X), round(4.6 Y).
QPoint layoutPointOf(QPoint viewPoint);

// A new layout page: white, kLayoutPageSize.
QImage newLayoutPage();

// Draws `picture` stretched into `target` on `page` with the transparency of
// its kind (a bitmap without the colour of its bottom-left pixel, an icon
// with its mask, a JPEG opaque). Parts beyond the page are clipped.
void drawWithTransparency(QImage& page, const QRect& target, const QImage& picture,
                          PictureKind kind);

// How a picture is mirrored.
enum class MirrorAxis { LeftRight, TopBottom };

// The page "Add to Project" appends and the message it shows.
struct PageToAdd {
    QImage image;
    QString message;
};

// The import-and-convert composer without its widgets: the current picture,
// its base for turning, size factor and angle, the three views (the opened
// picture, the picture relative to the layout page, the placement on the
// layout) and the accepted layout. A view that shows nothing holds a null
// image. Steps taken before any picture was opened do nothing, except a
// size step, which shows a white page.
class Composer {
public:
    Composer();
    ~Composer();
    Composer(const Composer&) = delete;
    Composer& operator=(const Composer&) = delete;

    bool hasPicture() const { return hasPicture_; }
    PictureKind kind() const { return kind_; }
    // SourcePicture: the current picture, turned and mirrored.
    const QImage& sourcePicture() const { return source_; }
    // RotationBase: the unturned picture every turning step starts from.
    const QImage& rotationBase() const { return base_; }
    QSize naturalSize() const { return natural_; }
    double sizeFactor() const { return factor_; }
    QSize scaledSize() const { return scaled_; }
    int angle() const { return angle_; }
    QSize placementBox() const { return placementBoxOf(scaled_, angle_); }

    // The three views.
    const QImage& openedView() const { return opened_; }
    const QImage& relativeView() const { return relative_; }
    const QImage& placementView() const { return placement_; }

    // The opened picture becomes the current one and the base for turning,
    // at factor 1 and angle 0, drawn at its natural size at the top-left of
    // the relative view.
    void openPicture(const QImage& picture, PictureKind kind);
    // A step of the size control: the scaled size follows `factor` (kept in
    // the factor's range) and the relative view shows the picture at it, in
    // the placement box (what is shown is what is placed).
    void changeSize(double factor);
    // Sets the factor (and with it the scaled size) without drawing.
    void resetSizeFactor();
    // One turning step: clockwise subtracts 45 degrees, counter-clockwise
    // adds them; the picture is turned from the base. The relative view shows
    // it opaque in the placement box.
    void turn(bool clockwise);
    // Reflects the base and applies the angle to it again, so a turned
    // picture is not turned twice. The relative view shows it opaque in the
    // placement box.
    void mirror(MirrorAxis axis);
    // Places the current picture with its top-left corner at the layout
    // point under the placement view's `viewPoint`, on the accepted layout or
    // a new page.
    void placeAt(QPoint viewPoint);

    // Keeps the placement view's layout (a blank page when it is empty) as
    // the accepted layout, written to the private temporary folder.
    void acceptMove();
    bool hasAcceptedLayout() const { return !accepted_.isNull(); }
    const QImage& acceptedLayout() const { return accepted_; }
    // The accepted layout's file; empty before the first accept.
    QString acceptedLayoutFile() const;
    // The placement view shows the accepted layout again, or nothing.
    void clearLast();
    // Empties the views, sets the factor to 1 and forgets the accepted layout.
    void clearAll();

    // What "Add to Project" appends: the placement view's layout, else the
    // relative view's; nothing when both are empty.
    std::optional<PageToAdd> pageToAdd() const;
    // After "Add to Project": the views emptied, the factor 1 again; the
    // accepted layout stays.
    void finishAdd();

    // The dialog closes: the accepted layout's file is deleted and the views
    // emptied.
    void close();

private:
    void emptyViews();
    void forgetAcceptedLayout();
    // The relative view: a new page with `picture` stretched into
    // (0, 0)-`box`.
    void showRelative(const QImage& picture, QSize box);
    void setSource(QImage picture, PictureKind kind);

    bool hasPicture_ = false;
    PictureKind kind_ = PictureKind::Bitmap;
    QImage source_, base_;
    // The current picture with the transparency of its kind, made once per
    // change of the picture rather than at every placement.
    QImage drawable_;
    QSize natural_{0, 0}, scaled_{0, 0};
    double factor_ = 1;
    int angle_ = 0;

    QImage opened_, relative_, placement_;
    QImage accepted_;
    std::unique_ptr<QTemporaryDir> folder_;
};

// "Add to Project": appends the composer's page as the next page file
// (JPEG at quality 100, written whole or not at all) on the window's page
// job, which holds the project busy until the page is written; then
// refreshes the strip and shows its message. Returns whether a page is on its
// way: `ended` then runs on the window's thread once the job has ended, with
// whether the page was added, for the caller to empty the views
// (Composer::finishAdd); a failure's error box follows it, and the views stay
// as they were. With nothing to add the views are emptied at once; while the
// project is busy it refuses and nothing changes. The composer is not
// touched after this returns, so its dialog may close meanwhile.
bool addComposedPage(ProjectWindow& window, Composer& composer,
                     std::function<void(bool added)> ended);

} // namespace corvidane
