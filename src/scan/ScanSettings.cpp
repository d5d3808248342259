/*
 * Saves a scan setup as key=value lines and reads it back. toText writes device, source, mode,
 * resolution, paper and then each option, and fromText parses those lines into a fresh
 * ScanSettings.
 */
#include "scan/ScanSettings.h"

#include <QRegularExpression>
#include <QStringList>

namespace corvidane {

bool ScanSettings::isEmpty() const {
    return device.isEmpty() && source.isEmpty() && mode.isEmpty() && !resolution &&
           paper.isEmpty() && options.isEmpty();
}

QString ScanSettings::toText() const {
    QStringList lines;
    // Empty values give no line, so fromText leaves those fields empty.
    auto add = [&](const char* key, const QString& value) {
        if (!value.isEmpty())
            lines << QString("%1=%2").arg(key, value);
    };
    add("device", device);
    add("source", source);
    add("mode", mode);
    if (resolution)
        add("resolution", QString::number(*resolution, 'g', 10));
    add("paper", paper);
    for (const Option& o : options) {
        // A page above 0 goes into the key: page 3, name brightness and value 10 give
        // option@3=brightness=10.
        const QString key = o.page > 0 ? QString("option@%1").arg(o.page) : QString("option");
        lines << key + '=' + o.name + '=' + o.value;
    }
    return lines.join('\n');
}

ScanSettings ScanSettings::fromText(const QString& text) {
    static const QRegularExpression optionKey("^option(?:@([0-9]{1,6}))?$");
    ScanSettings s;
    for (const QString& line : text.split('\n', Qt::SkipEmptyParts)) {
        const qsizetype eq = line.indexOf('=');
        // Lines without '=' or with an empty key are skipped, unknown keys are ignored, and a
        // repeated key keeps its last value.
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1);
        if (key == "device")
            s.device = value;
        else if (key == "source")
            s.source = value;
        else if (key == "mode")
            s.mode = value;
        else if (key == "paper")
            s.paper = value;
        else if (key == "resolution") {
            bool ok = false;
            const double dpi = value.toDouble(&ok);
            if (ok)
                s.resolution = dpi;
        } else if (const auto m = optionKey.match(key); m.hasMatch()) {
            // The value splits at its first '=', so an option's name cannot hold '=' but its value
            // can; an empty name drops the line.
            const qsizetype split = value.indexOf('=');
            if (split <= 0)
                continue;
            s.options.append({value.left(split), value.mid(split + 1),
                              m.captured(1).isEmpty() ? 0 : m.captured(1).toInt()});
        }
    }
    return s;
}

const ScanArea* findScanArea(const QString& key) {
    // Keys match case-insensitively and the first match wins; nullptr means no such area.
    for (const ScanArea& p : kScanAreas)
        if (key.compare(QLatin1String(p.key), Qt::CaseInsensitive) == 0)
            return &p;
    return nullptr;
}

} // namespace corvidane
