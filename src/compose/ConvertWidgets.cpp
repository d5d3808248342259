/*
 * Implements the dialog's two small widgets. PictureView keeps one image, works out where to draw
 * it from its fit mode on each paint, and forwards mouse events as signals. UpDownArrows keeps a
 * clamped position and emits stepped only when a press moves it.
 */
#include "compose/ConvertWidgets.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>

#include <algorithm>

namespace corvidane {

PictureView::PictureView(Fit fit, QWidget* parent) : QWidget(parent), fit_(fit) {}

void PictureView::setPicture(const QImage& picture) {
    picture_ = picture;
    update();
}

QRect PictureView::pictureRect() const {
    if (picture_.isNull())
        return {};
    if (fit_ == Fit::Stretch)
        return rect();
    QSize size = picture_.size();
    if (size.width() > width() || size.height() > height())
        size.scale(this->size(), Qt::KeepAspectRatio);
    // expandedTo keeps each side at least 1 pixel, for instance when scaling rounds a very thin
    // side down to 0.
    size = size.expandedTo(QSize(1, 1));
    if (fit_ == Fit::Proportional)
        return {QPoint(0, 0), size};
    // Centred example: a 100 x 50 picture in a 341 x 397 view starts at (120, 173), integer
    // division dropping the half pixel.
    return {QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size};
}

void PictureView::paintEvent(QPaintEvent*) {
    if (picture_.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(pictureRect(), picture_);
}

void PictureView::mousePressEvent(QMouseEvent* event) {
    // position() is a QPointF, and toPoint rounds it to the nearest widget pixel.
    emit mousePressed(event->position().toPoint());
}

void PictureView::mouseMoveEvent(QMouseEvent* event) {
    emit mouseMoved(event->position().toPoint());
}

void PictureView::mouseReleaseEvent(QMouseEvent* event) {
    emit mouseReleased(event->position().toPoint());
}

UpDownArrows::UpDownArrows(int minimum, int maximum, QWidget* parent)
    : QWidget(parent), minimum_(minimum), maximum_(std::max(minimum, maximum)), position_(minimum),
      left_(new QToolButton(this)), right_(new QToolButton(this)) {
    left_->setObjectName("LeftArrow");
    left_->setArrowType(Qt::LeftArrow);
    right_->setObjectName("RightArrow");
    right_->setArrowType(Qt::RightArrow);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(left_);
    layout->addWidget(right_);
    connect(left_, &QToolButton::clicked, this, [this] { press(-1); });
    connect(right_, &QToolButton::clicked, this, [this] { press(+1); });
}

void UpDownArrows::setPosition(int position) {
    position_ = std::clamp(position, minimum_, maximum_);
}

void UpDownArrows::press(int delta) {
    const int next = std::clamp(position_ + delta, minimum_, maximum_);
    // A press at either end clamps back to the same position and emits nothing.
    if (next == position_)
        return;
    position_ = next;
    emit stepped(delta > 0);
}

} // namespace corvidane
