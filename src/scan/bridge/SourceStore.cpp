#include "scan/bridge/SourceStore.h"

#include "scan/SourceManagerBridge.h"
#include "scan/bridge/SaneDevice.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QUrl>
#include <sane/saneopts.h>

namespace corvidane::sane {
namespace {

// The options the dialog manages, in the order they are set.
const char* const kDialogOptions[] = {
    SANE_NAME_SCAN_SOURCE, SANE_NAME_SCAN_MODE, SANE_NAME_BIT_DEPTH, SANE_NAME_SCAN_RESOLUTION,
    SANE_NAME_SCAN_TL_X,   SANE_NAME_SCAN_TL_Y, SANE_NAME_SCAN_BR_X, SANE_NAME_SCAN_BR_Y,
};

// Device names hold ':' and '/', which a settings group cannot.
QString groupOf(const QString& device) {
    return "device-" + QString::fromLatin1(QUrl::toPercentEncoding(device).replace('%', '_'));
}

QString& storeFolder() {
    static QString folder;
    return folder;
}

} // namespace

void setStoreFolder(const QString& folder) {
    storeFolder() = folder;
}

QString storeFile() {
    QString folder = storeFolder();
    if (folder.isEmpty())
        folder = qEnvironmentVariable("CORVIDANE_HOME");
    if (folder.isEmpty())
        folder = QCoreApplication::instance() ? QCoreApplication::applicationDirPath()
                                              : QDir::currentPath();
    return QDir(folder).filePath(kSourceStoreFileName);
}

namespace {

// Whether the store may be opened: not when something other than a regular
// file stands at its name (a FIFO would hang the reader; a device or folder is
// not ours). The scanner then works without remembering.
bool storeUsable() {
    const QFileInfo there(storeFile());
    return !there.exists() || there.isFile();
}

} // namespace

QString rememberedDefaultDevice() {
    if (!storeUsable())
        return {};
    QSettings s(storeFile(), QSettings::IniFormat);
    return s.value("DefaultDevice").toString();
}

void rememberDefaultDevice(const QString& name) {
    if (!storeUsable())
        return;
    QSettings s(storeFile(), QSettings::IniFormat);
    s.setValue("DefaultDevice", name);
}

OptionValues rememberedOptions(const QString& device) {
    if (!storeUsable())
        return {};
    QSettings s(storeFile(), QSettings::IniFormat);
    s.beginGroup(groupOf(device));
    OptionValues values;
    for (const char* name : kDialogOptions) {
        const QVariant v = s.value(name);
        if (v.isValid())
            values.append({name, v.toString()});
    }
    return values;
}

void rememberOptions(const QString& device, const OptionValues& values) {
    if (!storeUsable())
        return;
    QSettings s(storeFile(), QSettings::IniFormat);
    s.remove(groupOf(device));
    s.beginGroup(groupOf(device));
    s.setValue("Name", device);
    for (const auto& [name, value] : values)
        s.setValue(name, value);
}

OptionValues currentDialogOptions(const Device& device) {
    OptionValues values;
    for (const char* name : kDialogOptions) {
        if (!device.settable(name))
            continue;
        if (auto text = device.string(name))
            values.append({name, *text});
        else if (auto number = device.number(name))
            values.append({name, QString::number(*number, 'g', 10)});
    }
    return values;
}

void restoreOptions(Device& device, const OptionValues& values) {
    for (const auto& [name, value] : values) {
        try {
            if (device.settable(name.toUtf8().constData()))
                device.setFromText(name, value);
        } catch (const SaneError&) {
            // The device changed since (another model behind the name, a
            // different backend version): its own value stays.
        }
    }
}

} // namespace corvidane::sane
