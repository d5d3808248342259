#pragma once

// Small helpers shared by the tests of project files and page export.

#include "project/Workspace.h"
#include "support/TestHome.h"

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QtEndian>

#include <initializer_list>

namespace corvidane::test {

// A length field: 8 bytes, signed, little-endian.
inline QByteArray lengthField(qint64 length) {
    QByteArray b(8, '\0');
    qToLittleEndian<qint64>(length, b.data());
    return b;
}

// "Corvidane" followed by one well-formed record per item.
inline QByteArray container(std::initializer_list<QByteArray> records) {
    QByteArray file("Corvidane");
    for (const QByteArray& r : records)
        file += lengthField(r.size()) + r;
    return file;
}

// The bytes of Page1.jpg ... Page<count>.jpg of the work folder.
inline QList<QByteArray> pageBytes(int count) {
    QList<QByteArray> pages;
    for (int n = 1; n <= count; ++n)
        pages << readBytes(pageFile(n));
    return pages;
}

// A greyscale JPEG (one component), written by Qt's JPEG writer.
inline QByteArray greyJpeg(QSize size, int seed = 0) {
    QImage grey(size, QImage::Format_Grayscale8);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            grey.scanLine(y)[x] = static_cast<uchar>((x * 7 + y * 3 + seed * 50) % 256);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    grey.save(&buffer, "JPEG", 90);
    return buffer.data();
}

// Reads a picture file with Qt's readers (TIFF through the image-formats plugin).
inline QImage readPicture(const QString& path, const char* format) {
    QImageReader reader(path, format);
    return reader.read();
}

inline quint16 u16At(const QByteArray& b, qsizetype at) {
    return qFromLittleEndian<quint16>(b.constData() + at);
}
inline quint32 u32At(const QByteArray& b, qsizetype at) {
    return qFromLittleEndian<quint32>(b.constData() + at);
}

// The files of a folder, sorted by name.
inline QStringList fileNames(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// The files of a folder by name, with their bytes.
inline QMap<QString, QByteArray> filesWithBytes(const QString& folder) {
    QMap<QString, QByteArray> files;
    for (const QString& name : fileNames(folder))
        files[name] = readBytes(QDir(folder).filePath(name));
    return files;
}

} // namespace corvidane::test
