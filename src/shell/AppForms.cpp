#include "shell/AppForms.h"

#include "annotate/TFAddSticky.h"
#include "annotate/TFWaterMark.h"
#include "create/TFSaveandMail.h"
#include "create/TFScheme.h"
#include "output/TFExpType.h"
#include "shell/TFCorvidane.h"

namespace corvidane {

namespace {
AppForms* current = nullptr;
}

AppForms* appForms() {
    return current;
}

AppForms::AppForms(const QString& commandLineFile) {
    current = this;
    main_ = std::make_unique<TFCorvidane>(commandLineFile);
    FCorvidane = main_.get();
    // The dialogs are owned by the main window and die with it.
    FScheme = new TFScheme(FCorvidane);
    FAddSticky = new TFAddSticky(FCorvidane);
    FSaveandMail = new TFSaveandMail(FCorvidane);
    FWaterMark = new TFWaterMark(FCorvidane);
    FExpType = new TFExpType(FCorvidane);
}

AppForms::~AppForms() {
    main_.reset();
    if (current == this)
        current = nullptr;
}

} // namespace corvidane
