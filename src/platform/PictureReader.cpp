#include "platform/PictureReader.h"

#include "platform/Error.h"
#include "platform/JpegCodec.h"
#include "platform/PictureTruncation.h"
#include "platform/PsdPicture.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>
#include <QtEndian>

#include <Magick++.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace corvidane {
namespace {

// Qt's readers refuse to allocate more than this for one decoded picture: the
// pixel limit at up to 8 bytes a pixel (16-bit PNG and TIFF decode to 64-bit
// pixels).
constexpr int kQtAllocationLimitMb = static_cast<int>(kMaxPicturePixels * 8 / (1024 * 1024)) + 1;
// GraphicsMagick's heap for one picture: 16-bit samples, four channels.
constexpr qint64 kMagickMemoryBytes = kMaxPicturePixels * 8 + 64ll * 1024 * 1024;

std::atomic<qint64> pixelLimit{kMaxPicturePixels};

enum class Route { Qt, Jpeg, Magick, Psd };

struct Format {
    Route route;
    const char* name; // Qt's or GraphicsMagick's name of the format
};

class FileHandle {
public:
    explicit FileHandle(int fd) : fd_(fd) {}
    ~FileHandle() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

QString systemReason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

[[noreturn]] void unreadable(const QString& name, const QString& reason) {
    throw Error("Unable to read picture " + name + ": " + reason);
}

void checkSize(const QString& name, qint64 width, qint64 height) {
    if (const QString problem = pictureSizeProblem(width, height, picturePixelLimit());
        !problem.isEmpty())
        unreadable(name, problem);
}

// A regular file, read whole. Opening does not wait on a pipe, and a folder,
// pipe or device is refused before anything is read from it.
QByteArray readPictureFile(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    const FileHandle file(::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.get() < 0)
        throw Error("Cannot open file " + path + ". " + systemReason(errno));
    struct stat info {};
    if (::fstat(file.get(), &info) != 0)
        throw Error("Cannot open file " + path + ". " + systemReason(errno));
    if (S_ISDIR(info.st_mode))
        throw Error("Cannot open file " + path + ". It is a folder, not a picture.");
    if (!S_ISREG(info.st_mode))
        throw Error("Cannot open file " + path + ". It is not a regular file.");
    if (info.st_size > kMaxPictureFileBytes)
        unreadable(path, QString("the file is larger than %1 MB").arg(kMaxPictureFileBytes >> 20));
    QByteArray bytes(static_cast<qsizetype>(info.st_size), Qt::Uninitialized);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t got =
            ::read(file.get(), bytes.data() + done, static_cast<size_t>(bytes.size() - done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw Error("Cannot read file " + path + ". " + systemReason(errno));
        if (got == 0)
            break; // the file shrank while it was read: what is left is judged below
        done += got;
    }
    bytes.truncate(done);
    return bytes;
}

bool at(const QByteArray& bytes, qsizetype offset, const char* text) {
    const qsizetype n = static_cast<qsizetype>(std::strlen(text));
    return bytes.size() >= offset + n &&
           std::memcmp(bytes.constData() + offset, text, static_cast<size_t>(n)) == 0;
}

bool isPcx(const QByteArray& b) {
    if (b.size() < 128)
        return false;
    const auto u = [&](int i) { return static_cast<uchar>(b[i]); };
    // Manufacturer 10, a known version, RLE or no coding, 1..8 bits per plane.
    return u(0) == 0x0A && (u(1) <= 5 && u(1) != 1) && u(2) <= 1 &&
           (u(3) == 1 || u(3) == 2 || u(3) == 4 || u(3) == 8);
}

// A device-independent bitmap without the "BM" file header: it starts with
// the size of one of the known info headers.
bool isHeaderlessDib(const QByteArray& b) {
    if (b.size() < 16)
        return false;
    const auto* p = reinterpret_cast<const uchar*>(b.constData());
    const quint32 header = qFromLittleEndian<quint32>(p);
    if (header == 12)
        return qFromLittleEndian<quint16>(p + 8) == 1;
    if (header != 40 && header != 52 && header != 56 && header != 64 && header != 108 &&
        header != 124)
        return false;
    if (b.size() < static_cast<qsizetype>(header))
        return false; // the header itself is cut short
    const quint16 planes = qFromLittleEndian<quint16>(p + 12);
    const quint16 bits = qFromLittleEndian<quint16>(p + 14);
    return planes == 1 &&
           (bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32);
}

// The same bitmap with the file header Qt's reader expects in front.
QByteArray withBitmapFileHeader(const QByteArray& dib) {
    const auto* p = reinterpret_cast<const uchar*>(dib.constData());
    const quint32 header = qFromLittleEndian<quint32>(p);
    quint64 colours = 0, entry = 4, masks = 0;
    if (header == 12) {
        const quint16 bits = qFromLittleEndian<quint16>(p + 10);
        colours = bits <= 8 ? 1u << bits : 0;
        entry = 3;
    } else {
        const quint16 bits = qFromLittleEndian<quint16>(p + 14);
        const quint32 compression = qFromLittleEndian<quint32>(p + 16);
        const quint32 used = dib.size() >= 36 ? qFromLittleEndian<quint32>(p + 32) : 0;
        colours = used != 0 ? used : (bits <= 8 ? 1u << bits : 0);
        if (header == 40 && compression == 3)
            masks = 12; // BI_BITFIELDS: three colour masks follow the header
    }
    const quint64 offset = 14 + header + masks + colours * entry;
    QByteArray file(14, '\0');
    file[0] = 'B';
    file[1] = 'M';
    qToLittleEndian<quint32>(
        static_cast<quint32>(std::min<quint64>(14 + static_cast<quint64>(dib.size()), UINT32_MAX)),
        file.data() + 2);
    qToLittleEndian<quint32>(static_cast<quint32>(std::min<quint64>(offset, UINT32_MAX)),
                             file.data() + 10);
    return file + dib;
}

std::optional<Format> formatOf(const QByteArray& b, const QString& name) {
    if (at(b, 0, "\xFF\xD8\xFF"))
        return Format{Route::Jpeg, "jpeg"};
    if (at(b, 0, "\x89PNG\r\n\x1A\n"))
        return Format{Route::Qt, "png"};
    if (at(b, 0, "GIF87a") || at(b, 0, "GIF89a"))
        return Format{Route::Qt, "gif"};
    if (at(b, 0, "BM"))
        return Format{Route::Qt, "bmp"};
    if (b.size() >= 6 && b[0] == 0 && b[1] == 0 && b[2] == 1 && b[3] == 0 &&
        (b[4] != 0 || b[5] != 0)) // an icon directory with at least one icon
        return Format{Route::Qt, "ico"};
    if (at(b, 0, "II*") || at(b, 0, "II+") ||
        (b.size() >= 4 && b[0] == 'M' && b[1] == 'M' && b[2] == 0 && (b[3] == '*' || b[3] == '+')))
        return Format{Route::Qt, "tiff"};
    if (isPsdData(b))
        return Format{Route::Psd, "psd"};
    if (at(b, 2048, "PCD_IPI"))
        return Format{Route::Magick, "PCD"};
    if (isPcx(b))
        return Format{Route::Magick, "PCX"};
    if (isHeaderlessDib(b))
        return Format{Route::Qt, "dib"};
    // Raw Group 3 fax data has no signature: only its name tells it.
    if (QFileInfo(name).suffix().compare("fax", Qt::CaseInsensitive) == 0)
        return Format{Route::Magick, "FAX"};
    return std::nullopt;
}

QImage withPlainFormat(QImage image) {
    return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                         : QImage::Format_RGB32);
}

// The resolution Qt's reader gave `image`. A picture that records none gets
// the one every new image has, and Qt's writers record that one (72 or 96
// dots per inch, by where they run) for every picture whose resolution was
// never set; those are screen resolutions, not a scan's, and count as none.
JpegDensity qtDensity(const QImage& image) {
    static const int fresh = QImage(1, 1, QImage::Format_RGB32).dotsPerMeterX();
    constexpr int k72Dpi = 2835, k96Dpi = 3780; // dots per metre
    const int x = image.dotsPerMeterX(), y = image.dotsPerMeterY();
    if (x == y && (x == fresh || x == k72Dpi || x == k96Dpi))
        return {};
    constexpr double kMetresPerInch = 0.0254;
    return densityInInches(x * kMetresPerInch, y * kMetresPerInch);
}

QImage readWithQt(const QByteArray& bytes, const char* format, const QString& name) {
    static std::once_flag limitSet;
    std::call_once(limitSet, [] { QImageReader::setAllocationLimit(kQtAllocationLimitMb); });
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    reader.setDecideFormatFromContent(false);
    const QSize size = reader.size();
    if (size.isValid())
        checkSize(name, size.width(), size.height());
    // Qt's GIF and BMP readers paint a cut picture's missing part black.
    if ((std::strcmp(format, "gif") == 0 && !gifFirstPictureWhole(bytes)) ||
        (std::strcmp(format, "bmp") == 0 && !bitmapPixelsWhole(bytes)))
        unreadable(name, "the file is truncated: part of the picture is missing");
    QImage image;
    if (!reader.read(&image))
        unreadable(name, reader.errorString());
    checkSize(name, image.width(), image.height());
    return withPlainFormat(std::move(image));
}

QImage readJpeg(const QByteArray& bytes, const QString& name) {
    const auto named = [&](const auto& step) {
        try {
            return step();
        } catch (const Error& e) {
            unreadable(name, e.text());
        }
    };
    const QSize size = named([&] { return readJpegSize(bytes, name); });
    checkSize(name, size.width(), size.height());
    return named([&] { return decodeJpeg(bytes, name); });
}

// The formats GraphicsMagick reads for us.
const QList<QByteArray> kMagickFormats{"PCX", "PCD", "FAX"};

void startGraphicsMagick() {
    static std::once_flag started;
    std::call_once(started, [] {
        using namespace MagickLib;
        ExceptionInfo exception;
        GetExceptionInfo(&exception);
        // No signal handlers of its own: the program and the tests keep theirs.
        InitializeMagickEx(nullptr, MAGICK_OPT_NO_SIGNAL_HANDER, &exception);
        DestroyExceptionInfo(&exception);
        SetMagickResourceLimit(PixelsResource, picturePixelLimit());
        SetMagickResourceLimit(WidthResource, kMaxPictureSide);
        SetMagickResourceLimit(HeightResource, kMaxPictureSide);
        SetMagickResourceLimit(MemoryResource, kMagickMemoryBytes);
        SetMagickResourceLimit(MapResource, kMagickMemoryBytes);
        SetMagickResourceLimit(DiskResource, 0); // never a pixel cache on disk
        SetMagickResourceLimit(ReadResource, kMaxPictureFileBytes);
        SetMagickResourceLimit(ThreadsResource, 1);
        // GraphicsMagick would still pick a decoder of its own by the data's
        // first bytes, over the format named, and some of its decoders read
        // other files named in the data. Only the decoders Corvidane hands
        // work to stay registered.
        GetExceptionInfo(&exception);
        MagickInfo** coders = GetMagickInfoArray(&exception);
        DestroyExceptionInfo(&exception);
        QList<QByteArray> others;
        for (MagickInfo** c = coders; c && *c; ++c)
            if (!kMagickFormats.contains(QByteArray((*c)->name)))
                others << QByteArray((*c)->name);
        MagickFree(coders);
        for (const QByteArray& name : others)
            UnregisterMagickInfo(name.constData());
    });
}

QImage readWithMagick(const QByteArray& bytes, const char* format, const QString& name,
                      JpegDensity& density) {
    startGraphicsMagick();
    try {
        // The format is named, and the bytes are handed over as a blob, so
        // neither the content nor the file's name can pick another coder.
        const Magick::Blob blob(bytes.constData(), static_cast<size_t>(bytes.size()));
        Magick::Image picture;
        picture.magick(format);
        if (std::strcmp(format, "PCD") == 0)
            picture.subImage(3); // the Photo CD's "Base" picture, 768 x 512, of its five sizes
        picture.read(blob);
        const qint64 width = picture.columns(), height = picture.rows();
        if (width < 1 || height < 1)
            unreadable(name, "the picture has no pixels");
        checkSize(name, width, height);
        // Dots per inch are the resolution times this.
        const double toInches =
            picture.resolutionUnits() == Magick::PixelsPerCentimeterResolution ? 2.54
            : picture.resolutionUnits() == Magick::PixelsPerInchResolution     ? 1.0
                                                                               : 0.0;
        density =
            densityInInches(picture.xResolution() * toInches, picture.yResolution() * toInches);
        QImage image(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGBA8888);
        if (image.isNull())
            unreadable(name, "there is not enough memory for the picture");
        // Rows of RGBA8888 are 4 * width bytes long, without padding.
        picture.write(0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), "RGBA",
                      Magick::CharPixel, image.bits());
        if (!picture.matte())
            return image.convertToFormat(QImage::Format_RGB32);
        return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    } catch (const Magick::Exception& e) {
        unreadable(name, QString::fromLocal8Bit(e.what()));
    } catch (const std::bad_alloc&) {
        unreadable(name, "there is not enough memory for the picture");
    }
}

} // namespace

qint64 picturePixelLimit() {
    return pixelLimit.load();
}

void setPicturePixelLimit(qint64 pixels) {
    pixelLimit = std::clamp<qint64>(pixels, 1, kMaxPicturePixels);
    startGraphicsMagick();
    MagickLib::SetMagickResourceLimit(MagickLib::PixelsResource, pixelLimit.load());
}

Picture ReadPicture(const QByteArray& bytes, const QString& name) {
    if (bytes.isEmpty())
        unreadable(name, "the file is empty");
    if (at(bytes, 0, "Paint Shop Pro Image File"))
        unreadable(name, "Paint Shop Pro pictures (PSP) cannot be read; save the picture as PNG "
                         "or TIFF first");
    const std::optional<Format> format = formatOf(bytes, name);
    if (!format)
        unreadable(name, "its format is not one of the picture formats Corvidane reads");
    Picture picture;
    switch (format->route) {
    case Route::Jpeg:
        picture.image = readJpeg(bytes, name);
        try {
            picture.density = readJpegHeader(bytes, name).density;
        } catch (const Error&) {
            // Decoded, but with header segments our walker refuses: no density.
        }
        return picture;
    case Route::Psd:
        try {
            picture.image = decodePsd(bytes);
        } catch (const Error& e) {
            unreadable(name, e.text());
        }
        return picture;
    case Route::Magick:
        picture.image = readWithMagick(bytes, format->name, name, picture.density);
        return picture;
    case Route::Qt:
        break;
    }
    if (std::strcmp(format->name, "dib") == 0)
        picture.image = readWithQt(withBitmapFileHeader(bytes), "bmp", name);
    else
        picture.image = readWithQt(bytes, format->name, name);
    picture.density = qtDensity(picture.image);
    return picture;
}

Picture ReadPicture(const QString& path) {
    return ReadPicture(readPictureFile(path), path);
}

QImage PictureReader(const QByteArray& bytes, const QString& name) {
    return ReadPicture(bytes, name).image;
}

QImage PictureReader(const QString& path) {
    return ReadPicture(path).image;
}

} // namespace corvidane
