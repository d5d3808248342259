#pragma once

// Putting a device into the state a scan asks for: feed, colour mode,
// resolution, scan area and further options, by the words of the command line
// or the dialog, matched to whatever names the device's backend uses.

#include "scan/ScanSettings.h"

#include <QString>
#include <QStringList>

namespace corvidane::sane {

class Device;

// Each throws SaneError with a sentence for the user when the device cannot
// do what is asked.
void applySource(Device& device, const QString& source); // "flatbed" or "feeder"
// The device's own name for the source "flatbed" or "feeder", empty when it
// offers none that fits.
QString sourceChoice(const Device& device, const QString& source);
// The same, but only when the device lets one choose between a feeder and a
// flatbed; empty otherwise (the program's feed option then leaves it alone).
QString feedChoice(const Device& device, const QString& source);
void applyMode(Device& device, const QString& mode); // "color", "gray" or "lineart"
void applyResolution(Device& device, double dpi);
void applyPaper(Device& device, const ScanArea& paper);
// Everything of `settings` but the device name and the per-page options.
void applySettings(Device& device, const ScanSettings& settings);
// The options of `settings` meant for page `page` (from 1) of a batch.
void applyPageOptions(Device& device, const ScanSettings& settings, int page);

// The scan area's largest width and height in millimetres (0 when unknown).
struct AreaLimits {
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    bool known() const { return maxX > minX && maxY > minY; }
};
AreaLimits areaLimits(const Device& device);
bool paperFits(const Device& device, const ScanArea& paper);
// The paper whose area the device is set to now, or nullptr for another area.
const ScanArea* currentPaper(const Device& device);

} // namespace corvidane::sane
