/*
 * Encodes and decodes CCITT Group 4 black-and-white data by running libtiff over a TIFF file held
 * wholly in memory. A MemoryTiff buffer is handed to TIFFClientOpenExt through the read, write,
 * seek and size procedures below, and the first error libtiff reports is stored beside the bytes.
 * Encoding writes the picture row by row into a one-strip TIFF, closes it, reopens the same buffer
 * for reading and returns only the strip's raw bytes. Decoding goes the other way: it stores the
 * given data unchanged as the strip of a freshly tagged TIFF, closes it, reopens it and reads the
 * strip decoded into a Format_Mono picture.
 */
#include "pdf/CcittG4.h"

#include "platform/Error.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace corvidane {
namespace {

// A TIFF file in memory, the one libtiff reads and writes through the
// procedures below, with the first message libtiff reports against it.
struct MemoryTiff {
    QByteArray bytes;
    // Offset where the next read or write starts; openMemory sets it back to 0 on each open. A
    // seek may leave it past the end of the bytes.
    qint64 position = 0;
    // Only the first message is kept (onTiffError skips later ones), so the text thrown names the
    // first failure.
    QString error;
};

MemoryTiff& memoryOf(thandle_t handle) {
    return *static_cast<MemoryTiff*>(handle);
}

tmsize_t readMemory(thandle_t handle, void* buffer, tmsize_t size) {
    MemoryTiff& file = memoryOf(handle);
    // Reads what is left, at most `size` bytes: with 100 bytes and position 90, a request for 20
    // gets 10; a position at or past the end gets 0.
    const qint64 count = std::clamp<qint64>(file.bytes.size() - file.position, 0, size);
    if (count > 0)
        std::memcpy(buffer, file.bytes.constData() + file.position, static_cast<size_t>(count));
    file.position += count;
    return static_cast<tmsize_t>(count);
}

tmsize_t writeMemory(thandle_t handle, void* buffer, tmsize_t size) {
    MemoryTiff& file = memoryOf(handle);
    const qint64 end = file.position + size;
    // A negative size, or a write that would carry the file past INT32_MAX bytes, is refused with
    // -1 and leaves the buffer as it was.
    if (size < 0 || end > INT32_MAX)
        return -1;
    // Growth fills with zero bytes, which also covers a gap left by a seek past the end: position
    // 120 in a 100-byte file and 8 bytes written give 128 bytes, 100 to 119 zero.
    if (end > file.bytes.size())
        file.bytes.resize(static_cast<qsizetype>(end), '\0');
    std::memcpy(file.bytes.data() + file.position, buffer, static_cast<size_t>(size));
    file.position = end;
    return size;
}

toff_t seekMemory(thandle_t handle, toff_t offset, int whence) {
    MemoryTiff& file = memoryOf(handle);
    // SEEK_SET, and any other whence value, counts from 0.
    const qint64 base = whence == SEEK_CUR   ? file.position
                        : whence == SEEK_END ? file.bytes.size()
                                             : 0;
    const qint64 target = base + static_cast<qint64>(offset);
    // A target below 0 or above INT32_MAX fails and keeps the old position; a target past the end
    // is allowed.
    if (target < 0 || target > INT32_MAX)
        return static_cast<toff_t>(-1);
    file.position = target;
    return static_cast<toff_t>(target);
}

// Nothing to release: the bytes belong to the MemoryTiff, which outlives the handle.
int closeMemory(thandle_t) {
    return 0;
}

toff_t sizeOfMemory(thandle_t handle) {
    return static_cast<toff_t>(memoryOf(handle).bytes.size());
}

// Returning 0 offers no mapping, so libtiff goes through readMemory.
int mapNothing(thandle_t, void**, toff_t*) {
    return 0;
}

void unmapNothing(thandle_t, void*, toff_t) {}

// libtiff's messages go to the file they concern, not to stderr: each page is
// made on a worker of its own, so there is no one global place for them.
int onTiffError(TIFF*, void* user, const char* module, const char* format, va_list args) {
    MemoryTiff& file = *static_cast<MemoryTiff*>(user);
    if (file.error.isEmpty()) {
        char text[512];
        // Messages longer than the 512-byte buffer are cut short.
        std::vsnprintf(text, sizeof text, format, args);
        file.error =
            QString::fromLocal8Bit(module ? module : "TIFF") + ": " + QString::fromLocal8Bit(text);
    }
    return 1;
}

// Warnings are dropped and never make an encode or decode fail.
int onTiffWarning(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

struct TiffCloser {
    void operator()(TIFF* tiff) const noexcept { TIFFClose(tiff); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

struct TiffOptionsFreer {
    void operator()(TIFFOpenOptions* options) const noexcept { TIFFOpenOptionsFree(options); }
};

// Opens `file` for reading ("r") or writing ("w"), from its start.
TiffHandle openMemory(MemoryTiff& file, const char* mode) {
    std::unique_ptr<TIFFOpenOptions, TiffOptionsFreer> options(TIFFOpenOptionsAlloc());
    if (!options)
        throw Error("Unable to start the Group 4 encoder");
    // The handlers get &file as their user pointer, which is how onTiffError finds the buffer to
    // write into.
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), onTiffError, &file);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), onTiffWarning, &file);
    // Reopening the buffer in "r" mode after a write must start at the header, not at the end left
    // by the writer.
    file.position = 0;
    TiffHandle tiff(TIFFClientOpenExt("page", mode, &file, readMemory, writeMemory, seekMemory,
                                      closeMemory, sizeOfMemory, mapNothing, unmapNothing,
                                      options.get()));
    if (!tiff)
        throw Error("Unable to start the Group 4 encoder: " + file.error);
    return tiff;
}

// The tags of a one-strip Group 4 picture whose bit 1 is black.
void describeG4(TIFF* tiff, int width, int height) {
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tiff, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // All rows in one strip, strip 0, which the raw strip reads and writes below depend on.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(height));
}

void checkSize(int width, int height) {
    if (width < 1 || height < 1)
        throw Error(QString("A black-and-white picture of %1 x %2 pixels cannot be encoded")
                        .arg(width)
                        .arg(height));
}

// Writes the directory and closes the file; throws when libtiff reported a
// failure on the way.
void finish(TiffHandle tiff, MemoryTiff& file, const QString& what) {
    // The directory has to be written before closing; the reset closes the file so the buffer
    // holds it whole before it is reopened. A stored message fails the call even when the write
    // returned success.
    const bool written = TIFFWriteDirectory(tiff.get()) == 1;
    tiff.reset();
    if (!written || !file.error.isEmpty())
        throw Error(what + file.error);
}

} // namespace

QByteArray encodeCcittG4(const QImage& ink) {
    // Format_Mono keeps the most significant bit first, as FILLORDER_MSB2LSB says; its colour
    // table is not looked at, so bit 1 is taken as ink whatever colour it shows.
    if (ink.format() != QImage::Format_Mono)
        throw Error("A black-and-white picture must be one bit a pixel to be encoded");
    checkSize(ink.width(), ink.height());
    const QString failed = "Unable to encode the page in black and white: ";
    MemoryTiff file;
    TiffHandle tiff = openMemory(file, "w");
    describeG4(tiff.get(), ink.width(), ink.height());
    // libtiff may work in the row it is handed, so it gets a copy.
    const auto rowBytes = static_cast<size_t>((ink.width() + 7) / 8);
    std::vector<uchar> row(rowBytes);
    for (int y = 0; y < ink.height(); ++y) {
        // Only the packed bytes are copied; the padding Qt adds to each scan line stays behind.
        std::memcpy(row.data(), ink.constScanLine(y), rowBytes);
        if (TIFFWriteScanline(tiff.get(), row.data(), static_cast<uint32_t>(y), 0) != 1)
            throw Error(failed + file.error);
    }
    finish(std::move(tiff), file, failed);

    // The strip's own bytes are the PDF stream's data.
    TiffHandle written = openMemory(file, "r");
    uint64_t* counts = nullptr;
    // Exactly one strip, with a byte count that is present, nonzero and no larger than the whole
    // file, or the strip read below would not be the picture.
    if (TIFFNumberOfStrips(written.get()) != 1 ||
        TIFFGetField(written.get(), TIFFTAG_STRIPBYTECOUNTS, &counts) != 1 || !counts ||
        counts[0] == 0 || counts[0] > static_cast<uint64_t>(file.bytes.size()))
        throw Error(failed + "no single strip was written");
    QByteArray strip(static_cast<qsizetype>(counts[0]), Qt::Uninitialized);
    // The raw read returns the compressed bytes as stored, not decoded rows.
    if (TIFFReadRawStrip(written.get(), 0, strip.data(), strip.size()) != strip.size())
        throw Error(failed + file.error);
    return strip;
}

QImage decodeCcittG4(const QByteArray& data, int width, int height) {
    checkSize(width, height);
    const QString failed = "Unable to decode black-and-white picture data: ";
    MemoryTiff file;
    TiffHandle tiff = openMemory(file, "w");
    describeG4(tiff.get(), width, height);
    // TIFFWriteRawStrip takes a non-const pointer, so it gets a copy rather than the caller's
    // data.
    QByteArray strip = data;
    if (TIFFWriteRawStrip(tiff.get(), 0, strip.data(), strip.size()) != strip.size())
        throw Error(failed + file.error);
    finish(std::move(tiff), file, failed);

    TiffHandle reader = openMemory(file, "r");
    const auto rowBytes = static_cast<qsizetype>((width + 7) / 8);
    // Room for exactly width × height bits: 213 bytes a row by 2200 rows is 468600 bytes. Data
    // that decodes to fewer bytes fails the size check below.
    std::vector<uchar> rows(static_cast<size_t>(rowBytes * height));
    const tmsize_t size = static_cast<tmsize_t>(rows.size());
    if (TIFFReadEncodedStrip(reader.get(), 0, rows.data(), size) != size || !file.error.isEmpty())
        throw Error(failed + file.error);
    QImage ink(width, height, QImage::Format_Mono);
    if (ink.isNull())
        throw Error(failed + "too large");
    // Index 0 white and 1 black, matching PHOTOMETRIC_MINISWHITE.
    ink.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    // Copied a row at a time because the decoded rows are packed while QImage scan lines are
    // padded.
    for (int y = 0; y < height; ++y)
        std::memcpy(ink.scanLine(y), rows.data() + rowBytes * y, static_cast<size_t>(rowBytes));
    return ink;
}

} // namespace corvidane
