/*
 * Remembers, per file path, a BLAKE2b digest of a page file's bytes together with the stat
 * identity the file had when it was read. read digests the bytes and keeps the entry only when the
 * identity before and after the read agree. known hands the digest back only while a fresh stat
 * still matches that entry. All access to the map goes through one mutex.
 */
#include "ocr/PageDigests.h"

#include "platform/SafeFile.h"

#include <QCryptographicHash>
#include <QFile>

#include <sys/stat.h>

namespace corvidane {

std::optional<PageDigests::Identity> PageDigests::identityOf(const QString& file) {
    struct stat st {};
    if (::stat(QFile::encodeName(file).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    // Folds a timespec into nanoseconds: 2 s and 5 ns give 2000000005.
    const auto ns = [](const timespec& t) { return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec; };
    return Identity{quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size), ns(st.st_mtim),
                    ns(st.st_ctim)};
}

QByteArray PageDigests::digestOf(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Blake2b_256).toHex();
}

std::optional<QByteArray> PageDigests::known(const QString& file) const {
    // The stat is taken before the lock, so a slow file system does not hold up other threads.
    const std::optional<Identity> now = identityOf(file);
    if (!now)
        return std::nullopt;
    std::lock_guard lock(mutex_);
    const auto it = entries_.constFind(file);
    if (it == entries_.constEnd() || it->identity != *now)
        return std::nullopt;
    return it->digest;
}

QByteArray PageDigests::read(const QString& file, QByteArray* bytes) {
    // The identity is taken before and after the read: a file changed in
    // between is digested but not remembered.
    const std::optional<Identity> before = identityOf(file);
    QByteArray data = readJpegFile(file);
    const QByteArray digest = digestOf(data);
    const std::optional<Identity> after = identityOf(file);
    {
        std::lock_guard lock(mutex_);
        if (before && before == after)
            entries_.insert(file, {*before, digest});
        else
            entries_.remove(file);
    }
    if (bytes)
        *bytes = std::move(data);
    return digest;
}

} // namespace corvidane
