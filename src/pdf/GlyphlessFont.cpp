#include "pdf/GlyphlessFont.h"

#include <QList>

#include <cstdint>

namespace corvidane {
namespace {

constexpr int kUnitsPerEm = 1000;
constexpr int kGlyphCount = 2;

// Big-endian writer for the font's tables.
class Be {
public:
    Be& u8(int v) {
        bytes_ += static_cast<char>(v & 0xFF);
        return *this;
    }
    Be& u16(int v) { return u8(v >> 8).u8(v); }
    Be& u32(std::uint32_t v) {
        return u16(static_cast<int>(v >> 16)).u16(static_cast<int>(v & 0xFFFF));
    }
    Be& zeros(int count) {
        bytes_ += QByteArray(count, '\0');
        return *this;
    }
    Be& raw(const QByteArray& b) {
        bytes_ += b;
        return *this;
    }
    const QByteArray& bytes() const { return bytes_; }

private:
    QByteArray bytes_;
};

// The sum of the data as big-endian 32-bit words, zero-padded to a multiple
// of four bytes.
std::uint32_t checksum(const QByteArray& data) {
    std::uint32_t sum = 0;
    for (qsizetype i = 0; i < data.size(); i += 4) {
        std::uint32_t word = 0;
        for (qsizetype k = 0; k < 4; ++k) {
            const qsizetype at = i + k;
            word = (word << 8) | (at < data.size() ? static_cast<std::uint8_t>(data[at]) : 0u);
        }
        sum += word;
    }
    return sum;
}

QByteArray head() {
    Be t;
    t.u32(0x00010000).u32(0x00010000); // version, font revision
    t.u32(0);                          // checksum adjustment, set once the file is whole
    t.u32(0x5F0F3CF5);                 // magic number
    t.u16(0x000B);                     // baseline and left bearing at 0, integer scaling
    t.u16(kUnitsPerEm);
    t.zeros(16); // created and modified: fixed, so the bytes never change
    t.u16(0).u16(kGlyphlessDescent).u16(kGlyphlessAdvance).u16(kGlyphlessAscent);
    t.u16(0).u16(3).u16(2); // style, smallest readable size, direction hint
    t.u16(0).u16(0);        // short loca offsets, glyph data format
    return t.bytes();
}

QByteArray hhea() {
    Be t;
    t.u32(0x00010000).u16(kGlyphlessAscent).u16(kGlyphlessDescent).u16(0);
    t.u16(kGlyphlessAdvance).u16(0).u16(0).u16(kGlyphlessAdvance); // widths and extents
    t.u16(1).u16(0).u16(0);                                        // upright caret
    t.zeros(8).u16(0);                                             // reserved, metric format
    t.u16(kGlyphCount);                                            // every glyph has a metric
    return t.bytes();
}

QByteArray maxp() {
    Be t;
    t.u32(0x00010000).u16(kGlyphCount);
    t.zeros(4 * 2).u16(2).zeros(8 * 2); // no points or contours; 2 zones; nothing else
    return t.bytes();
}

QByteArray hmtx() {
    Be t;
    for (int g = 0; g < kGlyphCount; ++g)
        t.u16(kGlyphlessAdvance).u16(0);
    return t.bytes();
}

QByteArray loca() {
    Be t; // every glyph empty: all offsets 0
    for (int g = 0; g <= kGlyphCount; ++g)
        t.u16(0);
    return t.bytes();
}

// A Windows Unicode map whose only segment is the closing 0xFFFF one: no
// character maps to a glyph of its own. PDF text reaches the glyphs through
// character identifiers, not this map.
QByteArray cmap() {
    Be t;
    t.u16(0).u16(1);               // version, one encoding
    t.u16(3).u16(1).u32(12);       // Windows, Unicode BMP, at offset 12
    t.u16(4).u16(24).u16(0);       // format 4, length, language
    t.u16(2).u16(2).u16(0).u16(0); // one segment: search range, selector, shift
    t.u16(0xFFFF).u16(0).u16(0xFFFF).u16(1).u16(0);
    return t.bytes();
}

QByteArray name() {
    const QList<std::pair<int, QString>> names = {
        {1, kGlyphlessFontName}, {2, "Regular"},     {3, kGlyphlessFontName},
        {4, kGlyphlessFontName}, {5, "Version 1.0"}, {6, kGlyphlessFontName},
    };
    Be strings;
    Be t;
    t.u16(0).u16(static_cast<int>(names.size())).u16(6 + 12 * static_cast<int>(names.size()));
    for (const auto& [id, text] : names) {
        Be utf16;
        for (QChar c : text)
            utf16.u16(c.unicode());
        t.u16(3).u16(1).u16(0x409).u16(id);
        t.u16(static_cast<int>(utf16.bytes().size())).u16(static_cast<int>(strings.bytes().size()));
        strings.raw(utf16.bytes());
    }
    return t.raw(strings.bytes()).bytes();
}

QByteArray post() {
    Be t;
    t.u32(0x00030000).u32(0); // version 3 (no glyph names), upright
    t.u16(-100).u16(50);      // underline position and thickness
    t.u32(1).zeros(16);       // fixed pitch; no memory hints
    return t.bytes();
}

QByteArray os2() {
    Be t;
    t.u16(4).u16(kGlyphlessAdvance).u16(400).u16(5).u16(0); // version, width, weight, fsType 0
    t.u16(650).u16(600).u16(0).u16(75).u16(650).u16(600).u16(0).u16(350); // sub-/superscripts
    t.u16(50).u16(250);                                                   // strikeout
    t.u16(0).zeros(10);                                                   // class, panose
    t.zeros(16);                                                          // Unicode ranges
    t.raw("CRVD").u16(0x0040);                                            // vendor, regular
    t.u16(0x20).u16(0xFFFF);                                              // first, last char
    t.u16(kGlyphlessAscent).u16(kGlyphlessDescent).u16(0);                // typographic
    t.u16(kGlyphlessAscent).u16(-kGlyphlessDescent);                      // Windows
    t.u32(1).u32(0);                                                      // Latin 1 code page
    t.u16(500).u16(kGlyphlessAscent).u16(0).u16(0x20).u16(1); // x, caps, default, break, context
    return t.bytes();
}

QByteArray build() {
    // Tables in the ascending tag order the directory needs. The glyph data
    // table is empty: every loca offset is 0, so every glyph has no outline.
    const QList<std::pair<QByteArray, QByteArray>> tables = {
        {"OS/2", os2()},  {"cmap", cmap()}, {"glyf", {}},     {"head", head()}, {"hhea", hhea()},
        {"hmtx", hmtx()}, {"loca", loca()}, {"maxp", maxp()}, {"name", name()}, {"post", post()},
    };
    const int count = static_cast<int>(tables.size());
    int power = 1, selector = 0;
    while (power * 2 <= count) {
        power *= 2;
        ++selector;
    }
    Be directory;
    directory.u32(0x00010000).u16(count).u16(power * 16).u16(selector).u16(count * 16 - power * 16);
    QByteArray data;
    qsizetype headAt = 0;
    const qsizetype start = 12 + 16 * count;
    for (const auto& [tag, table] : tables) {
        if (tag == "head")
            headAt = start + data.size();
        directory.raw(tag)
            .u32(checksum(table))
            .u32(static_cast<std::uint32_t>(start + data.size()));
        directory.u32(static_cast<std::uint32_t>(table.size()));
        data += table;
        data += QByteArray((4 - table.size() % 4) % 4, '\0');
    }
    QByteArray font = directory.bytes() + data;
    const std::uint32_t adjustment = 0xB1B0AFBAu - checksum(font);
    for (int k = 0; k < 4; ++k)
        font[headAt + 8 + k] = static_cast<char>(adjustment >> (24 - 8 * k));
    return font;
}

} // namespace

QByteArray glyphlessTrueTypeFont() {
    static const QByteArray font = build();
    return font;
}

} // namespace corvidane
