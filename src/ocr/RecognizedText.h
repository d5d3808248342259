#pragma once

#include <QRect>
#include <QString>

#include <optional>
#include <vector>

namespace corvidane {

// One word read from a page picture. Coordinates are the picture's pixels,
// origin top left, y downwards.
struct RecognizedWord {
    QString text;       // the word as Unicode, no spaces
    QRect box;          // the word's ink
    int baseline = 0;   // y of the line's baseline under the word
    int confidence = 0; // 0..100
    int line = 0;       // words with the same number belong to one text line
};

// The text of one page picture: its words in reading order.
struct RecognizedPage {
    int width = 0; // the picture's size in pixels
    int height = 0;
    std::vector<RecognizedWord> words;
};

// The texts of a document's pages, one entry per page file in page order;
// an entry without a value, or a list shorter than the pages, gives a page
// with no text layer.
using PageTexts = std::vector<std::optional<RecognizedPage>>;

} // namespace corvidane
