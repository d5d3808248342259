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

// The Letter key: checked also while A4 or Actual Size is, so a program that
// knows only the Letter/Legal pair makes letter pages of that file.
Key letterKey() {
    Key key = boolean("Letter", &Settings::letter);
    key.write = [](const Settings& s) {
        return QString(s.letter || s.a4 || s.actualSize ? "1" : "0");
    };
    return key;
}

// The PaperSize key names the checked page size: Letter, Legal, A4 or Actual
// (nothing when none is). Read after the pair, A4 and Actual count only
// while the pair reads as written with them (Letter=1, Legal=0); a program
// that knows only the pair and changed it is followed.
Key paperSizeKey() {
    return {"PaperSize",
            [](Settings& s, const IniFile& ini) {
                const auto v = ini.value(kSettingsSection, "PaperSize");
                if (!v || !s.letter || s.legal)
                    return;
                const QString value = v->trimmed();
                bool Settings::*chosen = nullptr;
                if (value.compare("A4", Qt::CaseInsensitive) == 0)
                    chosen = &Settings::a4;
                else if (value.compare("Actual", Qt::CaseInsensitive) == 0)
                    chosen = &Settings::actualSize;
                if (chosen) {
                    s.letter = false;
                    s.*chosen = true;
                }
            },
            [](const Settings& s) {
                return QString(s.a4           ? "A4"
                               : s.actualSize ? "Actual"
                               : s.letter     ? "Letter"
                               : s.legal      ? "Legal"
                                              : "");
            }};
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
        letterKey(),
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
        paperSizeKey(),
        boolean("SkipBlank", &Settings::skipBlank),
        boolean("OCR", &Settings::ocr),
        text("OCRLang", &Settings::ocrLang),
        integer("WinLeft", &Settings::windowLeft),
        integer("WinTop", &Settings::windowTop),
        integer("WinWidth", &Settings::windowWidth),
        integer("WinHeight", &Settings::windowHeight),
        boolean("WinMaximized", &Settings::windowMaximized),
        text("PDFSize", &Settings::pdfSize),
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
