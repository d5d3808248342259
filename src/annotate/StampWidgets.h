#pragma once

#include "annotate/StampStyle.h"

#include <QComboBox>
#include <QImage>
#include <QWidget>

namespace corvidane {

// A colour picker of the sixteen standard colours, each with a swatch and its
// name. A value outside them (from the settings file) is kept as one more
// entry, shown in hexadecimal, so that showing it does not change it.
class ColourComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit ColourComboBox(QWidget* parent = nullptr);

    WindowsColour colour() const;
    // Selects `colour` without emitting colourChanged.
    void setColour(WindowsColour colour);

signals:
    // The user picked another colour.
    void colourChanged(WindowsColour colour);

private:
    void addColour(const QString& name, WindowsColour colour);
};

// The page preview: the picture stretched over a fixed 170 x 216 area, a
// cross-hair cursor, and the pointer's presses, moves and releases in preview
// pixels.
class PagePreview : public QWidget {
    Q_OBJECT
public:
    explicit PagePreview(QWidget* parent = nullptr);

    // `page` stretched to the preview's size, smoothly; on any thread.
    static QImage fitted(const QImage& page);
    // Shows `picture`, a page fitted() to the preview.
    void setPicture(QImage picture);
    void clear();
    // What is shown, at the preview's size; null when empty.
    const QImage& shown() const { return shown_; }

signals:
    void pressed(QPoint at);
    void moved(QPoint at);
    void released();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QImage shown_;
};

} // namespace corvidane
