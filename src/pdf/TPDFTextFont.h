#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <string>
#include <vector>

namespace corvidane {

class TPDF;

// The one font a document's invisible text is set in: a Type0 font with
// Identity-H encoding (two-byte codes) over an embedded glyph-less TrueType
// font, so any script's text goes in and nothing is drawn. Codes are handed
// out in the order characters first appear; the ToUnicode map that turns
// them back into the text is written once the document is complete, so pages
// are written without knowing the characters of the pages after them.
class TPDFTextFont {
public:
    explicit TPDFTextFont(TPDF& owner) : owner_(owner) {}
    TPDFTextFont(const TPDFTextFont&) = delete;
    TPDFTextFont& operator=(const TPDFTextFont&) = delete;

    // The code of a word space: a character with no width of its own, only
    // there so that text extraction puts a space between two words.
    static constexpr int kSpaceCode = 1;

    // The font's object number; the first call appends the object it is
    // written into when the document ends.
    int ObjectNumber();
    bool Used() const { return objectPosition_ >= 0; }

    // Appends the text's codes to `hex` as a PDF hex string body (four hex
    // digits a code) and returns the number of codes that carry a width
    // (every one but the spaces). Control characters are left out, and so
    // are characters beyond the 65534 different ones the codes can tell
    // apart; a lone surrogate counts as U+FFFD.
    int AppendCodes(std::string& hex, const QString& text);

    // Appends the font's other objects (descendant font, descriptor, font
    // file, code maps) and fills in the font object; nothing when no text was
    // set in it.
    void WriteFont();
    // Forgets the font and its codes (a new document).
    void Clear();

    // Characters by code: entry 0 is unused, entry kSpaceCode is U+0020.
    const std::vector<char32_t>& Characters() const { return characters_; }

private:
    int codeOf(char32_t character);
    QByteArray toUnicodeMap() const;

    TPDF& owner_;
    int objectPosition_ = -1;
    QHash<char32_t, int> codes_;
    std::vector<char32_t> characters_;
};

} // namespace corvidane
