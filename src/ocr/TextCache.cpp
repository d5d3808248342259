/*
 * Keeps recognised page texts in a hash in memory and as one file per key in a folder, both behind
 * one mutex. Keys join a page digest and the language choice. store writes to memory first and
 * then to the file. find tries memory, then the file, and copies what it reads back into memory.
 * Records are a fixed QDataStream layout that is checked on the way back in.
 */
#include "ocr/TextCache.h"

#include "ocr/PageDigests.h"
#include "platform/SafeFile.h"
#include "project/Workspace.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>

namespace corvidane {

namespace {

constexpr quint32 kMagic = 0x43565458; // "CVTX"
constexpr quint32 kVersion = 1;
// Far above any page's words: a record claiming more is damaged.
constexpr quint32 kMaxWords = 1'000'000;
// The read limit for one record file: 256 MiB.
constexpr qint64 kMaxRecordSize = qint64(256) << 20;

} // namespace

QString textCacheFolder() {
    return QDir(programFolder()).filePath(".text-cache");
}

QString textCacheKeyOfDigest(const QByteArray& digest, const QString& languages) {
    // The digest is hex, so Latin-1 keeps it unchanged: "ab12" with eng+deu gives "ab12-eng+deu".
    return QString::fromLatin1(digest) + '-' + languages;
}

QString textCacheKey(const QByteArray& pageBytes, const QString& languages) {
    return textCacheKeyOfDigest(PageDigests::digestOf(pageBytes), languages);
}

TextCache::TextCache(QString folder) : folder_(std::move(folder)) {}

QString TextCache::fileOf(const QString& key) const {
    // Keys are a hex digest and language names ("eng+deu"): no separators.
    return QDir(folder_).filePath(key + ".words");
}

QByteArray TextCache::serialize(const RecognizedPage& page) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // A fixed stream version keeps the byte layout the same whichever Qt release reads it back.
    out.setVersion(QDataStream::Qt_6_0);
    out << kMagic << kVersion << qint32(page.width) << qint32(page.height)
        << quint32(page.words.size());
    for (const RecognizedWord& w : page.words)
        out << w.text << w.box << qint32(w.baseline) << qint32(w.confidence) << qint32(w.line);
    return bytes;
}

std::optional<RecognizedPage> TextCache::deserialize(const QByteArray& bytes) {
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_6_0);
    quint32 magic = 0, version = 0, count = 0;
    qint32 width = 0, height = 0;
    in >> magic >> version >> width >> height >> count;
    if (in.status() != QDataStream::Ok || magic != kMagic || version != kVersion || width <= 0 ||
        height <= 0 || count > kMaxWords)
        return std::nullopt;
    RecognizedPage page;
    page.width = width;
    page.height = height;
    // The reservation is capped so a damaged count does not allocate ahead; the vector still grows
    // past 4096 when needed.
    page.words.reserve(std::min<quint32>(count, 4096));
    for (quint32 i = 0; i < count; ++i) {
        RecognizedWord w;
        qint32 baseline = 0, confidence = 0, line = 0;
        in >> w.text >> w.box >> baseline >> confidence >> line;
        // A record cut short fails here rather than yielding default words.
        if (in.status() != QDataStream::Ok)
            return std::nullopt;
        w.baseline = baseline;
        w.confidence = confidence;
        w.line = line;
        page.words.push_back(std::move(w));
    }
    // Trailing bytes also mark the record as not one of these.
    if (!in.atEnd())
        return std::nullopt;
    return page;
}

std::optional<RecognizedPage> TextCache::find(const QString& key) {
    std::lock_guard lock(mutex_);
    if (const auto it = memory_.constFind(key); it != memory_.constEnd())
        return *it;
    const QString file = fileOf(key);
    if (!QFileInfo::exists(file))
        return std::nullopt;
    std::optional<RecognizedPage> page;
    try {
        page = deserialize(readWholeFile(file, kMaxRecordSize));
    } catch (const Error&) {
        // unreadable: read the page again
    }
    // A file that cannot be read within the limit or fails deserialize, such as one with another
    // kVersion, is deleted so the page is read again.
    if (!page) {
        QFile::remove(file);
        return std::nullopt;
    }
    memory_.insert(key, *page);
    return page;
}

bool TextCache::holds(const QString& key) {
    std::lock_guard lock(mutex_);
    return memory_.contains(key);
}

void TextCache::store(const QString& key, const RecognizedPage& page) {
    std::lock_guard lock(mutex_);
    // Memory comes first, so holds and find still see the text when the write below fails.
    memory_.insert(key, page);
    try {
        if (!QDir().mkpath(folder_))
            return;
        writeFileAtomically(fileOf(key), serialize(page));
    } catch (const Error&) {
        // A full disk or a read-only folder: the text stays in memory.
    }
}

void TextCache::clear() {
    std::lock_guard lock(mutex_);
    memory_.clear();
    QDir folder(folder_);
    if (!folder.exists())
        return;
    // The folder is the cache's own: everything in it goes, left-over
    // temporary files of an interrupted write included.
    for (const QString& name :
         folder.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        folder.remove(name);
}

} // namespace corvidane
