#pragma once

// What a scan without the source's dialog should use, handed to our Source
// Manager before the acquire: the device, the feed, the colour mode, the
// resolution, the paper and any further device options. Empty fields leave
// the device as the user last set it in the source's dialog.

#include <QList>
#include <QString>

#include <optional>

namespace corvidane {

// The two sources by the words the program uses for them.
inline constexpr const char* kFlatbedSource = "flatbed";
inline constexpr const char* kFeederSource = "feeder";

struct ScanSettings {
    QString device;                   // SANE device name; empty: the default source
    QString source;                   // kFlatbedSource, kFeederSource or empty
    QString mode;                     // "color", "gray", "lineart" or empty
    std::optional<double> resolution; // dots per inch
    QString paper;                    // a key of kScanAreas, or empty

    // A device option by its SANE name. `page` 0 sets it when the device is
    // opened; a page N above 0 sets it just before the N-th page of a batch
    // (the SANE test device simulates paper jams and other faults this way).
    struct Option {
        QString name;
        QString value;
        int page = 0;
        bool operator==(const Option&) const = default;
    };
    QList<Option> options;

    bool isEmpty() const;
    bool operator==(const ScanSettings&) const = default;

    // One "key=value" line per field; options as "option=NAME=VALUE" or
    // "option@N=NAME=VALUE". fromText ignores lines it does not know.
    QString toText() const;
    static ScanSettings fromText(const QString& text);
};

// The scan areas offered by the source's dialog and by corvidane-cli.
struct ScanArea {
    const char* key;     // as given on the command line
    const char* caption; // as shown in the dialog
    double widthMm;      // 0 for the device's whole area
    double heightMm;
};
inline constexpr ScanArea kScanAreas[] = {
    {"full", "Whole scan area", 0, 0},
    {"letter", "US Letter 8.5 X 11", 215.9, 279.4},
    {"legal", "US Legal 8.5 X 14", 215.9, 355.6},
    {"a4", "A4 210 X 297 mm", 210.0, 297.0},
    {"a5", "A5 148 X 210 mm", 148.0, 210.0},
};
const ScanArea* findScanArea(const QString& key);

} // namespace corvidane
