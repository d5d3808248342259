#include "support/IniFileExercise.h"

#include "platform/Error.h"
#include "project/IniFile.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <optional>
#include <utility>
#include <vector>

namespace corvidane::test {

namespace {

struct Pair {
    QString section;
    QString key;
    bool firstSection = false; // under the first section of its name, where values are read
};

// A name setValue writes back as the same name: no spaces around it, no
// line end, nothing that makes its line a section, a comment or a value.
bool plainName(const QString& name) {
    return !name.isEmpty() && name == name.trimmed() && !name.startsWith(';') &&
           !name.startsWith('[') && !name.contains(']') && !name.contains('=') &&
           !name.contains('\n') && !name.contains('\r');
}

bool same(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The keys of the text's sections, in their order (a key before the first
// section belongs to none).
std::vector<Pair> keysIn(const QByteArray& text) {
    std::vector<Pair> pairs;
    QStringList seen;
    QString section;
    bool inSection = false, first = false;
    static const QRegularExpression lineEnd("\r\n|\r|\n");
    for (const QString& raw : QString::fromUtf8(text).split(lineEnd)) {
        const QString line = raw.trimmed();
        if (line.startsWith('[') && line.contains(']')) {
            section = line.mid(1, line.indexOf(']') - 1).trimmed();
            inSection = true;
            first = !seen.contains(section, Qt::CaseInsensitive);
            seen << section;
        } else if (inSection && line.contains('=') && !line.startsWith(';')) {
            pairs.push_back({section, line.left(line.indexOf('=')).trimmed(), first});
        }
    }
    return pairs;
}

QString describe(const Pair& p) {
    return "[" + p.section + "] " + p.key;
}

} // namespace

QString exerciseIniFile(const QByteArray& bytes, const QString& scratch) {
    const IniFile parsed = IniFile::parse(bytes);
    const QByteArray written = parsed.serialize();
    if (IniFile::parse(written).serialize() != written)
        return "the text written back does not read back as itself";

    const QString path = QDir(scratch).filePath("settings.ini");
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(bytes) != bytes.size())
            return {}; // no room to try: nothing learnt
    }
    try {
        if (IniFile::load(path).serialize() != written)
            return "loading the file reads other lines than parsing its bytes";
    } catch (const Error& e) {
        if (bytes.size() <= kMaxIniFileSize)
            return "a file within the size limit was refused: " + e.text();
    }

    const std::vector<Pair> pairs = keysIn(bytes);
    std::vector<std::optional<QString>> before;
    for (const Pair& p : pairs) {
        const std::optional<QString> v = parsed.value(p.section, p.key);
        if (!v && p.firstSection && plainName(p.section) && plainName(p.key))
            return "a key the text holds is not found: " + describe(p);
        before.push_back(v);
        if (v)
            IniFile::toInteger(*v, -7);
    }
    // Set a key the text holds, and one of a section it may not have.
    std::vector<Pair> probes{{"Corvidane", "PDFDir"}};
    for (const Pair& p : pairs)
        if (plainName(p.section) && plainName(p.key)) {
            probes.push_back(p);
            break;
        }
    const QString probeValue = "probe value";
    for (const Pair& probe : probes) {
        IniFile changed = parsed;
        changed.setValue(probe.section, probe.key, probeValue);
        if (changed.value(probe.section, probe.key) != probeValue)
            return "a value set is not the value read: " + describe(probe);
        if (IniFile::parse(changed.serialize()).value(probe.section, probe.key) != probeValue)
            return "a value set is lost in writing: " + describe(probe);
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            const Pair& p = pairs[i];
            if (same(p.section, probe.section) && same(p.key, probe.key))
                continue;
            if (changed.value(p.section, p.key) != before[i])
                return "setting " + describe(probe) + " changed " + describe(p);
        }
    }
    return {};
}

} // namespace corvidane::test
