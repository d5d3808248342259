#pragma once

#include "ocr/RecognizedText.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

namespace corvidane::test {

// The paragraph the recognition tests print and read back.
inline constexpr const char* kParagraph =
    "Every morning the harbour master walked along the quay, counting the boats "
    "that had come in overnight and writing their names into a worn ledger. "
    "Fishermen greeted him with nods, traders argued about prices, and the gulls "
    "circled above the market stalls waiting for scraps.";

// A short text for the tests that only need some page to read.
inline constexpr const char* kShortText = "Quiet rivers carry heavy stones";

// `text` printed in DejaVu Serif 12 pt at 300 dpi, black on white, wrapped
// to a 7-inch column on a picture `width` x `height` pixels, as JPEG at
// quality 90 with a 300 dpi density.
QImage renderTextPage(const QString& text, int width = 2550, int height = 900);
QByteArray textPageJpeg(const QString& text, int width = 2550, int height = 900);

// The words of a text, without the punctuation around them.
QStringList wordsOf(const QString& text);

// How many of `expected` are found in `read` in the same order (the longest
// common subsequence), as a share of `expected`.
double shareInOrder(const QStringList& expected, const QStringList& read);

// The words of a recognised page, as wordsOf takes them.
QStringList wordsOf(const RecognizedPage& page);

} // namespace corvidane::test
