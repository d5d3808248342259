/*
 * TestHome points CORVIDANE_HOME at a temporary folder with a Temp work folder and puts the
 * variable back at its end. The free functions write page JPEGs and read and write files.
 * runProgram and runShell start child processes with a timeout. FileSizeLimit caps file writes
 * through RLIMIT_FSIZE for its lifetime.
 */
#include "support/TestHome.h"

#include "platform/JpegCodec.h"
#include "project/Workspace.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace corvidane::test {

TestHome::TestHome() {
    hadHome_ = qEnvironmentVariableIsSet("CORVIDANE_HOME");
    previousHome_ = qgetenv("CORVIDANE_HOME");
    // dir_ is a member, built before this body runs, so its folder already exists to point at.
    qputenv("CORVIDANE_HOME", dir_.path().toUtf8());
    QDir(dir_.path()).mkpath("Temp");
    setProgramFolderOverride({});
}

TestHome::~TestHome() {
    if (hadHome_)
        qputenv("CORVIDANE_HOME", previousHome_);
    else
        qunsetenv("CORVIDANE_HOME");
}

QString TestHome::file(const QString& name) const {
    return QDir(path()).filePath(name);
}

QString TestHome::work() const {
    return QDir(path()).filePath("Temp");
}

QStringList TestHome::addPages(int count, int first, QSize size) {
    QStringList paths;
    for (int i = 0; i < count; ++i) {
        // The page number also seeds the picture, so Page3.jpg always decodes to the same colours.
        const QString p = QDir(work()).filePath(QString("Page%1.jpg").arg(first + i));
        writeBytes(p, testJpeg(size, first + i));
        paths << p;
    }
    return paths;
}

QImage testPicture(QSize size, int seed) {
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        // Pixels are written straight into the scan line; Format_RGB32 stores one QRgb per pixel.
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] = qRgb((x * 255) / std::max(1, size.width() - 1),
                           (y * 255) / std::max(1, size.height() - 1), (seed * 47) % 256);
    }
    return image;
}

QByteArray testJpeg(QSize size, int seed, int quality) {
    return encodeJpeg(testPicture(size, seed), quality);
}

void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    // ASSERT_ macros return from this void function, so a failed open stops the write but not the
    // calling test.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << qPrintable(path);
    ASSERT_EQ(f.write(bytes), bytes.size());
}

QStringList iniKeysOf(const QByteArray& text) {
    QStringList keys;
    // Lines without '=' are skipped; the key is everything before the first '=', untrimmed.
    for (const QByteArray& line : text.split('\n'))
        if (line.contains('='))
            keys << QString::fromUtf8(line.left(line.indexOf('=')));
    return keys;
}

QByteArray readBytes(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

int runProgram(const QString& program, const QStringList& args, QString* out, QString* err,
               int timeoutMs) {
    QProcess p;
    p.start(program, args);
    // On timeout the child is killed and waited for before returning -1; a crash also yields -1.
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return -1;
    }
    if (out)
        *out = QString::fromUtf8(p.readAllStandardOutput());
    if (err)
        *err = QString::fromUtf8(p.readAllStandardError());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

FileSizeLimit::FileSizeLimit(qint64 bytes) {
    getrlimit(RLIMIT_FSIZE, &previous_);
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = previous_;
    // Only the soft limit changes, and the hard limit is kept, so the destructor can raise the
    // soft limit back to previous_.
    limit.rlim_cur = static_cast<rlim_t>(bytes);
    setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previousHandler_);
}

bool makeFifo(const QString& path) {
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

int runShell(const QString& script, const QStringList& args, QString* out, QString* err,
             int timeoutMs) {
    // With sh -c, the first argument after the script becomes $0, so args map to $0, $1, ...
    return runProgram("/bin/sh", QStringList{"-c", script} + args, out, err, timeoutMs);
}

} // namespace corvidane::test
