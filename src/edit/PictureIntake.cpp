#include "edit/PictureIntake.h"

#include "platform/Error.h"
#include "platform/JpegCodec.h"
#include "platform/JpegEncoder.h"
#include "platform/JpegImage.h"
#include "platform/PictureReader.h"
#include "project/Workspace.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QRandomGenerator>

#include <array>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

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

// A hidden file in the work folder for a page being written (not ending in
// .jpg, so the strip never shows it), removed again unless kept. It is
// created with the permissions every new file gets (0666 less the umask).
class PendingFile {
public:
    explicit PendingFile(const QString& folder) {
        for (int attempt = 0; attempt < kPageNumberTries; ++attempt) {
            path_ = QDir(folder).filePath(
                QString(".intake-%1.part")
                    .arg(QRandomGenerator::global()->generate64(), 16, 16, QChar('0')));
            fd_ = ::open(QFile::encodeName(path_).constData(),
                         O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd_ >= 0)
                return;
            if (errno != EEXIST)
                break;
        }
        throw Error("Cannot create file " + path_ + ". " + reasonOf(errno));
    }
    ~PendingFile() {
        if (fd_ >= 0)
            ::close(fd_);
        if (!kept_)
            ::unlink(QFile::encodeName(path_).constData());
    }
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // Writes all of `bytes` and flushes them to the disk; `target` names the
    // page in the message of a failure.
    void write(const QByteArray& bytes, const QString& target) {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n =
                ::write(fd_, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                fail(target);
            done += n;
        }
        if (::fsync(fd_) != 0)
            fail(target);
        const int fd = std::exchange(fd_, -1);
        if (::close(fd) != 0)
            fail(target);
    }
    void keep() { kept_ = true; }
    const QString& path() const { return path_; }

private:
    [[noreturn]] static void fail(const QString& target) {
        throw Error("Unable to write to " + target + ". " +
                    (errno == 0 ? QString("Nothing was written.") : reasonOf(errno)));
    }

    QString path_;
    int fd_ = -1;
    bool kept_ = false;
};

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

QString notAPictureText(const QString& name) {
    if (name.endsWith(".pdf", Qt::CaseInsensitive))
        return "PDF files cannot be brought in as pages yet";
    return name + " is not a picture file";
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

JpegDensity densityOnPage(const JpegDensity& density, QSize picture) {
    const QSize placed = fittedPictureSize(picture);
    if (!density.known() || placed == picture)
        return density;
    const double toInches = density.units == 2 ? 2.54 : 1.0;
    return densityInInches(density.x * toInches * placed.width() / picture.width(),
                           density.y * toInches * placed.height() / picture.height());
}

QString writeNextPage(const QByteArray& jpeg) {
    if (!ensureWorkFolder())
        throw Error("Cannot create folder " + workFolder());
    PendingFile pending(workFolder());
    pending.write(jpeg, pageFile(nextFreePageNumber()));
    for (int attempt = 0; attempt < kPageNumberTries; ++attempt) {
        const QString page = pageFile(nextFreePageNumber());
        if (renameIfFree(pending.path(), page)) {
            pending.keep(); // it is the page now
            return page;
        }
    }
    throw Error("Cannot create file " + pageFile(nextFreePageNumber()) +
                ". Other programs keep taking the page numbers.");
}

QString ImportPictureAsPage(const QString& path, int quality) {
    if (!isAcceptedPicture(path))
        return {};
    const Picture picture = ReadPicture(path);
    return writeNextPage(withJpegDensity(encodeJpegOptimized(pictureOnPage(picture.image), quality),
                                         densityOnPage(picture.density, picture.image.size())));
}

} // namespace corvidane
