#pragma once

// Helpers of the writer's tests: documents saved to bytes or to checked files,
// the cross-reference table read back, streams inflated.

#include "pdf/TPDF.h"
#include "support/PdfCheck.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <zlib.h>

namespace corvidane::test {

// 5 January 2005, 14:30:12 local time.
inline QDateTime fixedDate() {
    return QDateTime(QDate(2005, 1, 5), QTime(14, 30, 12));
}

inline QByteArray saved(const TPDF& pdf) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    pdf.SaveToStream(buffer);
    return buffer.data();
}

// Saves the document as `name` in a folder that lives as long as the test
// case and checks the file with qpdf.
class CheckedFolder {
public:
    QString save(const TPDF& pdf, const QString& name) {
        const QString path = QDir(dir_.path()).filePath(name);
        pdf.SaveToFile(path);
        EXPECT_TRUE(passesQpdfCheck(path));
        return path;
    }
    QString path() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
};

struct XrefEntry {
    qint64 offset;
    QByteArray line;
};

// The cross-reference table found through startxref: each entry's line as it
// stands (20 bytes) and the offset it gives.
inline QList<XrefEntry> xrefOf(const QByteArray& file) {
    const qsizetype start = file.lastIndexOf("startxref\r\n");
    const qint64 xref =
        file.mid(start + 11, file.indexOf("\r\n", start + 11) - start - 11).toLongLong();
    EXPECT_TRUE(file.mid(xref).startsWith("xref\r\n0 ")) << "startxref does not point at xref";
    const qsizetype first = file.indexOf("\r\n", xref + 6) + 2;
    const int count = file.mid(xref + 8, first - 2 - xref - 8).toInt();
    QList<XrefEntry> entries;
    for (int i = 0; i < count; ++i) {
        const QByteArray line = file.mid(first + 20 * i, 20);
        entries.append({line.left(10).toLongLong(), line});
    }
    return entries;
}

inline QByteArray inflated(const QByteArray& data, qsizetype expectedSize) {
    QByteArray out(expectedSize, '\0');
    uLongf size = static_cast<uLongf>(out.size());
    const int rc = uncompress(reinterpret_cast<Bytef*>(out.data()), &size,
                              reinterpret_cast<const Bytef*>(data.constData()),
                              static_cast<uLong>(data.size()));
    EXPECT_EQ(rc, Z_OK);
    out.truncate(static_cast<qsizetype>(size));
    return out;
}

} // namespace corvidane::test
