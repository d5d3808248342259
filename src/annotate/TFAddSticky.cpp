#include "annotate/TFAddSticky.h"

namespace corvidane {

TFAddSticky::TFAddSticky(ProjectWindow& window, QWidget* parent)
    : QDialog(parent), window_(window) {
    setObjectName("FAddSticky");
    setWindowTitle("Add Sticky Note");
    setProperty("helpContext", 26);
}

} // namespace corvidane
