#include "output/PrintFile.h"

#include "platform/Error.h"
#include "project/OutputPlace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPrinter>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvidane {
namespace {

// How often a temporary file removed by another job's clean-up between its
// making and its locking is made again.
constexpr int kMakeAttempts = 8;

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// True when `path` still names the file open as `fd`.
bool stillNamed(int fd, const QString& path) {
    struct stat opened {
    }, named{};
    return ::fstat(fd, &opened) == 0 && ::lstat(QFile::encodeName(path).constData(), &named) == 0 &&
           sameFile(opened, named);
}

QString partialTemplate(const QString& target) {
    const QFileInfo info(target);
    return info.absoluteDir().filePath("." + info.fileName() + ".XXXXXX.part");
}

// Makes and locks the temporary file. The lock is taken after the file is
// made, so a clean-up may remove it in between; then another is made.
std::unique_ptr<QTemporaryFile> openLocked(const QString& target) {
    for (int attempt = 0; attempt < kMakeAttempts; ++attempt) {
        auto partial = std::make_unique<QTemporaryFile>(partialTemplate(target));
        if (!partial->open())
            throw Error("Cannot create file " + target + ". " + partial->errorString());
        if (::flock(partial->handle(), LOCK_EX) != 0)
            throw Error("Cannot create file " + target + ". " + systemReason(errno));
        if (stillNamed(partial->handle(), partial->fileName()))
            return partial;
        partial->setAutoRemove(false); // its name is gone, and may be another job's by now
    }
    throw Error("Cannot create file " + target +
                ". Its temporary file was removed again and again while it was made.");
}

// True when the file ends with the PDF end-of-file marker: the writer got to
// its last line, so nothing was cut off on the way.
bool endsLikePdf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() < 64)
        return false;
    file.seek(file.size() - 32);
    return file.read(32).contains("%%EOF");
}

// The permissions of the former file at `target`, else a new file's.
mode_t permissionsFor(const QString& target) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat former {};
    return ::stat(QFile::encodeName(target).constData(), &former) == 0 ? (former.st_mode & 07777)
                                                                       : (0666 & ~mask);
}

// True when the file at `path` is a print job's leftover: a regular file
// that no job holds locked and that is empty or begins as a PDF. It is
// removed while the lock is held, so a job that made it under that name just
// now finds it gone and makes another.
bool removeIfStale(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    FdOwner file{
        ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
    struct stat st {};
    if (file.fd < 0 || ::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (::flock(file.fd, LOCK_EX | LOCK_NB) != 0)
        return false; // its job still runs
    char head[5] = {};
    if (st.st_size != 0 && (::pread(file.fd, head, sizeof head, 0) != sizeof head ||
                            QByteArray(head, sizeof head) != "%PDF-"))
        return false; // not ours
    return stillNamed(file.fd, path) && ::unlink(name.constData()) == 0;
}

} // namespace

int removeStalePrintFiles(const QString& folder) {
    static const QRegularExpression leftover(R"(^\..+\.[A-Za-z0-9]{6}\.part$)");
    const QDir dir(folder);
    int removed = 0;
    for (const QString& name :
         dir.entryList({".*.part"}, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks))
        if (leftover.match(name).hasMatch() && removeIfStale(dir.filePath(name)))
            ++removed;
    return removed;
}

std::unique_ptr<PrintFile> PrintFile::forPrinter(const QPrinter& printer) {
    if (printer.outputFormat() != QPrinter::PdfFormat || printer.outputFileName().isEmpty())
        return nullptr;
    const QString target = QFileInfo(printer.outputFileName()).absoluteFilePath();
    refuseOutputInWorkFolder(target);
    refuseSpecialFile(target, "Cannot create file");
    removeStalePrintFiles(QFileInfo(target).absolutePath());
    return std::unique_ptr<PrintFile>(new PrintFile(printer, target));
}

PrintFile::PrintFile(const QPrinter& printer, const QString& target)
    : target_(target), partial_(openLocked(target)),
      output_(std::make_unique<OutputDevice>(partial_->handle())), writer_(output_.get()) {
    // The printer's page, resolution and document texts, as its own PDF
    // output would have them.
    writer_.setPageLayout(printer.pageLayout());
    writer_.setResolution(printer.resolution());
    writer_.setPdfVersion(printer.pdfVersion());
    writer_.setTitle(printer.docName());
    writer_.setCreator(printer.creator());
}

PrintFile::~PrintFile() = default;

void PrintFile::check() const {
    if (failed())
        throw Error("Unable to write to " + target_ + ". " + systemReason(output_->failure()));
}

void PrintFile::commit() {
    output_->flushAll();
    check();
    const QString name = partial_->fileName();
    if (!endsLikePdf(name))
        throw Error("Unable to write to " + target_ +
                    ". The PDF file could not be written whole (is the disk full?).");
    // The temporary file is private (0600) until here.
    if (::fchmod(partial_->handle(), permissionsFor(target_)) != 0 ||
        ::fdatasync(partial_->handle()) != 0 ||
        std::rename(QFile::encodeName(name).constData(), QFile::encodeName(target_).constData()) !=
            0)
        throw Error("Unable to write to " + target_ + ". " + systemReason(errno));
    partial_->setAutoRemove(false);
}

} // namespace corvidane
