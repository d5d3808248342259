#include "pdf/VisualOrder.h"

#include <QList>

#include <algorithm>
#include <vector>

namespace corvidane {
namespace {

enum class Strength { Left, Right, Neutral, Mark };

Strength strengthOf(char32_t c) {
    switch (QChar::direction(c)) {
    case QChar::DirR:
    case QChar::DirAL:
        return Strength::Right;
    case QChar::DirL:
    case QChar::DirEN:
    case QChar::DirAN:
        return Strength::Left; // numbers run left to right inside right-to-left text too
    case QChar::DirNSM:
        return Strength::Mark;
    default:
        return Strength::Neutral;
    }
}

struct Character {
    char32_t code;
    Strength strength;
    int level = 0;
};

} // namespace

QString visualOrder(const QString& word) {
    // Every right-to-left script stands at U+0590 or above (surrogates too).
    if (std::all_of(word.cbegin(), word.cend(), [](QChar c) { return c.unicode() < 0x0590; }))
        return word;
    std::vector<Character> characters;
    for (const char32_t c : word.toUcs4())
        characters.push_back({c, strengthOf(c)});
    // A combining mark goes with the character before it.
    for (size_t i = 0; i < characters.size(); ++i)
        if (characters[i].strength == Strength::Mark)
            characters[i].strength = i > 0 ? characters[i - 1].strength : Strength::Neutral;
    const auto firstStrong =
        std::find_if(characters.begin(), characters.end(),
                     [](const Character& c) { return c.strength != Strength::Neutral; });
    const bool anyRight = std::any_of(characters.begin(), characters.end(), [](const Character& c) {
        return c.strength == Strength::Right;
    });
    if (!anyRight)
        return word;
    const Strength base = firstStrong->strength;

    // Neutrals between two strong characters of one direction take it; the
    // others take the word's direction.
    for (size_t i = 0; i < characters.size(); ++i) {
        if (characters[i].strength != Strength::Neutral)
            continue;
        size_t next = i;
        while (next < characters.size() && characters[next].strength == Strength::Neutral)
            ++next;
        const Strength before = i > 0 ? characters[i - 1].strength : base;
        const Strength after = next < characters.size() ? characters[next].strength : base;
        for (size_t k = i; k < next; ++k)
            characters[k].strength = before == after ? before : base;
        i = next - 1;
    }
    // Embedding levels: right to left odd, left to right even above the base.
    int highest = 0;
    for (Character& c : characters) {
        if (base == Strength::Right)
            c.level = c.strength == Strength::Right ? 1 : 2;
        else
            c.level = c.strength == Strength::Right ? 1 : 0;
        highest = std::max(highest, c.level);
    }
    // From the highest level down to 1, reverse every run at that level or
    // above.
    for (int level = highest; level >= 1; --level) {
        for (size_t i = 0; i < characters.size();) {
            if (characters[i].level < level) {
                ++i;
                continue;
            }
            size_t end = i;
            while (end < characters.size() && characters[end].level >= level)
                ++end;
            std::reverse(characters.begin() + static_cast<std::ptrdiff_t>(i),
                         characters.begin() + static_cast<std::ptrdiff_t>(end));
            i = end;
        }
    }
    QList<char32_t> visual;
    visual.reserve(static_cast<qsizetype>(characters.size()));
    for (const Character& c : characters)
        visual.push_back(c.code);
    return QString::fromUcs4(visual.constData(), visual.size());
}

} // namespace corvidane
