#include "annotate/StickyNote.h"

#include <QPainter>

namespace corvidane {

QSize noteSize(int level) {
    return {210 * level, 165 * level};
}

QRgb noteTextColour(WindowsColour noteColour) {
    switch (noteColour) {
    case 0x000000: // Black
    case 0x000080: // Maroon
    case 0x008000: // Green
    case 0x800000: // Navy
        return qRgb(255, 255, 255);
    default:
        return qRgb(0, 0, 0);
    }
}

bool noteIsTransparent(WindowsColour noteColour) {
    return noteColour == 0xFFFFFF;
}

QImage noteBitmap(const QStringList& lines, WindowsColour colour, int level) {
    QImage note(noteSize(level), QImage::Format_RGB32);
    note.fill(toRgb(colour));
    QPainter painter(&note);
    painter.setFont(stampFont(QString(), 10 * level, false));
    painter.setPen(QColor(noteTextColour(colour)));
    const int count = std::min<int>(kNoteMaxLines, static_cast<int>(lines.size()));
    for (int i = 0; i < count; ++i) {
        // The top of the line's cell at the given corner, as text output
        // places it; the painter cuts off what passes the note's edges.
        const QRect cell(10 * level, (5 + 15 * i) * level, note.width(), note.height());
        painter.drawText(cell, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, lines.at(i));
    }
    return note;
}

QImage composeNote(QImage page, QPoint preview, PreviewScale scale, const QStringList& lines,
                   WindowsColour colour, int level) {
    return composeNote(std::move(page), noteBitmap(lines, colour, level), preview, scale, colour);
}

QImage composeNote(QImage page, const QImage& note, QPoint preview, PreviewScale scale,
                   WindowsColour colour) {
    if (page.format() != QImage::Format_RGB32)
        page.convertTo(QImage::Format_RGB32);
    // A transparent note brings only its letters, edges blended with the page.
    if (noteIsTransparent(colour))
        drawLetters(page, note, toPage(preview, scale), toRgb(colour), noteTextColour(colour));
    else
        drawBitmap(page, note, toPage(preview, scale), false);
    return page;
}

} // namespace corvidane
