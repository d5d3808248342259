#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <mutex>
#include <optional>

namespace corvidane {

// The digests of page files' bytes, remembered with each file's identity
// (device, inode, size, modification and change times) so that a file that
// has not changed since is not read and digested again. Every way the program
// changes a page (a new file renamed over it) gives it a new inode and new
// times; a change by another program shows in its times. Safe to use from
// several threads.
class PageDigests {
public:
    // The remembered digest of the file when its identity is still the one
    // it was digested with; nothing when it changed, is gone or was never
    // digested.
    std::optional<QByteArray> known(const QString& file) const;
    // Reads the file whole (readJpegFile's checks), digests the bytes and
    // remembers the digest when the file kept one identity while it was read.
    // Throws corvidane::Error when the file cannot be read.
    QByteArray read(const QString& file, QByteArray* bytes = nullptr);

    // The digest of bytes: BLAKE2b-256 in hex.
    static QByteArray digestOf(const QByteArray& bytes);

private:
    struct Identity {
        quint64 device = 0, inode = 0;
        qint64 size = 0;
        qint64 modifiedNs = 0, changedNs = 0;
        bool operator==(const Identity&) const = default;
    };
    struct Entry {
        Identity identity;
        QByteArray digest;
    };
    static std::optional<Identity> identityOf(const QString& file);

    mutable std::mutex mutex_;
    QHash<QString, Entry> entries_;
};

} // namespace corvidane
