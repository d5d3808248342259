#pragma once

// What our Source Manager offers beside DSM_Entry: the list of SANE devices
// with their full names, and the settings for scans without the source's
// dialog (corvidane-cli). Both load the Source Manager library the layer uses.

#include "scan/ScanSettings.h"

#include <QList>
#include <QString>

namespace corvidane {

struct ScanDevice {
    QString name; // the SANE device name, e.g. "test:0"
    QString vendor;
    QString model;
    QString type;
};

// The devices SANE finds now. Throws corvidane::Error when the Source Manager
// cannot be loaded or SANE fails.
QList<ScanDevice> listScanDevices();

// Settings for the sources opened next in this process; empty settings return
// to the remembered ones. Throws corvidane::Error like listScanDevices.
void setSourceScanSettings(const ScanSettings& settings);

// Names of the functions the bridge exports for these.
inline constexpr const char* kListDevicesSymbol = "CorvidaneSM_ListDevices";
inline constexpr const char* kFreeTextSymbol = "CorvidaneSM_FreeText";
inline constexpr const char* kSetScanSettingsSymbol = "CorvidaneSM_SetScanSettings";

} // namespace corvidane
