/*
 * Turns scan settings (source, colour mode, resolution, paper, named options) into SANE option
 * values on an open Device. When the device cannot honour a setting, it throws a SaneError whose
 * text names the device. Wanted values are found by matching the device's own choice lists against
 * common spellings through pick, so backends that word things differently still match. Lengths are
 * kept in millimetres and converted to and from an option's unit through the device's current
 * resolution. For that reason, applySettings sets the resolution before the paper.
 */
#include "scan/bridge/SaneSetup.h"

#include "scan/bridge/SaneDevice.h"

#include <sane/saneopts.h>

#include <algorithm>
#include <cmath>

namespace corvidane::sane {
namespace {

constexpr double kMmPerInch = 25.4;

// Every "%1" in the text becomes the device name, and the status is SANE_STATUS_UNSUPPORTED; the
// copy leaves the caller's string unchanged.
SaneError refused(const Device& device, const QString& text) {
    return SaneError(SANE_STATUS_UNSUPPORTED, QString(text).replace("%1", device.name()));
}

// The first choice equal to one of `exact`, else the first containing one of `parts`.
QString pick(const QStringList& choices, const QStringList& exact, const QStringList& parts,
             const QStringList& avoid = {}) {
    // Exact names are tried in the order of `exact`, not of `choices`: with choices {"ADF Front",
    // "ADF"} and "ADF" listed first, "ADF" is returned.
    for (const QString& e : exact)
        for (const QString& c : choices)
            if (c.compare(e, Qt::CaseInsensitive) == 0)
                return c;
    // The strict pass skips choices that contain an `avoid` word, and the second pass accepts
    // them. So with avoid {"duplex"}, "ADF Duplex" is returned only when no other choice contains
    // a part. No match at all gives an empty string.
    for (bool strict : {true, false})
        for (const QString& c : choices)
            for (const QString& p : parts)
                if (c.contains(p, Qt::CaseInsensitive)) {
                    bool avoided = false;
                    for (const QString& a : avoid)
                        avoided = avoided || c.contains(a, Qt::CaseInsensitive);
                    if (!strict || !avoided)
                        return c;
                }
    return {};
}

// Leaves the depth as it is when the option cannot be set or the wanted depth is not offered; a
// range is checked inclusively.
void setDepth(Device& device, double depth) {
    if (!device.settable(SANE_NAME_BIT_DEPTH))
        return;
    const Device::NumberChoices c = device.numberChoices(SANE_NAME_BIT_DEPTH);
    const bool offered = c.isRange
                             ? depth >= c.min && depth <= c.max
                             : std::find(c.values.begin(), c.values.end(), depth) != c.values.end();
    if (offered)
        device.setNumber(SANE_NAME_BIT_DEPTH, depth);
}

// A length in millimetres as the option's own unit wants it.
double inUnit(const Device& device, const char* option, double mm) {
    // Pixel units use the current resolution: 210 mm at 300 dpi gives round(210 * 300 / 25.4) =
    // 2480. Any other unit passes through unchanged.
    const std::optional<OptionDescriptor> d = device.descriptor(option);
    if (d && d->unit == SANE_UNIT_PIXEL)
        return std::round(mm * device.resolution() / kMmPerInch);
    return mm;
}

double fromUnit(const Device& device, const char* option, double value) {
    const std::optional<OptionDescriptor> d = device.descriptor(option);
    // The inverse of inUnit: 2480 pixels at 300 dpi gives about 209.97 mm. A resolution of 0
    // returns the raw value.
    if (d && d->unit == SANE_UNIT_PIXEL && device.resolution() > 0)
        return value * kMmPerInch / device.resolution();
    return value;
}

} // namespace

QString sourceChoice(const Device& device, const QString& source) {
    // Gives an empty string when nothing matches, and for a flatbed on a device with no source
    // list. Any other source name throws.
    const QStringList choices = device.stringChoices(SANE_NAME_SCAN_SOURCE);
    if (source == kFeederSource)
        return pick(choices, {"ADF", "Automatic Document Feeder", "ADF Front"}, feederWords(),
                    {"duplex", "back"});
    if (source == kFlatbedSource)
        return choices.isEmpty()
                   ? QString()
                   : pick(choices, {"Flatbed", "Normal"}, {"flatbed", "platen", "document table"});
    throw refused(device, "\"" + source + "\" is no source; use flatbed or feeder");
}

QString feedChoice(const Device& device, const QString& source) {
    if (!device.settable(SANE_NAME_SCAN_SOURCE))
        return {};
    // Only a device offering two distinct matches gets a feed; otherwise the empty answer keeps
    // the remembered options.
    const QString feeder = sourceChoice(device, kFeederSource);
    const QString flatbed = sourceChoice(device, kFlatbedSource);
    if (feeder.isEmpty() || flatbed.isEmpty() || feeder == flatbed)
        return {};
    return source == kFeederSource ? feeder : flatbed;
}

void applySource(Device& device, const QString& source) {
    const QStringList choices = device.stringChoices(SANE_NAME_SCAN_SOURCE);
    const QString value = sourceChoice(device, source);
    // An empty match is accepted only for a flatbed on a device whose source cannot be chosen; a
    // missing feeder always throws.
    if (value.isEmpty()) {
        // A device without a choice of source scans from its only one.
        if (source == kFlatbedSource &&
            (choices.isEmpty() || !device.settable(SANE_NAME_SCAN_SOURCE)))
            return;
        throw refused(device, source == kFeederSource ? "The scanner %1 has no document feeder"
                                                      : "The scanner %1 has no flatbed");
    }
    device.setString(SANE_NAME_SCAN_SOURCE, value);
}

void applyMode(Device& device, const QString& mode) {
    const QStringList choices = device.stringChoices(SANE_NAME_SCAN_MODE);
    // Only the exact words "color", "gray" and "lineart" are known. Depth 8 is asked for after the
    // mode is set, and kept only if offered.
    if (mode == "color") {
        const QString v = pick(choices, {"Color", "Colour", "RGB"}, {"color", "colour", "rgb"});
        if (v.isEmpty())
            throw refused(device, "The scanner %1 cannot scan in colour");
        device.setString(SANE_NAME_SCAN_MODE, v);
        setDepth(device, 8);
    } else if (mode == "gray") {
        const QString v = pick(choices, {"Gray", "Grey", "Grayscale"}, {"gray", "grey"});
        if (v.isEmpty())
            throw refused(device, "The scanner %1 cannot scan in grey");
        device.setString(SANE_NAME_SCAN_MODE, v);
        setDepth(device, 8);
    } else if (mode == "lineart") {
        const QString v = pick(choices, {"Lineart", "Binary", "Black & White"},
                               {"lineart", "line art", "binary", "black"});
        if (!v.isEmpty()) {
            device.setString(SANE_NAME_SCAN_MODE, v);
            return;
        }
        // Some backends make line art as one-bit grey.
        const QString gray = pick(choices, {"Gray", "Grey"}, {"gray", "grey"});
        // The fallback needs 1 in a listed set of depths; a depth given as a range, or no depth
        // option, refuses line art.
        const Device::NumberChoices depths = device.numberChoices(SANE_NAME_BIT_DEPTH);
        if (gray.isEmpty() ||
            std::find(depths.values.begin(), depths.values.end(), 1.0) == depths.values.end())
            throw refused(device, "The scanner %1 cannot scan line art");
        device.setString(SANE_NAME_SCAN_MODE, gray);
        device.setNumber(SANE_NAME_BIT_DEPTH, 1);
    } else {
        throw refused(device, "\"" + mode + "\" is no colour mode; use color, gray or lineart");
    }
}

void applyResolution(Device& device, double dpi) {
    // Only the main resolution option is accepted; a separate Y resolution is then set to the same
    // value.
    const char* option =
        device.settable(SANE_NAME_SCAN_RESOLUTION) ? SANE_NAME_SCAN_RESOLUTION : nullptr;
    if (!option)
        throw refused(device, "The resolution of the scanner %1 cannot be set");
    const Device::NumberChoices c = device.numberChoices(option);
    // An out-of-range value throws rather than being clamped; a list of values needs an exact
    // match, and an empty list is set unchecked.
    if (c.isRange && (dpi < c.min || dpi > c.max))
        throw SaneError(SANE_STATUS_INVAL,
                        QString("The scanner %1 scans at %2 to %3 dpi, not at %4 dpi")
                            .arg(device.name())
                            .arg(c.min)
                            .arg(c.max)
                            .arg(dpi));
    if (!c.isRange && !c.values.empty() &&
        std::find(c.values.begin(), c.values.end(), dpi) == c.values.end()) {
        QStringList offered;
        for (double v : c.values)
            offered << QString::number(v);
        throw SaneError(SANE_STATUS_INVAL, QString("The scanner %1 scans at %2 dpi, not at %3 dpi")
                                               .arg(device.name(), offered.join(", "))
                                               .arg(dpi));
    }
    device.setNumber(option, dpi);
    if (device.settable(SANE_NAME_SCAN_Y_RESOLUTION))
        device.setNumber(SANE_NAME_SCAN_Y_RESOLUTION, dpi);
}

// Needs both bottom-right corners to be ranges, else the default limits are returned. Minimums
// come from the top-left options when they are ranges, else from the bottom-right minimums, and
// all are converted to millimetres.
AreaLimits areaLimits(const Device& device) {
    AreaLimits a;
    const Device::NumberChoices x = device.numberChoices(SANE_NAME_SCAN_BR_X);
    const Device::NumberChoices y = device.numberChoices(SANE_NAME_SCAN_BR_Y);
    const Device::NumberChoices left = device.numberChoices(SANE_NAME_SCAN_TL_X);
    const Device::NumberChoices top = device.numberChoices(SANE_NAME_SCAN_TL_Y);
    if (!x.isRange || !y.isRange)
        return a;
    a.minX = fromUnit(device, SANE_NAME_SCAN_TL_X, left.isRange ? left.min : x.min);
    a.minY = fromUnit(device, SANE_NAME_SCAN_TL_Y, top.isRange ? top.min : y.min);
    a.maxX = fromUnit(device, SANE_NAME_SCAN_BR_X, x.max);
    a.maxY = fromUnit(device, SANE_NAME_SCAN_BR_Y, y.max);
    return a;
}

// A width of 0 means the whole area and always fits. Example: limits 0 to 215.9 by 0 to 297 mm and
// A4 at 210 by 297 mm: 210 <= 216.4 and 297 <= 297.5, so it fits.
bool paperFits(const Device& device, const ScanArea& paper) {
    const AreaLimits a = areaLimits(device);
    if (!a.known())
        return paper.widthMm == 0;
    // Half a millimetre of slack: backends round their limits.
    return paper.widthMm == 0 ||
           (a.minX + paper.widthMm <= a.maxX + 0.5 && a.minY + paper.heightMm <= a.maxY + 0.5);
}

void applyPaper(Device& device, const ScanArea& paper) {
    const AreaLimits a = areaLimits(device);
    if (!a.known())
        throw refused(device, "The scan area of the scanner %1 cannot be set");
    if (!paperFits(device, paper))
        throw SaneError(SANE_STATUS_INVAL,
                        QString("%1 (%2 x %3 mm) does not fit the scan area of %4 (%5 x %6 mm)")
                            .arg(QLatin1String(paper.caption))
                            .arg(paper.widthMm)
                            .arg(paper.heightMm)
                            .arg(device.name())
                            .arg(a.maxX - a.minX)
                            .arg(a.maxY - a.minY));
    // The area starts at the top-left limit; each side is clipped to the maximum, and a zero width
    // or height takes the whole extent.
    const double right = paper.widthMm == 0 ? a.maxX : std::min(a.maxX, a.minX + paper.widthMm);
    const double bottom = paper.heightMm == 0 ? a.maxY : std::min(a.maxY, a.minY + paper.heightMm);
    // Corners that cannot be set are skipped without error.
    const auto set = [&](const char* option, double mm) {
        if (device.settable(option))
            device.setNumber(option, inUnit(device, option, mm));
    };
    set(SANE_NAME_SCAN_TL_X, a.minX);
    set(SANE_NAME_SCAN_TL_Y, a.minY);
    set(SANE_NAME_SCAN_BR_X, right);
    set(SANE_NAME_SCAN_BR_Y, bottom);
}

const ScanArea* currentPaper(const Device& device) {
    const AreaLimits a = areaLimits(device);
    const auto value = [&](const char* option) {
        // An option that cannot be read counts as -1 before conversion, which keeps it from
        // matching.
        return fromUnit(device, option, device.number(option).value_or(-1));
    };
    const double left = value(SANE_NAME_SCAN_TL_X), top = value(SANE_NAME_SCAN_TL_Y);
    const double width = value(SANE_NAME_SCAN_BR_X) - left;
    const double height = value(SANE_NAME_SCAN_BR_Y) - top;
    // The scan must start within half a millimetre of the area's corner. The first entry of
    // kScanAreas whose size is within half a millimetre wins, and zero sizes stand for the full
    // area.
    if (!a.known() || std::abs(left - a.minX) > 0.5 || std::abs(top - a.minY) > 0.5)
        return nullptr;
    for (const ScanArea& p : kScanAreas) {
        const double w = p.widthMm == 0 ? a.maxX - a.minX : p.widthMm;
        const double h = p.heightMm == 0 ? a.maxY - a.minY : p.heightMm;
        if (std::abs(width - w) <= 0.5 && std::abs(height - h) <= 0.5)
            return &p;
    }
    return nullptr;
}

// Each empty or unset field is left as the device has it; an unknown paper name throws.
void applySettings(Device& device, const ScanSettings& settings) {
    if (!settings.source.isEmpty())
        applySource(device, settings.source);
    if (!settings.mode.isEmpty())
        applyMode(device, settings.mode);
    if (settings.resolution)
        applyResolution(device, *settings.resolution);
    if (!settings.paper.isEmpty()) {
        const ScanArea* paper = findScanArea(settings.paper);
        if (!paper)
            throw refused(device, "\"" + settings.paper + "\" is no paper size");
        applyPaper(device, *paper);
    }
    applyPageOptions(device, settings, 0);
}

// Options tagged with page 0 apply here at setup; a page number picks the options applied before
// that sheet starts.
void applyPageOptions(Device& device, const ScanSettings& settings, int page) {
    for (const ScanSettings::Option& o : settings.options)
        if (o.page == page)
            device.setFromText(o.name, o.value);
}

} // namespace corvidane::sane
