#pragma once

// Sheets as a 300 dpi scan gives them (2550 x 3300 pixels, letter size), for
// judging blank-page detection: paper of a colour, what is on it, scanner
// noise, JPEG at quality 86 as the scan job writes pages.

#include <QByteArray>
#include <QColor>
#include <QString>

#include <vector>

namespace corvidane::test {

struct BlankSample {
    enum Mark {
        Nothing,
        TextLine8pt,  // one short line of 8 pt serif text
        TextLine10pt, // one short line of 10 pt sans text
        PageNumber,   // only a 10 pt page number at the foot of the page
        PencilMark,   // a faint pencil stroke
        ShowThrough,  // faint mirrored text of the back side, the whole page
        Specks,       // a few specks of dust
        ColourNote,   // one short line of 9 pt blue handwriting-like text
    };
    QString name;
    QColor paper;
    Mark mark = Nothing;
    bool darkEdges = false;   // lid shadow and dark borders in the outer margin
    bool blank = false;       // the verdict a person gives
    QString pageNumber = "7"; // the number a PageNumber sample shows
};

// Every sample of the set, with the verdict a person gives.
const std::vector<BlankSample>& blankSamples();

// The sample as a scanned page's JPEG bytes (deterministic).
QByteArray renderBlankSample(const BlankSample& sample);

} // namespace corvidane::test
