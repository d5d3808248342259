#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace corvidane {

// No settings file needs more; a larger one is damage or not ours.
inline constexpr qint64 kMaxIniFileSize = qint64(1) << 20;

// A small INI text file that keeps its lines in order. Values are looked up
// by section and key (letter case ignored, as INI readers always have);
// setting a value changes its line in place or appends it to its section, so
// other sections, keys and comments survive a rewrite.
class IniFile {
public:
    static IniFile parse(const QByteArray& text);
    // A missing or unreadable file (or a folder) reads as an empty one. A
    // FIFO or device at `path`, or a file larger than `maxSize`, is not read
    // and throws FileRefused (platform/SafeFile.h) with a message saying why.
    static IniFile load(const QString& path, qint64 maxSize = kMaxIniFileSize);

    std::optional<QString> value(const QString& section, const QString& key) const;
    void setValue(const QString& section, const QString& key, const QString& value);

    QByteArray serialize() const; // CR LF line ends
    // Written whole or not at all; throws corvidane::Error "Unable to write to ...".
    void save(const QString& path) const;

    // Integer rule of the settings file: decimal, or hexadecimal after "0x"
    // (or "$"); anything else gives `fallback`.
    static int toInteger(const QString& text, int fallback);

private:
    QStringList lines_;
    int findSection(const QString& section) const;
    int findKey(int sectionLine, const QString& key) const;
};

} // namespace corvidane
