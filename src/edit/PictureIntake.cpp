#include "edit/PictureIntake.h"

#include "platform/Error.h"
#include "platform/JpegCodec.h"
#include "platform/PictureReader.h"
#include "project/Workspace.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <array>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace corvidane {
namespace {

constexpr std::array kAcceptedExtensions{".TIF", ".TIFF", ".BMP",  ".FAX", ".PCX", ".PCC",
                                         ".PCD", ".DIB",  ".PSD",  ".PDD", ".PNG", ".SCR",
                                         ".PSP", ".JPG",  ".JPEG", ".GIF"};

// Another writer taking the same number again and again is not to be waited
// for without end.
constexpr int kPageNumberTries = 100;

// round(quotient * side), halves to even, at least 1.
int scaledSide(double quotient, int side) {
    return std::max(1, static_cast<int>(std::nearbyint(quotient * side)));
}

QString reasonOf(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Renames `from` to `to` unless `to` exists: true when renamed, false when
// the name is taken. File systems without the no-replace rename get a hard
// link, which fails the same way on a taken name.
bool renameIfFree(const QString& from, const QString& to) {
    const QByteArray source = QFile::encodeName(from), target = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) ==
        0)
        return true;
    if (errno == EEXIST)
        return false;
    if (errno == EINVAL || errno == ENOSYS) {
        if (::link(source.constData(), target.constData()) == 0) {
            ::unlink(source.constData());
            return true;
        }
        if (errno == EEXIST)
            return false;
    }
    throw Error("Cannot create file " + to + ". " + reasonOf(errno));
}

} // namespace

bool isAcceptedPicture(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf('.');
    if (dot < 0)
        return false;
    const QString extension = name.mid(dot).toUpper();
    for (const char* accepted : kAcceptedExtensions)
        if (extension == QLatin1String(accepted))
            return true;
    return false;
}

QSize fittedPictureSize(QSize picture) {
    int w = picture.width(), h = picture.height();
    const int pageW = kPicturePageSize.width(), pageH = kPicturePageSize.height();
    if (w > pageW) {
        h = scaledSide(static_cast<double>(pageW) / w, h);
        w = pageW;
    }
    if (h > pageH) {
        w = scaledSide(static_cast<double>(pageH) / h, w);
        h = pageH;
    }
    return {w, h};
}

QImage pictureOnPage(const QImage& picture) {
    QImage page(kPicturePageSize, QImage::Format_RGB32);
    if (page.isNull())
        throw Error("There is not enough memory for a new page");
    page.fill(Qt::white);
    const QSize size = fittedPictureSize(picture.size());
    // Area averaging when the picture shrinks; a picture that fits is drawn
    // pixel for pixel.
    const QImage placed = size == picture.size() ? picture
                                                 : picture.scaled(size, Qt::IgnoreAspectRatio,
                                                                  Qt::SmoothTransformation);
    QPainter painter(&page);
    painter.drawImage(QPoint(0, 0), placed);
    return page;
}

int nextPageNumber() {
    static const QRegularExpression pattern("^page([0-9]{1,18})\\.jpg$",
                                            QRegularExpression::CaseInsensitiveOption);
    long long highest = 0;
    // Folders and links named like pages count too: their numbers are taken.
    const QStringList names =
        QDir(workFolder())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                       QDir::NoSort);
    for (const QString& name : names) {
        const auto match = pattern.match(name);
        if (match.hasMatch())
            highest = std::max(highest, match.captured(1).toLongLong());
    }
    if (highest >= INT_MAX)
        throw Error("There is no page number left after " + QString::number(highest) + " in " +
                    workFolder());
    return static_cast<int>(highest) + 1;
}

QString writeNextPage(const QByteArray& jpeg) {
    if (!ensureWorkFolder())
        throw Error("Cannot create folder " + workFolder());
    // Hidden and not ending in .jpg: the strip never shows it as a page.
    QTemporaryFile temp(QDir(workFolder()).filePath(".intake-XXXXXX.part"));
    if (!temp.open())
        throw Error("Cannot create file " + temp.fileTemplate() + ". " + temp.errorString());
    if (temp.write(jpeg) != jpeg.size() || !temp.flush() || ::fsync(temp.handle()) != 0)
        throw Error("Unable to write to " + pageFile(nextPageNumber()) + ". " +
                    (temp.error() != QFileDevice::NoError ? temp.errorString() : reasonOf(errno)));
    temp.close();
    for (int attempt = 0; attempt < kPageNumberTries; ++attempt) {
        const QString page = pageFile(nextPageNumber());
        if (renameIfFree(temp.fileName(), page)) {
            temp.setAutoRemove(false); // it is the page now
            return page;
        }
    }
    throw Error("Cannot create file " + pageFile(nextPageNumber()) +
                ". Other programs keep taking the page numbers.");
}

QString ImportPictureAsPage(const QString& path, int quality) {
    if (!isAcceptedPicture(path))
        return {};
    const QImage picture = PictureReader(path);
    return writeNextPage(encodeJpeg(pictureOnPage(picture), quality));
}

} // namespace corvidane
