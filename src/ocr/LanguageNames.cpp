/*
 * Turns recognition language codes into names a user can read, using a fixed table of code and
 * name pairs. languageDisplayName looks a code up in that table, and languageCaptions builds on it
 * to label a whole list of codes. The captions first take a name for every code, either from the
 * caller's naming function or from the table. They then add the code to each name that occurs more
 * than once, so every entry in a list can be told apart.
 */
#include "ocr/LanguageNames.h"

#include <algorithm>
#include <iterator>

namespace corvidane {
namespace {

// One row of the table: both fields point to string literals, so entries live for the whole run
// and need no ownership.
struct LanguageName {
    const char* code;
    const char* name;
};

// The languages Debian ships recognition data for (tesseract-ocr-<code>),
// by the names their packages give them.
constexpr LanguageName kLanguageNames[] = {
    {"afr", "Afrikaans"},
    {"amh", "Amharic"},
    {"ara", "Arabic"},
    {"asm", "Assamese"},
    {"aze", "Azerbaijani"},
    {"aze_cyrl", "Azerbaijani (Cyrillic)"},
    {"bel", "Belarusian"},
    {"ben", "Bengali"},
    {"bod", "Tibetan Standard"},
    {"bos", "Bosnian"},
    {"bre", "Breton"},
    {"bul", "Bulgarian"},
    {"cat", "Catalan"},
    {"ceb", "Cebuano"},
    {"ces", "Czech"},
    {"chi_sim", "Chinese - Simplified"},
    {"chi_sim_vert", "Chinese - Simplified (vertical)"},
    {"chi_tra", "Chinese - Traditional"},
    {"chi_tra_vert", "Chinese - Traditional (vertical)"},
    {"chr", "Cherokee"},
    {"cos", "Corsican"},
    {"cym", "Welsh"},
    {"dan", "Danish"},
    {"deu", "German"},
    {"div", "Divehi"},
    {"dzo", "Dzongkha"},
    {"ell", "Greek"},
    {"eng", "English"},
    {"enm", "English, Middle (1100-1500)"},
    {"epo", "Esperanto"},
    {"est", "Estonian"},
    {"eus", "Basque"},
    {"fao", "Faroese"},
    {"fas", "Persian"},
    {"fil", "Filipino"},
    {"fin", "Finnish"},
    {"fra", "French"},
    {"frk", "German (Fraktur)"},
    {"frm", "French, Middle (ca.1400-1600)"},
    {"fry", "Frisian (Western)"},
    {"gla", "Gaelic (Scots)"},
    {"gle", "Irish"},
    {"glg", "Galician"},
    {"grc", "Greek, Ancient (to 1453)"},
    {"guj", "Gujarati"},
    {"hat", "Haitian"},
    {"heb", "Hebrew"},
    {"hin", "Hindi"},
    {"hrv", "Croatian"},
    {"hun", "Hungarian"},
    {"hye", "Armenian"},
    {"iku", "Inuktitut"},
    {"ind", "Indonesian"},
    {"isl", "Icelandic"},
    {"ita", "Italian"},
    {"ita_old", "Italian - Old"},
    {"jav", "Javanese"},
    {"jpn", "Japanese"},
    {"jpn_vert", "Japanese (vertical)"},
    {"kan", "Kannada"},
    {"kat", "Georgian"},
    {"kat_old", "Old Georgian"},
    {"kaz", "Kazakh"},
    {"khm", "Khmer"},
    {"kir", "Kyrgyz"},
    {"kmr", "Kurmanji (Latin)"},
    {"kor", "Korean"},
    {"kor_vert", "Korean (vertical)"},
    {"lao", "Lao"},
    {"lat", "Latin"},
    {"lav", "Latvian"},
    {"lit", "Lithuanian"},
    {"ltz", "Luxembourgish"},
    {"mal", "Malayalam"},
    {"mar", "Marathi"},
    {"mkd", "Macedonian"},
    {"mlt", "Maltese"},
    {"mon", "Mongolian"},
    {"mri", "Maori"},
    {"msa", "Malay"},
    {"mya", "Burmese"},
    {"nep", "Nepali"},
    {"nld", "Dutch"},
    {"nor", "Norwegian"},
    {"oci", "Occitan (post 1500)"},
    {"ori", "Oriya"},
    {"pan", "Punjabi"},
    {"pol", "Polish"},
    {"por", "Portuguese"},
    {"pus", "Pashto"},
    {"que", "Quechua"},
    {"ron", "Romanian"},
    {"rus", "Russian"},
    {"san", "Sanskrit"},
    {"sin", "Sinhala"},
    {"slk", "Slovakian"},
    {"slv", "Slovenian"},
    {"snd", "Sindhi"},
    {"spa", "Spanish"},
    {"spa_old", "Spanish, Castilian - Old"},
    {"sqi", "Albanian"},
    {"srp", "Serbian"},
    {"srp_latn", "Serbian (Latin)"},
    {"sun", "Sundanese"},
    {"swa", "Swahili"},
    {"swe", "Swedish"},
    {"syr", "Syriac"},
    {"tam", "Tamil"},
    {"tat", "Tatar"},
    {"tel", "Telugu"},
    {"tgk", "Tajik"},
    {"tha", "Thai"},
    {"tir", "Tigrinya"},
    {"ton", "Tonga"},
    {"tur", "Turkish"},
    {"uig", "Uyghur"},
    {"ukr", "Ukrainian"},
    {"urd", "Urdu"},
    {"uzb", "Uzbek"},
    {"uzb_cyrl", "Uzbek (Cyrillic)"},
    {"vie", "Vietnamese"},
    {"yid", "Yiddish"},
    {"yor", "Yoruba"},
};

} // namespace

// Searches the table from the start and compares the code exactly, letter case included, so "ENG"
// does not match "eng". A code the table lacks comes back unchanged, so a caller always gets some
// text to show.
QString languageDisplayName(const QString& code) {
    const auto* found = std::find_if(std::begin(kLanguageNames), std::end(kLanguageNames),
                                     [&](const LanguageName& l) { return code == l.code; });
    return found == std::end(kLanguageNames) ? code : QString(found->name);
}

// Captions come out in the same order and count as `codes`, one per code.
QStringList languageCaptions(const QStringList& codes,
                             const std::function<QString(const QString&)>& nameOf) {
    // All names are made before any caption, because telling whether a name repeats needs the
    // whole list.
    QStringList names;
    // An empty `nameOf` falls back to the table lookup, so callers may pass a default-constructed
    // function.
    for (const QString& code : codes)
        names << (nameOf ? nameOf(code) : languageDisplayName(code));
    QStringList captions;
    for (qsizetype i = 0; i < codes.size(); ++i) {
        const QString& name = names.at(i);
        // A shared name gets its code in brackets. If `nameOf` gives "Greek" for both "ell" and
        // "grc", the captions are "Greek (ell)" and "Greek (grc)". A code listed twice, such as
        // "eng" twice, yields "English (eng)" twice. A name given only once stays bare.
        captions << (names.count(name) > 1 ? name + " (" + codes.at(i) + ")" : name);
    }
    return captions;
}

} // namespace corvidane
