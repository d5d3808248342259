#include "project/Settings.h"

#include "platform/Prompter.h"
#include "platform/SafeFile.h"
#include "project/IniFile.h"
#include "project/Workspace.h"

#include <QDir>

#include <functional>
#include <vector>

namespace corvidane {
namespace {

// One key of the file, bound to its field. The table is the file's order,
// used for reading and writing alike.
struct Key {
    const char* name;
    std::function<void(Settings&, const IniFile&)> read;
    std::function<QString(const Settings&)> write;
};

Key text(const char* name, QString Settings::*field) {
    return {name,
            [name, field](Settings& s, const IniFile& ini) {
                if (auto v = ini.value(kSettingsSection, name))
                    s.*field = *v;
            },
            [field](const Settings& s) { return s.*field; }};
}

Key integer(const char* name, int Settings::*field) {
    return {name,
            [name, field](Settings& s, const IniFile& ini) {
                if (auto v = ini.value(kSettingsSection, name))
                    s.*field = IniFile::toInteger(*v, s.*field);
            },
            [field](const Settings& s) { return QString::number(s.*field); }};
}

Key boolean(const char* name, bool Settings::*field) {
    return {name,
            [name, field](Settings& s, const IniFile& ini) {
                if (auto v = ini.value(kSettingsSection, name))
                    s.*field = IniFile::toInteger(*v, s.*field ? 1 : 0) != 0;
            },
            [field](const Settings& s) { return QString(s.*field ? "1" : "0"); }};
}

const std::vector<Key>& keys() {
    static const std::vector<Key> table{
        text("PDFDir", &Settings::pdfDir),
        text("PDFAutoDir", &Settings::pdfAutoDir),
        text("SaveScheme", &Settings::saveScheme),
        boolean("ADF", &Settings::adf),
        boolean("SglSheet", &Settings::singleSheet),
        boolean("UserSel", &Settings::userSelectsName),
        boolean("AutoFN", &Settings::autoName),
        boolean("ViewPDF", &Settings::viewPdf),
        boolean("ShowTWAIN", &Settings::showTwain),
        boolean("ShowSelSrc", &Settings::showSelectSource),
        boolean("EditPDF", &Settings::editPdf),
        text("PDFAuthor", &Settings::pdfAuthor),
        boolean("Letter", &Settings::letter),
        boolean("Legal", &Settings::legal),
        integer("StickyColor", &Settings::stickyColor),
        boolean("ForceGS", &Settings::forceGray),
        text("ProjectDir", &Settings::projectDir),
        integer("WMColor", &Settings::wmColor),
        text("WMFont", &Settings::wmFont),
        text("WMAngle", &Settings::wmAngle),
        text("WMLastUsed", &Settings::wmLastUsed),
        integer("WMSize", &Settings::wmSize),
        integer("WMDegrees", &Settings::wmDegrees),
        integer("PDFQuality", &Settings::pdfQuality),
        boolean("OCR", &Settings::ocr),
        text("OCRLang", &Settings::ocrLang),
    };
    return table;
}

} // namespace

Settings Settings::defaults() {
    Settings s;
    s.pdfDir = s.pdfAutoDir = s.projectDir = programFolder();
    return s;
}

Settings Settings::read(const QString& path) {
    Settings s = defaults();
    IniFile ini;
    try {
        ini = IniFile::load(path);
    } catch (const FileRefused& e) {
        // Said once, in the error box (on stderr in corvidane-cli); the file
        // is left as it is.
        showError(e.text() + " The default settings are used.");
        return s;
    }
    for (const Key& key : keys())
        key.read(s, ini);
    return s;
}

void Settings::write(const QString& path) const {
    IniFile ini;
    try {
        ini = IniFile::load(path);
    } catch (const FileRefused&) {
        // Not readable as settings: written afresh (a FIFO or device is
        // then refused by the write itself).
    }
    for (const Key& key : keys())
        ini.setValue(kSettingsSection, key.name, key.write(*this));
    ini.save(path);
}

QString settingsFile() {
    return QDir(programFolder()).filePath("Corvidane.dat");
}

} // namespace corvidane
