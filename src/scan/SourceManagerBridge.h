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

// The source ("feeder" or "flatbed") the sources opened next take when their
// device offers both and neither the settings above nor the source's dialog
// choose; empty leaves it to the device. A Source Manager that is not ours,
// or none at all, is left alone: the acquire reports it.
void setPreferredScanSource(const QString& source);

// Names of the functions the bridge exports for these.
inline constexpr const char* kListDevicesSymbol = "CorvidaneSM_ListDevices";
inline constexpr const char* kFreeTextSymbol = "CorvidaneSM_FreeText";
inline constexpr const char* kSetScanSettingsSymbol = "CorvidaneSM_SetScanSettings";
inline constexpr const char* kSetPreferredSourceSymbol = "CorvidaneSM_SetPreferredSource";
// Takes the program's folder (UTF-8), where the bridge keeps what it remembers
// (the default source, the dialog's last settings) beside the settings file.
// The session layer hands it over each time it loads the Source Manager.
inline constexpr const char* kSetHomeFolderSymbol = "CorvidaneSM_SetHomeFolder";
// The file in the program's folder that holds it.
inline constexpr const char* kSourceStoreFileName = "sane-sources.ini";

} // namespace corvidane
