/*
 * Builds the document's single font for invisible text. codeOf gives each new character the next
 * 16-bit code in order of first appearance; code 0 is unused and code 1 is the space. AppendCodes
 * turns a word into those codes as hex. ObjectNumber reserves an empty font object that pages
 * refer to. Once every page is written, WriteFont appends the embedded font file, descriptor,
 * glyph map, descendant font and ToUnicode map, then fills in the reserved object. Clear resets
 * all of this for a new document.
 */
#include "pdf/TPDFTextFont.h"

#include "pdf/GlyphlessFont.h"
#include "pdf/PdfStrings.h"
#include "pdf/TPDF.h"

namespace corvidane {
namespace {

// Once characters_ holds 65536 entries, codes 0 to 0xFFFF are all taken and new characters get -1.
constexpr int kLastCode = 0xFFFF;
constexpr int kCharsPerBlock = 100; // the most entries one bfchar block may hold

// A code of at most 16 bits as four uppercase hex digits.
struct Hex4 {
    // Digits are filled from the last one, shifting 4 bits at a time: 0x1F gives "001F". Bits
    // above 16 are dropped.
    explicit Hex4(int value) {
        static constexpr char kDigits[] = "0123456789ABCDEF";
        for (int i = 3; i >= 0; --i, value >>= 4)
            digits[i] = kDigits[value & 0xF];
    }
    char digits[4];
};

QByteArray hex4(int value) {
    return QByteArray(Hex4(value).digits, 4);
}

// A character as UTF-16BE in hex: one unit, or a surrogate pair beyond the BMP.
QByteArray utf16Hex(char32_t character) {
    if (character < 0x10000)
        return hex4(static_cast<int>(character));
    // For U+1F600 the offset is 0xF600, giving D83D followed by DE00.
    const char32_t offset = character - 0x10000;
    return hex4(static_cast<int>(0xD800 + (offset >> 10))) +
           hex4(static_cast<int>(0xDC00 + (offset & 0x3FF)));
}

} // namespace

int TPDFTextFont::ObjectNumber() {
    // The placeholder object is replaced with the real font dictionary in WriteFont.
    if (objectPosition_ < 0)
        objectPosition_ = owner_.AddObject({});
    return objectPosition_ + 1;
}

int TPDFTextFont::codeOf(char32_t character) {
    // Seeding happens lazily, so the first lookup in a document, or after Clear, fixes entry 0 and
    // the space at code 1.
    if (characters_.empty())
        characters_ = {0, U' '};
    if (const auto found = codes_.constFind(character); found != codes_.cend())
        return *found;
    // The space is never stored in codes_, so it always maps to kSpaceCode and never uses up a
    // code.
    if (character == U' ')
        return kSpaceCode;
    if (characters_.size() > kLastCode)
        return -1;
    // The new code is the index the character takes in characters_.
    const int code = static_cast<int>(characters_.size());
    characters_.push_back(character);
    codes_.insert(character, code);
    return code;
}

int TPDFTextFont::AppendCodes(std::string& hex, const QString& text) {
    int advancing = 0;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        char32_t character = text[i].unicode();
        if (QChar::isSurrogate(character)) {
            if (QChar::isHighSurrogate(character) && i + 1 < size && text[i + 1].isLowSurrogate()) {
                character = QChar::surrogateToUcs4(text[i], text[i + 1]);
                ++i;
            } else {
                character = QChar::ReplacementCharacter;
            }
        }
        // Control characters such as tab or newline add no code.
        if (QChar::category(character) == QChar::Other_Control)
            continue;
        const int code = codeOf(character);
        if (code < 0)
            continue;
        hex.append(Hex4(code).digits, 4);
        // The return value counts codes that carry width: "a b" appends three codes and returns 2.
        if (code != kSpaceCode)
            ++advancing;
    }
    return advancing;
}

QByteArray TPDFTextFont::toUnicodeMap() const {
    QByteArray map = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                     "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                     "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
                     "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    const int count = static_cast<int>(characters_.size());
    // Blocks start at code 1, skipping the unused 0. For 250 entries, the blocks hold codes 1–100,
    // 101–200 and 201–249, that is 100, 100 and 49 lines.
    for (int first = 1; first < count; first += kCharsPerBlock) {
        const int last = std::min(count, first + kCharsPerBlock);
        map += QByteArray::number(last - first) + " beginbfchar\n";
        for (int code = first; code < last; ++code)
            map +=
                "<" + hex4(code) + "> <" + utf16Hex(characters_[static_cast<size_t>(code)]) + ">\n";
        map += "endbfchar\n";
    }
    return map + "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
}

void TPDFTextFont::WriteFont() {
    // With no text set, nothing is written, because ObjectNumber was never called and no page
    // refers to the font.
    if (!Used())
        return;
    const QByteArray font = glyphlessTrueTypeFont();
    const int file =
        owner_.AddStream(formatBytes("/Length1 %d\r\n", static_cast<int>(font.size())), font) + 1;
    const int descriptor =
        owner_.AddObject(formatBytes("<</Type /FontDescriptor\r\n/FontName /%s\r\n/Flags 5\r\n"
                                     "/FontBBox [0 %d %d %d]\r\n/ItalicAngle 0\r\n/Ascent %d\r\n"
                                     "/Descent %d\r\n/CapHeight %d\r\n/StemV 80\r\n"
                                     "/FontFile2 %d 0 R\r\n>>\r\n",
                                     kGlyphlessFontName, kGlyphlessDescent, kGlyphlessAdvance,
                                     kGlyphlessAscent, kGlyphlessAscent, kGlyphlessDescent,
                                     kGlyphlessAscent, file)) +
        1;
    // Every code but 0 draws glyph 1: empty, with the font's one advance.
    QByteArray glyphs(2 * static_cast<qsizetype>(characters_.size()), '\0');
    // Each code has two big-endian bytes for its glyph index. Starting at byte 3 sets the low byte
    // for code 1 onward, while code 0 keeps glyph 0.
    for (qsizetype i = 3; i < glyphs.size(); i += 2)
        glyphs[i] = 1;
    const int glyphMap = owner_.AddStream({}, glyphs) + 1;
    // DW gives every code the font's one advance; W overrides the space code with width 0.
    const int descendant =
        owner_.AddObject(formatBytes("<</Type /Font\r\n/Subtype /CIDFontType2\r\n/BaseFont /%s\r\n"
                                     "/CIDSystemInfo <</Registry (Adobe) /Ordering (Identity) "
                                     "/Supplement 0>>\r\n/FontDescriptor %d 0 R\r\n/DW %d\r\n"
                                     "/W [%d [0]]\r\n/CIDToGIDMap %d 0 R\r\n>>\r\n",
                                     kGlyphlessFontName, descriptor, kGlyphlessAdvance, kSpaceCode,
                                     glyphMap)) +
        1;
    // The map reflects characters_ as it is now, so it must be built after every page's text has
    // been coded.
    const int toUnicode = owner_.AddStream({}, toUnicodeMap()) + 1;
    // The font dictionary is written into the reserved object, so the number pages already refer
    // to stays valid.
    owner_.ReplaceObject(objectPosition_,
                         formatBytes("<</Type /Font\r\n/Subtype /Type0\r\n/BaseFont /%s\r\n"
                                     "/Encoding /Identity-H\r\n/DescendantFonts [%d 0 R]\r\n"
                                     "/ToUnicode %d 0 R\r\n>>\r\n",
                                     kGlyphlessFontName, descendant, toUnicode));
}

void TPDFTextFont::Clear() {
    // Setting -1 makes Used false, and the empty characters_ makes the next codeOf reseed.
    objectPosition_ = -1;
    codes_.clear();
    characters_.clear();
}

} // namespace corvidane
