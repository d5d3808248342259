/*
 * Drives picture intake through reading and page layout, and reports the first rule a result
 * breaks. The checks run in order: the kind of exception, a non-null picture, the size limits, the
 * pixel format, and the page size of the laid-out picture.
 */
#include "support/PictureIntakeExercise.h"

#include "edit/PictureIntake.h"
#include "platform/Error.h"
#include "platform/PictureReader.h"

#include <exception>

namespace corvidane::test {

QString exercisePictureIntake(const QByteArray& bytes) {
    QImage picture;
    try {
        picture = PictureReader(bytes, "fuzzed.fax");
    } catch (const Error&) {
        return {}; // refused with a message: what damaged data should get
    } catch (const std::exception& e) {
        return QString("the reader threw something else than corvidane::Error: ") + e.what();
    }
    if (picture.isNull())
        return "the reader returned no picture without an error";
    // The product is taken in qint64 so that two sides near the limit cannot overflow int before
    // the comparison with picturePixelLimit().
    if (picture.width() > kMaxPictureSide || picture.height() > kMaxPictureSide ||
        qint64(picture.width()) * picture.height() > picturePixelLimit())
        return QString("a picture over the limits came through: %1 x %2")
            .arg(picture.width())
            .arg(picture.height());
    if (picture.format() != QImage::Format_RGB32 &&
        picture.format() != QImage::Format_ARGB32_Premultiplied)
        return QString("the picture has format %1").arg(int(picture.format()));
    const QImage page = pictureOnPage(picture);
    if (page.size() != kPicturePageSize)
        return "the page is not 850 x 1100";
    return {};
}

} // namespace corvidane::test
