#include "output/TFExpType.h"

namespace corvidane {

TFExpType::TFExpType(QWidget* parent) : QDialog(parent) {
    setObjectName("FExpType");
    setWindowTitle("Export Type");
    setProperty("helpContext", 37);
}

} // namespace corvidane
