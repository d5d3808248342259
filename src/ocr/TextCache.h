#pragma once

#include "ocr/RecognizedText.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <mutex>
#include <optional>

namespace corvidane {

// ProgramFolder/.text-cache: the hidden folder of recognised page texts.
QString textCacheFolder();

// The name a page's text is kept under: a digest of the page file's bytes
// and the languages it was read in. The same picture under another page
// number finds its text; a turned or stamped page does not.
QString textCacheKey(const QByteArray& pageBytes, const QString& languages);
// The same name from the digest PageDigests gives for the bytes.
QString textCacheKeyOfDigest(const QByteArray& digest, const QString& languages);

// The recognised texts of pages, in memory and in a hidden folder of the
// program (so that corvidane-cli and the next start find them too). Safe to
// use from several threads.
class TextCache {
public:
    explicit TextCache(QString folder = textCacheFolder());

    // The text kept under `key`, from memory or from the folder. A file that
    // cannot be read back as a text is removed and gives nothing.
    std::optional<RecognizedPage> find(const QString& key);
    // The text under `key` is in memory (stored or found since the start);
    // the folder is not asked.
    bool holds(const QString& key);
    // Keeps the text in memory and writes it to the folder (whole or not at
    // all; a folder that cannot be written keeps it in memory only).
    void store(const QString& key, const RecognizedPage& page);
    // Forgets every text and empties the folder.
    void clear();

    // The bytes a page's text is kept as in the folder, and back; nullopt
    // for bytes that are not such a record.
    static QByteArray serialize(const RecognizedPage& page);
    static std::optional<RecognizedPage> deserialize(const QByteArray& bytes);

private:
    QString fileOf(const QString& key) const;

    const QString folder_;
    std::mutex mutex_;
    QHash<QString, RecognizedPage> memory_;
};

} // namespace corvidane
