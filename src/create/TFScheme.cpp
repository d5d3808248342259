#include "create/TFScheme.h"

namespace corvidane {

TFScheme::TFScheme(QWidget* parent) : QDialog(parent) {
    setObjectName("FScheme");
    setWindowTitle("Select Autosave Scheme");
    setProperty("helpContext", 6);
}

} // namespace corvidane
