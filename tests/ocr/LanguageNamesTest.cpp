// The names the OCR language menu shows instead of tesseract's codes.

#include "ocr/LanguageNames.h"

#include <gtest/gtest.h>

using namespace corvidane;

// Each code is paired with the name expected back; a code with no known name comes back as the
// code itself, as the "xyz" row shows.
TEST(LanguageNames, CodesShowTheNamesTheirPackagesGiveThem) {
    const std::pair<const char*, const char*> rows[] = {
        {"eng", "English"},
        {"deu", "German"},
        {"frk", "German (Fraktur)"},
        {"chi_sim", "Chinese - Simplified"},
        {"aze_cyrl", "Azerbaijani (Cyrillic)"},
        {"xyz", "xyz"}, // unknown: its code
    };
    for (const auto& [code, name] : rows)
        EXPECT_EQ(languageDisplayName(code), name) << code;
}

TEST(LanguageNames, CaptionsAddTheCodeOnlyWhereTwoShareAName) {
    EXPECT_EQ(languageCaptions({"deu", "eng"}), (QStringList{"German", "English"}));
    // Stands in for the default naming so that two codes share a name: "eng" and "eng_best" both
    // give English, so only those two gain their code in parentheses while German stays bare.
    const auto nameOf = [](const QString& code) {
        return code.startsWith("eng") ? QString("English") : languageDisplayName(code);
    };
    EXPECT_EQ(languageCaptions({"deu", "eng", "eng_best"}, nameOf),
              (QStringList{"German", "English (eng)", "English (eng_best)"}));
    EXPECT_EQ(languageCaptions({}), QStringList{});
}
