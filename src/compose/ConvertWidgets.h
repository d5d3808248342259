#pragma once

#include <QImage>
#include <QPoint>
#include <QWidget>

class QToolButton;

namespace corvidane {

// A view that shows one picture: shrunk to fit in proportion (never
// enlarged), at the top-left or centred, or stretched over the whole view.
// An empty view shows its background. Reports the mouse in its own pixels.
class PictureView : public QWidget {
    Q_OBJECT
public:
    enum class Fit { Proportional, ProportionalCentred, Stretch };

    PictureView(Fit fit, QWidget* parent = nullptr);

    // A null image empties the view.
    void setPicture(const QImage& picture);
    const QImage& picture() const { return picture_; }
    bool hasPicture() const { return !picture_.isNull(); }
    // Where the picture lies in the view.
    QRect pictureRect() const;

signals:
    void mousePressed(QPoint position);
    void mouseMoved(QPoint position);
    void mouseReleased(QPoint position);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Fit fit_;
    QImage picture_;
};

// Two arrows, left and right, over a position that stays within a range and
// does not wrap: the right arrow raises it by one, the left lowers it. A
// press that moves the position reports a step; one at the end of the range
// does nothing.
class UpDownArrows : public QWidget {
    Q_OBJECT
public:
    UpDownArrows(int minimum, int maximum, QWidget* parent = nullptr);

    int position() const { return position_; }
    // Sets the position (kept in the range) without reporting a step.
    void setPosition(int position);

    QToolButton* leftArrow() const { return left_; }
    QToolButton* rightArrow() const { return right_; }

signals:
    // `up` is true for the right arrow (the position went up).
    void stepped(bool up);

private:
    void press(int delta);

    int minimum_, maximum_, position_;
    QToolButton* left_;
    QToolButton* right_;
};

} // namespace corvidane
