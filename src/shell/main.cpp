// Corvidane: scan paper or bring in pictures, keep them as the pages of a
// project, and write the project as one PDF file.

#include "shell/AppForms.h"
#include "shell/ProgramIdentity.h"
#include "shell/TFCorvidane.h"
#include "shell/WindowClaim.h"
#include "widgets/QtPrompter.h"

#include <QApplication>

#include <csignal>

int main(int argc, char** argv) {
    // A write past the file-size limit (ulimit -f) fails with EFBIG and is
    // reported in the error box like a full disk, instead of killing the
    // program and losing its state.
    std::signal(SIGXFSZ, SIG_IGN);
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
