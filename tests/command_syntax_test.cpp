// Numbers and memory type names as the user types them.
#include <gtest/gtest.h>

#include <cstring>

#include "driver/command_syntax.h"
#include "support/test_machine.h"

namespace {

struct NumberCase {
    const char* text;
    bool valid;
    uint32_t value;
};

// Hexadecimal unless a K, M or G suffix makes it decimal times 2^10, 2^20, 2^30.
const NumberCase NUMBER_CASES[] = {
    {"E0000000", true, 0xE0000000},
    {"000000010", true, 0x10},
    {"ffffffff", true, 0xFFFFFFFF},
    {"100000000", false, 0},  // nine significant digits
    {"2147483647", false, 0}, // hexadecimal, ten digits
    {"", false, 0},
    {"12G4", false, 0},
    {"-10", false, 0}, // no sign in hexadecimal
    {"4M", true, 0x400000},
    {"4 m", true, 0x400000},
    // A product must fit in 32 bits: up to 4294967295, or down to
    // -2147483648 as its two's complement. Nothing counts modulo 4 GB.
    {"3G", true, 0xC0000000},
    {"4G", false, 0},
    {"5G", false, 0},
    {"4194303K", true, 0xFFFFFC00},
    {"4194304K", false, 0},
    {"4294967296K", false, 0}, // beyond 32 bits before the suffix
    {"99999999999999999999K", false, 0},
    {"-1K", true, 0xFFFFFC00},
    {"-2G", true, 0x80000000},
    {"-2097152K", true, 0x80000000},
    {"-2097153K", false, 0},
    {"-3G", false, 0},
    {"-0K", true, 0},
    {"+16K", true, 0x4000},
    {"2147483648K", false, 0},
    {"-2147483648K", false, 0},
    {"$10K", true, 0x4000},
    {"-$400K", true, 0xFFF00000},
    {"$3G", true, 0xC0000000},
    {"$FFFFFFFFK", false, 0}, // $ spells the magnitude, not a 32-bit pattern
    {"$100000000K", false, 0},
    {"K", false, 0},
    {"-K", false, 0},
    {"1.5M", false, 0},
};

uint32_t parse(SimMachine& machine, const char* text, int& status) {
    uint32_t value = 0;
    Outcome outcome = run_body(
        machine, [&] { value = parse_number(text, static_cast<uint16_t>(std::strlen(text))); });
    status = outcome.result.status;
    return value;
}

TEST(ParseNumber, HexadecimalAndSuffixedDecimal) {
    SimMachine machine = fresh_machine();
    for (const NumberCase& c : NUMBER_CASES) {
        int status = -1;
        uint32_t value = parse(machine, c.text, status);
        if (c.valid) {
            EXPECT_EQ(status, 0) << c.text;
            EXPECT_EQ(value, c.value) << c.text;
        } else {
            EXPECT_EQ(status, 1) << c.text << " must fail with an input error";
        }
    }
}

TEST(LookupMemoryType, NamesFromTheTable) {
    SimMachine machine = fresh_machine();
    const struct {
        const char* name;
        int code; // -1: not a name
    } cases[] = {{"UC", 0}, {"wc", 1}, {"??", 2},  {"WT", 4},   {"w p", 5},
                 {"WB", 6}, {"", -1},  {"XX", -1}, {"WBX", -1}, {"U", -1}};
    for (const auto& c : cases) {
        int code = -1;
        Outcome outcome = run_body(machine, [&] {
            code = lookup_memory_type(c.name, static_cast<uint16_t>(std::strlen(c.name)));
        });
        if (c.code >= 0) {
            EXPECT_EQ(outcome.result.status, 0) << c.name;
            EXPECT_EQ(code, c.code) << c.name;
        } else {
            EXPECT_EQ(outcome.result.status, 4) << c.name;
        }
    }
}

TEST(NormalizeText, RemovesBlanksAndUpperCasesLettersOnly) {
    CommandText text;
    text_assign(text, " e0000000 , 4m : uc \x84");
    normalize_text(text);
    EXPECT_EQ(std::string(text.chars, text.length), "E0000000,4M:UC\x84");
}

} // namespace
