#include "pdf/PdfStrings.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace corvidane {
namespace {

bool isPlainAscii(const QString& text) {
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
}

void appendEscaped(QByteArray& out, char byte, bool escapeLineEnds) {
    switch (byte) {
    case '(':
    case ')':
    case '\\':
        out += '\\';
        out += byte;
        return;
    case '\r':
        out += escapeLineEnds ? "\\r" : "\r";
        return;
    case '\n':
        out += escapeLineEnds ? "\\n" : "\n";
        return;
    default:
        out += byte;
    }
}

} // namespace

QByteArray pdfTextString(const QString& text) {
    QByteArray raw;
    const bool ascii = isPlainAscii(text);
    if (ascii) {
        raw = text.toLatin1();
    } else {
        raw.reserve(2 + 2 * text.size());
        raw += "\xFE\xFF";
        for (QChar c : text) {
            raw += static_cast<char>(c.unicode() >> 8);
            raw += static_cast<char>(c.unicode() & 0xFF);
        }
    }
    QByteArray out;
    out.reserve(raw.size() + raw.size() / 8);
    for (char byte : std::as_const(raw))
        appendEscaped(out, byte, !ascii);
    return out;
}

QByteArray formatBytes(const char* pattern, ...) {
    va_list args;
    va_start(args, pattern);
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, pattern, args);
    va_end(args);
    QByteArray out(length > 0 ? length : 0, Qt::Uninitialized);
    if (length > 0)
        std::vsnprintf(out.data(), static_cast<size_t>(length) + 1, pattern, again);
    va_end(again);
    return out;
}

QByteArray pdfNumber(double value, int decimals) {
    QByteArray text = QByteArray::number(value, 'f', decimals);
    if (text.contains('.')) {
        while (text.endsWith('0'))
            text.chop(1);
        if (text.endsWith('.'))
            text.chop(1);
    }
    return text == "-0" ? QByteArray("0") : text;
}

QByteArray pdfDateText(const QDateTime& when) {
    const QDate d = when.date();
    const QTime t = when.time();
    return formatBytes("%04d%02d%02d%02d%02d%02d", d.year(), d.month(), d.day(), t.hour(),
                       t.minute(), t.second());
}

} // namespace corvidane
