#pragma once

#include <QString>
#include <memory>

namespace corvidane {

class TFCorvidane;
class TFScheme;
class TFAddSticky;
class TFSaveandMail;
class TFWaterMark;
class TFExpType;

// The forms that live for the whole run, created in the program's order:
// the main window (whose creation runs the start-up steps), then the
// autosave-scheme, sticky-note, Save PDF, watermark and export-type dialogs.
class AppForms {
public:
    explicit AppForms(const QString& commandLineFile = {});
    ~AppForms();

    TFCorvidane* FCorvidane = nullptr;
    TFScheme* FScheme = nullptr;
    TFAddSticky* FAddSticky = nullptr;
    TFSaveandMail* FSaveandMail = nullptr;
    TFWaterMark* FWaterMark = nullptr;
    TFExpType* FExpType = nullptr;

private:
    // Connects the window's menu items to the commands of the other forms.
    void installCommands();
    std::unique_ptr<TFCorvidane> main_;
};

// The forms of the running program, or nullptr before they exist.
AppForms* appForms();

} // namespace corvidane
