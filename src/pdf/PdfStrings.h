#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <string>

namespace corvidane {

// The bytes that go between the parentheses of a PDF literal string for a
// document text. Plain ASCII stays as it is except that "(", ")" and "\" get
// a backslash; any other text becomes UTF-16BE with its byte-order mark, in
// which those three bytes and the line-end bytes CR and LF are escaped too, so
// no reader changes them.
QByteArray pdfTextString(const QString& text);

// printf-style formatting into bytes, for the writer's fixed patterns.
[[gnu::format(printf, 1, 2)]] QByteArray formatBytes(const char* pattern, ...);

// A real number for a content stream: at most `decimals` digits after the
// point, trailing zeros dropped, a point whatever the locale ("12.5", "-3",
// "0").
QByteArray pdfNumber(double value, int decimals);
// The same appended to `out`.
void appendPdfNumber(std::string& out, double value, int decimals);

// A date as the information dictionary writes it after "D:": YYYYMMDDHHmmSS,
// local time, no zone.
QByteArray pdfDateText(const QDateTime& when);

} // namespace corvidane
