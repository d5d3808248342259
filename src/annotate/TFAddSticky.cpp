#include "annotate/TFAddSticky.h"

namespace corvidane {

TFAddSticky::TFAddSticky(QWidget* parent) : QDialog(parent) {
    setObjectName("FAddSticky");
    setWindowTitle("Add Sticky Note");
    setProperty("helpContext", 26);
}

} // namespace corvidane
