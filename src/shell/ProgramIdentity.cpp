/*
 * Records the program's name and version on QCoreApplication, where the rest of the application
 * can read them.
 */
#include "shell/ProgramIdentity.h"

#include <QCoreApplication>

namespace corvidane {

void setProgramIdentity() {
    QCoreApplication::setApplicationName("Corvidane");
    QCoreApplication::setApplicationVersion("1.7.9");
}

} // namespace corvidane
