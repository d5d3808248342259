#pragma once

// What the Source Manager remembers between runs: the default source (the
// SANE device the user chose last) and, per device, the settings last used in
// its dialog. Kept in the user's configuration folder, in
// corvidane/sane-sources.ini.

#include <QList>
#include <QPair>
#include <QString>

namespace corvidane::sane {

class Device;

QString storeFile();

QString rememberedDefaultDevice();
void rememberDefaultDevice(const QString& name);

// The dialog's settings as option name and value text, in the order they are
// to be set again (source and mode before resolution and area).
using OptionValues = QList<QPair<QString, QString>>;
OptionValues rememberedOptions(const QString& device);
void rememberOptions(const QString& device, const OptionValues& values);

// The current values of the options the dialog manages.
OptionValues currentDialogOptions(const Device& device);
// Sets remembered values again, skipping those the device no longer takes.
void restoreOptions(Device& device, const OptionValues& values);

} // namespace corvidane::sane
