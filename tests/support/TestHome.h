#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QTemporaryDir>

#include <csignal>
#include <sys/resource.h>

namespace corvidane::test {

// A ProgramFolder of the test's own: CORVIDANE_HOME points at a fresh
// temporary folder (with its Temp work folder) for the object's lifetime.
class TestHome {
public:
    TestHome();
    ~TestHome();
    TestHome(const TestHome&) = delete;
    TestHome& operator=(const TestHome&) = delete;

    QString path() const { return dir_.path(); }
    QString file(const QString& name) const;
    QString work() const; // the Temp folder

    // Writes `count` page files Page<first>.jpg ... as small JPEGs of distinct
    // colours; returns their paths.
    QStringList addPages(int count, int first = 1, QSize size = {40, 52});

private:
    QTemporaryDir dir_;
    QByteArray previousHome_;
    bool hadHome_ = false;
};

// A test picture of the given size with a colour ramp, so decodes can be told apart.
QImage testPicture(QSize size, int seed = 0);
// testPicture encoded as JPEG at `quality`.
QByteArray testJpeg(QSize size, int seed = 0, int quality = 90);

void writeBytes(const QString& path, const QByteArray& bytes);
// The keys of an INI text in the order they stand.
QStringList iniKeysOf(const QByteArray& text);
QByteArray readBytes(const QString& path);

// Runs a program and returns its exit code; its stdout and stderr go to the
// given strings when not null.
int runProgram(const QString& program, const QStringList& args, QString* out = nullptr,
               QString* err = nullptr, int timeoutMs = 120000);

// Limits the size of the files this process writes (RLIMIT_FSIZE) with
// SIGXFSZ ignored, so that a write past `bytes` fails with EFBIG ("File too
// large") the way a full disk fails one: a deterministic full disk for
// in-process tests. Restores both for its lifetime's end.
class FileSizeLimit {
public:
    explicit FileSizeLimit(qint64 bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
};

// Makes a FIFO at `path`; false when the file system does not allow it.
bool makeFifo(const QString& path);

// Runs a program through /bin/sh with `script` ("$0", "$1", ... are `args`),
// for arguments QProcess cannot pass, such as bytes that are not UTF-8.
int runShell(const QString& script, const QStringList& args, QString* out = nullptr,
             QString* err = nullptr, int timeoutMs = 120000);

} // namespace corvidane::test
