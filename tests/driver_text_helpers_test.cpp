// The text helpers that every screen shares: hexadecimal and decimal text,
// upper case, the on/off lines and the banner.
#include <gtest/gtest.h>

#include "platform/console.h"
#include "platform/screen_lines.h"
#include "platform/text_helpers.h"
#include "support/test_machine.h"

namespace {

// Builds the string from the stored length, so the comparison covers exactly that many characters
// and does not depend on a terminator in chars.
template <uint16_t Capacity> std::string str(const Text<Capacity>& text) {
    return std::string(text.chars, text.length);
}

TEST(TextHelpers, HexadecimalAndDecimalText) {
    EXPECT_EQ(str(hex_byte(0x0A)), "0A");
    EXPECT_EQ(str(hex_byte(0xF0)), "F0");
    // Small values keep their leading zeros: A0000h has five digits and must come out as 000A0000,
    // always eight wide.
    const struct {
        uint32_t value;
        const char* text;
    } dwords[] = {
        {0, "00000000"}, {0xA0000, "000A0000"}, {0xFFFFFFFF, "FFFFFFFF"}, {0x12345678, "12345678"}};
    for (const auto& c : dwords) {
        EXPECT_EQ(str(hex_dword(c.value)), c.text);
    }
    // The lowest value is written as -2147483647 - 1 because 2147483648 does not fit in a 32-bit
    // int. It is also the one negative value whose magnitude has no int32_t counterpart, so a
    // conversion that simply negates first would overflow.
    const struct {
        int32_t value;
        const char* text;
    } numbers[] = {{0, "0"},
                   {133, "133"},
                   {-7, "-7"},
                   {2147483647, "2147483647"},
                   {-2147483647 - 1, "-2147483648"}};
    for (const auto& c : numbers) {
        EXPECT_EQ(str(int_to_text(c.value)), c.text);
    }
}

TEST(TextHelpers, UpperCaseChangesOnlyTheLettersAToZ) {
    // The two bytes above 7Fh, negative where char is signed, must pass through unchanged, as must
    // digits and blanks.
    const char input[] = "genuine 86 intel \x84\x94";
    char result[sizeof input] = {};
    // The length leaves out the terminator; the zero-filled result, of the same size, supplies it
    // for the comparison below.
    upper_case(input, sizeof input - 1, result);
    EXPECT_EQ(std::string(result), "GENUINE 86 INTEL \x84\x94");
    // With length 0 not even a terminator may be written: the single byte keeps its 'x'.
    char untouched = 'x';
    upper_case("", 0, &untouched);
    EXPECT_EQ(untouched, 'x');
}

// The text that `body` writes to a redirected standard output.
std::string redirected_text(const std::function<void()>& body, int16_t country) {
    SimMachine machine = fresh_machine();
    RunRequest request;
    request.machine = &machine;
    request.country = country;
    request.console.output = ConsoleOutput::RedirectedToMemory;
    request.console.input = ConsoleInput::Memory;
    RunResult result = run_in_program(request, body);
    EXPECT_EQ(result.status, 0);
    return linux_redirected_text();
}

TEST(TextHelpers, OnOffLinesByBitZeroAndLanguage) {
    // Only bit 0 of the flag counts; the English "off " of the normal printer
    // keeps its blank, the inverted one has none.
    const struct {
        bool inverted;
        uint16_t flag;
        const char* german;
        const char* english;
    } cases[] = {
        {false, 0, "aus", "off "},    {false, 1, "ein", "on"}, {false, 2, "aus", "off "},
        {false, 0xFFFF, "ein", "on"}, {true, 0, "ein", "on"},  {true, 1, "aus", "off"},
        {true, 2, "ein", "on"},
    };
    // One run per language, with the expected lines joined in the order in which the body prints
    // them. Country 49 selects the German words, 1 the English.
    for (bool in_german : {true, false}) {
        std::string expected;
        for (const auto& c : cases) {
            expected += std::string("x: ") + (in_german ? c.german : c.english) + "\n";
        }
        std::string text = redirected_text(
            [&] {
                for (const auto& c : cases) {
                    if (c.inverted) {
                        print_on_off_inverted(c.flag, "x: ");
                    } else {
                        print_on_off(c.flag, "x: ");
                    }
                }
            },
            in_german ? 49 : 1);
        EXPECT_EQ(text, expected) << (in_german ? "German" : "English");
    }
}

TEST(TextHelpers, BannerTwiceLeavesOneBannerOnAClearedScreen) {
    SimMachine machine = fresh_machine();
    Outcome outcome = run_body(machine, [] {
        write_text("old text");
        show_banner();
        show_banner();
        write_text("next");
        write_newline();
    });
    // The inner find gives the first line break and the outer one the second, so the first two
    // rows are compared: one banner, then "next" directly below it.
    EXPECT_EQ(outcome.screen.substr(0, outcome.screen.find('\n', outcome.screen.find('\n') + 1)),
              "Pentium Pro Chipset / Memory Type Range Register\nnext");
    EXPECT_EQ(outcome.screen.find("old text"), std::string::npos);
    // The text comparison cannot see attributes, so the banner's is checked at the top left cell.
    EXPECT_EQ(outcome.model.cells[0][0].attribute, 0x70);
}

} // namespace
