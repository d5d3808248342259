#include "widgets/TitleBar.h"

#include <QFontMetrics>

#include <algorithm>

namespace corvidane {

int titleBarWidth(const QString& title, const QFont& dialogFont) {
    // The window system draws titles in a bold face of its own, commonly up
    // to half again the size of the dialog's text, beside the window's icon
    // and up to three buttons about as wide as the bar is high.
    QFont titleFont = dialogFont;
    titleFont.setBold(true);
    if (titleFont.pointSizeF() > 0)
        titleFont.setPointSizeF(std::max(titleFont.pointSizeF() * 1.5, 11.0));
    else
        titleFont.setPixelSize(std::max(titleFont.pixelSize() * 3 / 2, 15));
    const QFontMetrics metrics(titleFont);
    const int barHeight = metrics.height() * 2;
    return metrics.horizontalAdvance(title) + 4 * barHeight;
}

} // namespace corvidane
