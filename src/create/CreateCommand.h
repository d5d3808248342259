#pragma once

#include "create/PdfNaming.h"

#include <QObject>
#include <functional>

namespace corvidane {

class TFCorvidane;
class TFSaveandMail;

// The Create command: the whole project as one PDF, named by the user in
// the Save PDF dialog or by the autosave scheme, then mailed and opened
// when asked.
class CreateCommand : public QObject {
    Q_OBJECT
public:
    CreateCommand(TFCorvidane& window, TFSaveandMail& saveDialog);

    // The handler of "Create It (Save PDF)...".
    void SaveasPDF1Click();

    // What automatic names are made from (the clock and the names of the
    // computer and user); tests fix it.
    std::function<NamingContext()> namingContext = &NamingContext::current;
    // The pause before the result text, in milliseconds.
    int successPauseMs = 1000;

    bool running() const { return running_; }

private:
    void userNamedRoad();
    void automaticRoad();
    void editProperties();
    void writeDocument(const QString& path, const QString& progressLabel);
    void showSuccess(const QString& path);
    void viewIfAsked(const QString& path);
    void closingSteps();

    TFCorvidane& window_;
    TFSaveandMail& saveDialog_;
    bool running_ = false;
};

// Creates the command for the window and connects its menu item (the
// Create It button and One-Step click that item).
CreateCommand* installCreateCommand(TFCorvidane& window, TFSaveandMail& saveDialog);

} // namespace corvidane
