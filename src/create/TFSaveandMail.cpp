#include "create/TFSaveandMail.h"

namespace corvidane {

TFSaveandMail::TFSaveandMail(QWidget* parent) : QDialog(parent) {
    setObjectName("FSaveandMail");
    setWindowTitle("Save PDF");
    setProperty("helpContext", 8);
}

} // namespace corvidane
