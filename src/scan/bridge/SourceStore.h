#pragma once

// What the Source Manager remembers between runs: the default source (the
// SANE device the user chose last) and, per device, the settings last used in
// its dialog. Kept in the program's folder beside its settings file, as
// sane-sources.ini, so that CORVIDANE_HOME (or corvidane-cli's --home) keeps
// everything of a run in one place.

#include <QList>
#include <QPair>
#include <QString>

namespace corvidane::sane {

class Device;

// The program's folder, as the session layer hands it over. Until then (a
// program that never does): CORVIDANE_HOME when set, else the folder of the
// program file, as the program itself finds it.
void setStoreFolder(const QString& folder);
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
