/*
 * Keeps an INI text as its list of lines and edits it in place. A lookup finds the first matching
 * section header, then a key line before the next header, skipping lines that begin with ';'.
 * setValue replaces the found key line, or inserts one after the section's last non-blank line,
 * adding the section at the end when none matches. load reads a missing, unreadable or folder path
 * as empty but lets FileRefused through.
 */
#include "project/IniFile.h"

#include "platform/Error.h"
#include "platform/SafeFile.h"

#include <QFileInfo>

#include <optional>

namespace corvidane {
namespace {

bool isSectionLine(const QString& line) {
    const QString t = line.trimmed();
    return t.startsWith('[') && t.contains(']');
}

QString sectionName(const QString& line) {
    const QString t = line.trimmed();
    // The name is the text between the first '[' and the first ']', trimmed: "[ Main ] x" gives
    // "Main".
    return t.mid(1, t.indexOf(']') - 1).trimmed();
}

QString keyOf(const QString& line) {
    const int eq = line.indexOf('=');
    return eq < 0 ? QString() : line.left(eq).trimmed();
}

} // namespace

IniFile IniFile::parse(const QByteArray& text) {
    IniFile ini;
    QString all = QString::fromUtf8(text);
    // CR LF goes first, then any lone CR, so "a\r\nb" splits into two lines and not three.
    all.replace("\r\n", "\n");
    all.replace('\r', '\n');
    ini.lines_ = all.split('\n');
    // A final line end leaves an empty last element; dropping it keeps each load and save from
    // adding one more blank line.
    if (!ini.lines_.isEmpty() && ini.lines_.last().isEmpty())
        ini.lines_.removeLast();
    return ini;
}

IniFile IniFile::load(const QString& path, qint64 maxSize) {
    // A folder cannot be read and holds nothing; it reads as a missing file.
    if (QFileInfo(path).isDir())
        return {};
    std::optional<InputFile> file;
    try {
        file = InputFile::openIfExists(path, maxSize);
        if (!file)
            return {};
        return parse(file->readRest());
    } catch (const FileRefused&) {
        throw;
    } catch (const Error&) {
        return {}; // unreadable: read as empty, as a missing file is
    }
}

int IniFile::findSection(const QString& section) const {
    for (int i = 0; i < lines_.size(); ++i)
        if (isSectionLine(lines_[i]) &&
            sectionName(lines_[i]).compare(section, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

int IniFile::findKey(int sectionLine, const QString& key) const {
    for (int i = sectionLine + 1; i < lines_.size() && !isSectionLine(lines_[i]); ++i) {
        const QString t = lines_[i].trimmed();
        if (t.startsWith(';'))
            continue;
        if (keyOf(lines_[i]).compare(key, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

std::optional<QString> IniFile::value(const QString& section, const QString& key) const {
    const int s = findSection(section);
    if (s < 0)
        return std::nullopt;
    const int k = findKey(s, key);
    if (k < 0)
        return std::nullopt;
    const QString& line = lines_[k];
    // The value is everything after the first '=', so "a=b=c" gives "b=c".
    return line.mid(line.indexOf('=') + 1).trimmed();
}

void IniFile::setValue(const QString& section, const QString& key, const QString& value) {
    int s = findSection(section);
    if (s < 0) {
        lines_ << "[" + section + "]";
        s = static_cast<int>(lines_.size()) - 1;
    }
    const QString line = key + "=" + value;
    const int k = findKey(s, key);
    if (k >= 0) {
        lines_[k] = line;
        return;
    }
    int end = s + 1;
    int lastContent = s;
    for (; end < lines_.size() && !isSectionLine(lines_[end]); ++end)
        if (!lines_[end].trimmed().isEmpty())
            lastContent = end;
    // Inserting after the last non-blank line keeps the blank lines that part sections below the
    // new key: in "[A]", "x=1", "", "[B]" the new key goes to index 2.
    lines_.insert(lastContent + 1, line);
}

QByteArray IniFile::serialize() const {
    QByteArray out;
    for (const QString& line : lines_)
        out += line.toUtf8() + "\r\n";
    return out;
}

void IniFile::save(const QString& path) const {
    try {
        writeFileAtomically(path, serialize());
    } catch (const Error&) {
        // The system's reason is dropped here; the caller sees only the path.
        throw Error("Unable to write to " + path);
    }
}

int IniFile::toInteger(const QString& text, int fallback) {
    QString t = text.trimmed();
    bool negative = false;
    // The sign is taken off before the prefix, so "-0x10" gives -16, and a second sign, as in
    // "--5", gives `fallback`.
    if (t.startsWith('-') || t.startsWith('+')) {
        negative = t.startsWith('-');
        t = t.mid(1);
    }
    int base = 10;
    if (t.startsWith("0x", Qt::CaseInsensitive)) {
        t = t.mid(2);
        base = 16;
    } else if (t.startsWith('$')) {
        t = t.mid(1);
        base = 16;
    }
    if (t.isEmpty() || t.startsWith('-') || t.startsWith('+'))
        return fallback;
    bool ok = false;
    const qint64 v = t.toLongLong(&ok, base);
    if (!ok)
        return fallback;
    const qint64 signedValue = negative ? -v : v;
    // Hexadecimal values fill all 32 bits (0xFFFFFFFF is -1), as the file's
    // colours always have; decimal ones must fit.
    if (base == 16 && v <= 0xFFFFFFFFLL)
        return static_cast<int>(static_cast<quint32>(signedValue));
    if (signedValue < INT32_MIN || signedValue > INT32_MAX)
        return fallback;
    return static_cast<int>(signedValue);
}

} // namespace corvidane
