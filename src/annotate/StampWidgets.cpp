/*
 * Two widgets for the stamping dialogs. One is a colour picker whose items carry the colour as
 * item data. The other is a fixed-size preview that shows a picture already scaled to it and
 * reports pointer events in preview pixels. A caller scales a page with fitted(), possibly off the
 * GUI thread, and then hands the result to setPicture.
 */
#include "annotate/StampWidgets.h"

#include "annotate/StampPage.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

namespace corvidane {

ColourComboBox::ColourComboBox(QWidget* parent) : QComboBox(parent) {
    setEditable(false);
    for (const NamedColour& c : standardColours())
        addColour(c.name, c.value);
    // activated fires only for the user's choice, so setColour and other changes made in code
    // never report a new colour.
    connect(this, &QComboBox::activated, this,
            [this](int index) { emit colourChanged(itemData(index).toInt()); });
}

void ColourComboBox::addColour(const QString& name, WindowsColour colour) {
    QPixmap swatch(14, 14);
    swatch.fill(QColor(toRgb(colour)));
    QPainter frame(&swatch);
    frame.setPen(Qt::black);
    // A one-pixel black frame goes around the 14 x 14 swatch; painting ends before the pixmap
    // becomes an icon.
    frame.drawRect(0, 0, 13, 13);
    frame.end();
    addItem(QIcon(swatch), name, colour);
}

WindowsColour ColourComboBox::colour() const {
    return currentData().toInt();
}

void ColourComboBox::setColour(WindowsColour colour) {
    const QSignalBlocker quiet(this);
    int index = findData(colour);
    // A value not in the list gets one extra entry, for example 0xabc shown as "0x000ABC". Any
    // earlier extra entry is removed first, so the list never holds more than one entry beyond the
    // sixteen.
    if (index < 0) {
        // Only the last entry may be one of the settings' own.
        if (count() > standardColours().size())
            removeItem(count() - 1);
        addColour(
            "0x" + QString::number(static_cast<uint>(colour), 16).rightJustified(6, '0').toUpper(),
            colour);
        index = count() - 1;
    }
    setCurrentIndex(index);
}

PagePreview::PagePreview(QWidget* parent) : QWidget(parent) {
    setFixedSize(kPreviewSize);
    setCursor(Qt::CrossCursor);
    // paintEvent covers every pixel, with the image or the window colour, so Qt need not clear the
    // widget first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QImage PagePreview::fitted(const QImage& page) {
    return page.isNull()
               ? QImage()
               : page.scaled(kPreviewSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

void PagePreview::setPicture(QImage picture) {
    Q_ASSERT(picture.isNull() || picture.size() == kPreviewSize);
    shown_ = std::move(picture);
    update();
}

void PagePreview::clear() {
    shown_ = QImage();
    update();
}

void PagePreview::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (shown_.isNull())
        painter.fillRect(rect(), palette().window());
    else
        painter.drawImage(0, 0, shown_);
}

void PagePreview::mousePressEvent(QMouseEvent* event) {
    emit pressed(event->position().toPoint());
}

void PagePreview::mouseMoveEvent(QMouseEvent* event) {
    emit moved(event->position().toPoint());
}

void PagePreview::mouseReleaseEvent(QMouseEvent*) {
    emit released();
}

} // namespace corvidane
