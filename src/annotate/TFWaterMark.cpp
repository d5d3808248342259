#include "annotate/TFWaterMark.h"

namespace corvidane {

TFWaterMark::TFWaterMark(ProjectWindow& window, QWidget* parent)
    : QDialog(parent), window_(window) {
    setObjectName("FWaterMark");
    setWindowTitle("Add Watermark");
    setProperty("helpContext", 35);
}

} // namespace corvidane
