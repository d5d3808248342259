#include "annotate/TFWaterMark.h"

namespace corvidane {

TFWaterMark::TFWaterMark(QWidget* parent) : QDialog(parent) {
    setObjectName("FWaterMark");
    setWindowTitle("Add Watermark");
    setProperty("helpContext", 35);
}

} // namespace corvidane
