// Corvidane: scan paper or bring in pictures, keep them as the pages of a
// project, and write the project as one PDF file.

#include "shell/AppForms.h"
#include "shell/ProgramIdentity.h"
#include "shell/TFCorvidane.h"
#include "shell/WindowClaim.h"
#include "widgets/QtPrompter.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    corvidane::setProgramIdentity();

    corvidane::QtPrompter prompter;
    corvidane::setPrompter(&prompter);

    if (!corvidane::claimProjectForWindow()) {
        corvidane::setPrompter(nullptr);
        return 1;
    }

    const QStringList args = QApplication::arguments();
    corvidane::AppForms forms(args.size() > 1 ? args.at(1) : QString());
    forms.FCorvidane->show();
    const int rc = app.exec();
    corvidane::setPrompter(nullptr);
    return rc;
}
