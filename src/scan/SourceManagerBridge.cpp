/*
 * Loads the Source Manager library afresh for each request and calls its exported functions by
 * name. Listing devices copies the bridge's tab-separated text into ScanDevice records, and the
 * two setters pass text straight through. Failing to load the library or find a function throws
 * corvidane::Error, except in setPreferredScanSource, which returns without a word.
 */
#include "scan/SourceManagerBridge.h"

#include "platform/Error.h"
#include "scan/MultiTWAIN.h"

#include "scan/SharedLibrary.h"

#include <QFileInfo>

namespace corvidane {
namespace {

// The bridge library, opened for one question; it stays mapped like the
// layer keeps it, so the settings handed to it last for the process.
template <typename F> F resolve(const SharedLibrary& library, const char* symbol) {
    auto f = reinterpret_cast<F>(library.symbol(symbol));
    if (!f)
        throw Error(QString("The Source Manager %1 does not offer %2")
                        .arg(TWAIN_SourceManagerPath(), QLatin1String(symbol)));
    return f;
}

SharedLibrary openBridge() {
    const QString path = TWAIN_SourceManagerPath();
    // Checking for the file first tells a missing library apart from one the linker refuses, whose
    // message is appended below.
    if (!QFileInfo(path).isFile())
        throw Error("Unable to load Source Manager (TWAIN_32.DLL)");
    SharedLibrary library(path);
    if (!library.isOpen())
        throw Error("Unable to load Source Manager (TWAIN_32.DLL): " + library.error());
    return library;
}

} // namespace

QList<ScanDevice> listScanDevices() {
    using List = char* (*)(char* error, std::size_t errorSize);
    using Free = void (*)(char*);
    const SharedLibrary library = openBridge();
    const auto list = resolve<List>(library, kListDevicesSymbol);
    const auto release = resolve<Free>(library, kFreeTextSymbol);
    char error[512] = {};
    // On failure the bridge returns null and writes its reason, in UTF-8, into the
    // zero-initialised buffer.
    char* text = list(error, sizeof error);
    if (!text)
        throw Error(QString::fromUtf8(error));
    const QString all = QString::fromUtf8(text);
    // The bridge allocated the text, so it goes back through the bridge's own free function once
    // it has been copied.
    release(text);
    QList<ScanDevice> devices;
    for (const QString& line : all.split('\n', Qt::SkipEmptyParts)) {
        const QStringList f = line.split('\t');
        // The fields are name, vendor, model and type; value() yields an empty string for any
        // field a line lacks.
        devices.append({f.value(0), f.value(1), f.value(2), f.value(3)});
    }
    return devices;
}

void setPreferredScanSource(const QString& source) {
    using Set = void (*)(const char* text);
    const QString path = TWAIN_SourceManagerPath();
    if (!QFileInfo(path).isFile())
        return;
    const SharedLibrary library(path);
    if (auto set = reinterpret_cast<Set>(library.symbol(kSetPreferredSourceSymbol)))
        set(source.toUtf8().constData());
}

void setSourceScanSettings(const ScanSettings& settings) {
    using Set = void (*)(const char* text);
    const SharedLibrary library = openBridge();
    resolve<Set>(library, kSetScanSettingsSymbol)(settings.toText().toUtf8().constData());
}

} // namespace corvidane
