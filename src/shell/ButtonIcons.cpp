/*
 * Draws the main window's button pictures with QPainter instead of loading image files. buttonIcon
 * starts from a transparent 64 x 64 antialiased pixmap and chooses a picture by its enum value.
 * Each picture is built from a few shared helpers: a dog-eared sheet with text lines, a scanner, a
 * red PDF badge and an arrow. These get rectangles in that 64-pixel coordinate space, and later
 * helpers paint over earlier ones.
 */
#include "shell/ButtonIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace corvidane {
namespace {

constexpr int kSide = 64; // drawn large, shown at 32 x 32 (sharp on high-density screens)

// Dog-eared page whose corner cut is 30 % of the width, with ink lines every 6 px from below the
// fold. For the Scan sheet (18, 2, 28, 30) the fold is 8.4, so lines fall at y 14.4, 20.4 and
// 26.4, stopping before y 28.
void drawSheet(QPainter& p, QRectF r, const QColor& ink) {
    QPainterPath sheet;
    const qreal fold = r.width() * 0.3;
    sheet.moveTo(r.topLeft());
    sheet.lineTo(r.right() - fold, r.top());
    sheet.lineTo(r.right(), r.top() + fold);
    sheet.lineTo(r.bottomRight());
    sheet.lineTo(r.bottomLeft());
    sheet.closeSubpath();
    p.setPen(QPen(QColor(60, 60, 60), 2));
    p.setBrush(Qt::white);
    p.drawPath(sheet);
    p.setPen(QPen(ink, 2));
    for (qreal y = r.top() + fold + 4; y < r.bottom() - 4; y += 6)
        p.drawLine(QPointF(r.left() + 5, y), QPointF(r.right() - 5, y));
}

// Grey rounded body with a blue glass over the top 45 % of the inset; for (4, 28, 56, 32) the
// glass spans x 9 to 55 and y 33 to 42.4. A short green line sits near the bottom left.
void drawScanner(QPainter& p, QRectF r) {
    p.setPen(QPen(QColor(40, 40, 40), 2));
    p.setBrush(QColor(150, 160, 175));
    p.drawRoundedRect(r, 4, 4);
    p.setBrush(QColor(120, 200, 255));
    p.drawRect(r.adjusted(5, 5, -5, -r.height() * 0.55));
    p.setPen(QPen(QColor(60, 220, 60), 3));
    p.drawLine(QPointF(r.left() + 8, r.bottom() - 6), QPointF(r.left() + 16, r.bottom() - 6));
}

void drawPdfBadge(QPainter& p, QRectF r) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(200, 30, 30));
    p.drawRoundedRect(r, 3, 3);
    p.setPen(Qt::white);
    QFont f("Sans", 1, QFont::Black);
    // The pixel size replaces the point size of 1 given above; a 22-pixel badge gets 15-pixel
    // text.
    f.setPixelSize(static_cast<int>(r.height() * 0.7));
    p.setFont(f);
    p.drawText(r, Qt::AlignCenter, "PDF");
}

// d is the unit direction and n its normal. The head's tip lies 6 px past `to`, and its base 4 px
// back, 8 px to each side. For (22, 22) to (38, 22) the head is (44, 22), (34, 30), (34, 14).
void drawArrow(QPainter& p, QPointF from, QPointF to, const QColor& c) {
    p.setPen(QPen(c, 5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(from, to);
    const QPointF d = (to - from) / std::hypot((to - from).x(), (to - from).y());
    const QPointF n(-d.y(), d.x());
    QPolygonF head;
    head << to + d * 6 << to - d * 4 + n * 8 << to - d * 4 - n * 8;
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPolygon(head);
}

} // namespace

QIcon buttonIcon(ButtonPicture picture) {
    QPixmap pixmap(kSide, kSide);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    switch (picture) {
    case ButtonPicture::Scan:
        drawSheet(p, QRectF(18, 2, 28, 30), QColor(120, 120, 120));
        drawScanner(p, QRectF(4, 28, 56, 32));
        break;
    case ButtonPicture::Create:
        drawSheet(p, QRectF(10, 4, 40, 54), QColor(120, 120, 120));
        drawPdfBadge(p, QRectF(22, 34, 38, 22));
        break;
    case ButtonPicture::OneStep:
        drawScanner(p, QRectF(2, 30, 30, 24));
        drawArrow(p, QPointF(22, 22), QPointF(38, 22), QColor(30, 140, 30));
        drawSheet(p, QRectF(40, 6, 22, 30), QColor(120, 120, 120));
        drawPdfBadge(p, QRectF(36, 40, 26, 16));
        break;
    case ButtonPicture::Flush: {
        p.setPen(QPen(QColor(60, 60, 60), 2));
        p.setBrush(QColor(170, 175, 185));
        p.drawRect(QRectF(14, 18, 36, 42));
        p.drawRect(QRectF(8, 10, 48, 8));
        p.drawRect(QRectF(26, 4, 12, 6));
        // Three vertical lines, at x 22, 32 and 42.
        for (int x = 22; x <= 42; x += 10)
            p.drawLine(QPointF(x, 24), QPointF(x, 54));
        break;
    }
    case ButtonPicture::Exit:
        p.setPen(QPen(QColor(60, 40, 20), 2));
        p.setBrush(QColor(150, 100, 50));
        p.drawRect(QRectF(8, 4, 30, 56));
        p.setBrush(QColor(230, 190, 60));
        // Small yellow knob on the door's right edge, where the red arrow starts.
        p.drawEllipse(QRectF(30, 30, 5, 5));
        drawArrow(p, QPointF(34, 32), QPointF(56, 32), QColor(200, 30, 30));
        break;
    }
    return QIcon(pixmap);
}

} // namespace corvidane
