#include "pdf/PdfStrings.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <iterator>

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

namespace {

// The common case of pdfNumber without the general formatter: a value whose
// scaled form is well away from a tie rounds the same from the product as
// from its exact decimal expansion (the product's error is far below the
// margin), so the integer it rounds to gives the same digits. Writes them to
// the end of `buffer` and returns where they start; nothing when the value is
// out of that range or near a tie.
constexpr size_t kQuickNumberSize = 24;

const char* quickPdfNumber(double value, int decimals, char (&buffer)[kQuickNumberSize]) {
    static constexpr double kScales[] = {1, 10, 100, 1000, 10000, 100000, 1000000};
    if (decimals < 0 || decimals >= int(std::size(kScales)))
        return nullptr;
    const double scaled = value * kScales[decimals];
    if (!(std::abs(scaled) < 1e9))
        return nullptr;
    const double whole = std::floor(scaled);
    const double fraction = scaled - whole;
    if (std::abs(fraction - 0.5) < 1e-6)
        return nullptr;
    const long long units = static_cast<long long>(whole) + (fraction > 0.5 ? 1 : 0);
    char* at = buffer + kQuickNumberSize;
    const bool negative = units < 0;
    unsigned long long magnitude = negative ? 0ULL - static_cast<unsigned long long>(units)
                                            : static_cast<unsigned long long>(units);
    // The decimals, trailing zeros dropped, then the point and the integer.
    int places = decimals;
    while (places > 0 && magnitude % 10 == 0) {
        magnitude /= 10;
        --places;
    }
    if (places > 0) {
        for (; places > 0; --places) {
            *--at = char('0' + magnitude % 10);
            magnitude /= 10;
        }
        *--at = '.';
    }
    do {
        *--at = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (negative)
        *--at = '-';
    return at;
}

} // namespace

void appendPdfNumber(std::string& out, double value, int decimals) {
    char buffer[kQuickNumberSize];
    if (const char* quick = quickPdfNumber(value, decimals, buffer)) {
        out.append(quick, size_t(buffer + kQuickNumberSize - quick));
    } else {
        const QByteArray text = pdfNumber(value, decimals);
        out.append(text.constData(), size_t(text.size()));
    }
}

QByteArray pdfNumber(double value, int decimals) {
    char buffer[kQuickNumberSize];
    if (const char* quick = quickPdfNumber(value, decimals, buffer))
        return QByteArray(quick, buffer + kQuickNumberSize - quick);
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
