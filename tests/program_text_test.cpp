// The program's packed texts (platform/program_text.h): every "..."_text is
// checked at compile time to read back as its source; these check the
// readers the program runs and the table they read.
#include <gtest/gtest.h>

#include <string>

#include "platform/program_flags.h"
#include "platform/program_text.h"

namespace {

std::string expanded(const char* text) {
    char chars[512];
    return std::string(chars, expand_text(text, chars, sizeof chars));
}

// What a byte stands for, by the table's definition.
std::string pair_of(uint8_t c, int& depth, int level = 1) {
    uint8_t slot = c ^ 0x80;
    if (slot >= TEXT_PAIR_SLOTS || TEXT_PAIRS[slot][0] == 0) {
        return std::string(1, static_cast<char>(c));
    }
    depth = std::max(depth, level);
    return pair_of(TEXT_PAIRS[slot][0], depth, level + 1) +
           pair_of(TEXT_PAIRS[slot][1], depth, level + 1);
}

TEST(ProgramText, PackedTextsAreShorterAndReadAsTheirSource) {
    const char* packed =
        "Variable range 1 is the firmware's RAM (WB): none is free, 1/ replaces it"_text;
    std::string source =
        "Variable range 1 is the firmware's RAM (WB): none is free, 1/ replaces it";
    EXPECT_LT(std::string(packed).size(), source.size());
    EXPECT_EQ(expanded(packed), source);
    // Runs are expanded when the text is packed, wherever they stand.
    EXPECT_EQ(expanded(TEXT_RUN(10, "*") " Input:"_text), std::string(10, '*') + " Input:");
    EXPECT_EQ(expanded(TEXT_RUN(37, "*"_text)), std::string(37, '*'));
    EXPECT_EQ(expanded(""_text), "");
}

TEST(ProgramText, ATextInBothLanguagesReadsInTheLanguageInForce) {
    const char* text = GERMAN_ENGLISH(TEXT_RUN(3, "*") " Weiter", "Hit any key " TEXT_RUN(2, "-"));
    bool was = german;
    german = true;
    EXPECT_EQ(expanded(text), "*** Weiter");
    german = false;
    EXPECT_EQ(expanded(text), "Hit any key --");
    german = was;
    // Each half on its own is a packed text in one language.
    EXPECT_EQ(expanded(text_in_language(text, true)), "*** Weiter");
    EXPECT_EQ(expanded(text_in_language(text, false)), "Hit any key --");
    EXPECT_STREQ(text_in_language("plain", false), "plain");
}

TEST(ProgramText, PlainStringsReadAsTheyAre) {
    // Code page 437 letters and control codes are never pair codes.
    const char* plain = "Gr\x94\xE1"
                        "e \x84\x81\x9A\t\r\n\x07\b";
    EXPECT_EQ(expanded(plain), plain);
}

TEST(ProgramText, EveryPairCodeExpandsWithinTheReadersStack) {
    int pairs = 0;
    for (int c = 0x80; c <= 0xFF; ++c) {
        int depth = 0;
        std::string expected = pair_of(static_cast<uint8_t>(c), depth);
        if (depth == 0) {
            continue;
        }
        ++pairs;
        SCOPED_TRACE(c);
        EXPECT_LE(depth, TEXT_PAIR_DEPTH);
        const char text[] = {static_cast<char>(c), 'x', 0};
        EXPECT_EQ(expanded(text), expected + "x");
    }
    EXPECT_GT(pairs, 100); // the table is in use
}

TEST(ProgramText, ExpandTextKeepsToItsCapacity) {
    char chars[4] = {'-', '-', '-', '-'};
    EXPECT_EQ(expand_text("Hit any key to continue"_text, chars, 3), 3);
    EXPECT_EQ(std::string(chars, 4), "Hit-");
}

} // namespace
