#pragma once

#include "platform/SafeFile.h"

#include <QPdfWriter>
#include <QString>
#include <QTemporaryFile>

#include <memory>

class QPagedPaintDevice;
class QPrinter;

namespace corvidane {

// The PDF file a print job writes, whole or not at all. The pages go to a
// PDF writer of the printer's page layout and resolution, on a temporary file
// ".NAME.XXXXXX.part" beside the target, which the job keeps locked (flock)
// while it runs; only commit() renames it over the target. Writing through
// our own device keeps the system's reason of a failed write ("No space left
// on device", "File too large"), which the printer's own file output loses.
class PrintFile {
public:
    // For a printer that prints to a PDF file; nothing for any other. The
    // leftovers of killed jobs in the target's folder are removed first
    // (removeStalePrintFiles). Throws corvidane::Error when the target is in
    // the project's working folder or is no regular file, or when the
    // temporary file cannot be made.
    static std::unique_ptr<PrintFile> forPrinter(const QPrinter& printer);

    // Without commit(), the temporary file is removed.
    ~PrintFile();
    PrintFile(const PrintFile&) = delete;
    PrintFile& operator=(const PrintFile&) = delete;

    // What the job paints on.
    QPagedPaintDevice& device() { return writer_; }
    // True once a write has failed; check() then throws
    // "Unable to write to <target>. <reason>".
    bool failed() const { return output_->failure() != 0; }
    void check() const;
    // After the painter has ended: the complete file, on the disk, replaces
    // the target with the former file's permissions (a new file's under the
    // umask); else corvidane::Error and the target stays as it was.
    void commit();

private:
    PrintFile(const QPrinter& printer, const QString& target);

    QString target_;
    std::unique_ptr<QTemporaryFile> partial_;
    std::unique_ptr<OutputDevice> output_;
    QPdfWriter writer_;
};

// Removes the temporary files of print jobs in `folder` whose writer no
// longer runs: names ".NAME.XXXXXX.part" (NAME any, X a letter or digit) of
// regular files that no process holds locked and that are empty or begin as
// a PDF. A job still running keeps its file locked from the moment it made
// it, so it is never touched. Returns the number removed.
int removeStalePrintFiles(const QString& folder);

} // namespace corvidane
