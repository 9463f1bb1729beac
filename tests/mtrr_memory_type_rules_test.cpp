// The MTRR precedence rules on hand-made register copies: one row per rule,
// with the part of the address space that the rule decides and what decided
// it; then the same rules read from the simulated machine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mtrr/memory_type_rules.h"
#include "support/test_machine.h"

namespace {

// The numbers are the memory type encodings the MTRRs themselves use, so they can go straight into
// register values. UC being 0 matters: a zeroed register or sub-range byte reads as UC.
const uint8_t UC = 0, WC = 1, WT = 4, WP = 5, WB = 6;
const uint8_t UNDEFINED = TYPE_UNDEFINED;

struct Range {
    // Index into the eight variable ranges, and also the bit that stands for the range in
    // `matched`: range 3 is 0x08.
    uint8_t n;
    uint64_t base;
    uint64_t mask; // bits 12..35
    uint8_t type;
};

// A 36-bit machine with MTRRs and fixed ranges on, default UC, the fixed
// ranges as a BIOS leaves them (RAM WB, A0000h..BFFFFh UC, ROMs WP) and the
// given variable ranges.
MtrrRegisters machine(const std::vector<Range>& ranges, bool enabled = true,
                      bool fixed_enabled = true) {
    // Zeroing first leaves the variable ranges not named by the caller invalid, so they take no
    // part in any rule.
    MtrrRegisters r = {};
    r.address_bits = 36;
    r.enabled = enabled;
    r.fixed_enabled = fixed_enabled;
    r.default_type = UC;
    // One type for each fixed register, in address order: index 0 is 250h, 1 is 258h, 2 is 259h,
    // and 3 to 10 are 268h to 26Fh.
    const uint8_t fixed[11] = {WB, WB, UC, WP, UC, UC, UC, UC, UC, WP, WP};
    for (int i = 0; i < 11; ++i) {
        // Each half of a fixed register holds four sub-ranges, one byte each. The multiplication
        // copies the type into all four: WB (6) becomes 06060606h.
        r.fixed_low[i] = r.fixed_high[i] = fixed[i] * 0x01010101u;
    }
    // 259h: A0000h..AFFFFh UC, B0000h..B7FFFh WC, B8000h..BFFFFh UC
    r.fixed_low[2] = 0;
    // The upper half of 259h starts at B0000h with 16K for each byte, lowest byte first. The two
    // low bytes of 01 make B0000h..B3FFFh and B4000h..B7FFFh WC, and the two zero bytes leave the
    // rest UC.
    r.fixed_high[2] = 0x00000101;
    r.variable.count = 8;
    for (const Range& range : ranges) {
        // Base and mask go in unchanged, with no alignment or contiguity check, so the cases can
        // use bases and masks with odd bits. Two entries with the same n would leave only the
        // later one.
        r.variable.ranges[range.n] = {true, range.type, range.base, range.mask};
    }
    return r;
}

// The size must be a power of two for one unbroken block. 4 MB gives FFFC00000h: bits 22 to 35 are
// compared, and the 22 bits below are free.
uint64_t mask_of(uint64_t size) {
    return 0xFFFFFFFFFull & ~(size - 1);
}

const uint64_t MB = 0x100000;

TEST(MemoryTypeRules, EachRuleDecidesItsPart) {
    struct Case {
        const char* rule;
        MtrrRegisters regs;
        // The address asked about may lie anywhere in the part; start and end are the bounds
        // expected around it, end being the last address inside.
        uint64_t address;
        uint64_t start, end;
        uint8_t type;
        TypeDecider decided_by;
        // The register number when a fixed range decides, otherwise 0.
        uint32_t fixed_msr;
        // One bit for each variable range that contains the address, even one whose type loses:
        // 0x09 means ranges 0 and 3.
        uint16_t matched;
    };
    const Range ram_wb = {0, 0, mask_of(64 * MB), WB};
    const Range wc_e000 = {1, 0xE0000000, mask_of(4 * MB), WC};
    // A variable range that begins at 0 still gives a part starting at 1 MB while the fixed ranges
    // are on, since those decide everything below. With them off, the same range gives a part from
    // 0. The end moves in as well where another range begins or ends: 64 MB of WB with 4 MB of WC
    // on top splits at 4 MB.
    const Case cases[] = {
        {"MTRRs off: UC everywhere, whatever the ranges say", machine({ram_wb}, false), 0x1000, 0,
         0xFFFFFFFFFull, UC, DECIDED_BY_MTRRS_OFF, 0, 0},
        {"below 1 MB: the fixed range, one run of equal sub-ranges", machine({ram_wb}), 0xB4000,
         0xB0000, 0xB7FFF, WC, DECIDED_BY_FIXED_RANGE, 0x259, 0},
        {"the run ends with its register, not with the type", machine({ram_wb}), 0x90000, 0x80000,
         0x9FFFF, WB, DECIDED_BY_FIXED_RANGE, 0x258, 0},
        {"4K registers", machine({ram_wb}), 0xC1000, 0xC0000, 0xC7FFF, WP, DECIDED_BY_FIXED_RANGE,
         0x268, 0},
        {"fixed ranges off: the variable ranges decide below 1 MB", machine({ram_wb}, true, false),
         0xB4000, 0, 64 * MB - 1, WB, DECIDED_BY_VARIABLE_RANGES, 0, 0x01},
        {"1 MB up: one variable range, from 1 MB", machine({ram_wb}), 2 * MB, MB, 64 * MB - 1, WB,
         DECIDED_BY_VARIABLE_RANGES, 0, 0x01},
        {"no range: the default type up to the next range", machine({ram_wb, wc_e000}), 64 * MB,
         64 * MB, 0xDFFFFFFF, UC, DECIDED_BY_DEFAULT_TYPE, 0, 0},
        {"the default type on to the top of the address space", machine({ram_wb, wc_e000}),
         0xE0400000, 0xE0400000, 0xFFFFFFFFFull, UC, DECIDED_BY_DEFAULT_TYPE, 0, 0},
        {"two of the same type: that type", machine({ram_wb, {3, 0, mask_of(4 * MB), WB}}), 2 * MB,
         MB, 4 * MB - 1, WB, DECIDED_BY_VARIABLE_RANGES, 0, 0x09},
        {"UC over WB: UC", machine({ram_wb, {1, 0, mask_of(4 * MB), UC}}), 2 * MB, MB, 4 * MB - 1,
         UC, DECIDED_BY_VARIABLE_RANGES, 0, 0x03},
        {"UC over WC: UC", machine({{0, 0xE0000000, mask_of(512 * MB), UC}, wc_e000}), 0xE0000000,
         0xE0000000, 0xE03FFFFF, UC, DECIDED_BY_VARIABLE_RANGES, 0, 0x03},
        {"WT with WB: WT", machine({ram_wb, {1, 0, mask_of(4 * MB), WT}}), 2 * MB, MB, 4 * MB - 1,
         WT, DECIDED_BY_VARIABLE_RANGES, 0, 0x03},
        {"WC with WB: undefined", machine({ram_wb, {1, 0, mask_of(4 * MB), WC}}), 2 * MB, MB,
         4 * MB - 1, UNDEFINED, DECIDED_BY_VARIABLE_RANGES, 0, 0x03},
        {"WP with WT: undefined",
         machine({{0, 0, mask_of(4 * MB), WP}, {5, 0, mask_of(2 * MB), WT}}), MB, MB, 2 * MB - 1,
         UNDEFINED, DECIDED_BY_VARIABLE_RANGES, 0, 0x21},
        {"WT, WB and WB: WT",
         machine({ram_wb, {1, 0, mask_of(8 * MB), WB}, {2, 0, mask_of(4 * MB), WT}}), MB, MB,
         4 * MB - 1, WT, DECIDED_BY_VARIABLE_RANGES, 0, 0x07},
        {"after the overlap the outer range alone", machine({ram_wb, {1, 0, mask_of(4 * MB), WC}}),
         4 * MB, 4 * MB, 64 * MB - 1, WB, DECIDED_BY_VARIABLE_RANGES, 0, 0x01},
        // The processor compares the base under the mask only.
        {"a base with bits below its mask", machine({{1, 0xE0123000, mask_of(4 * MB), WC}}),
         0xE0000000, 0xE0000000, 0xE03FFFFF, WC, DECIDED_BY_VARIABLE_RANGES, 0, 0x02},
        // A mask with bit 32 clear matches E0000000h and 1E0000000h alike.
        {"a mask without the high bits repeats above 4 GB",
         machine({{1, 0xE0000000, 0xFFFC00000ull & ~0x100000000ull, WC}}), 0x1E0000000ull,
         0x1E0000000ull, 0x1E03FFFFFull, WC, DECIDED_BY_VARIABLE_RANGES, 0, 0x02},
        // Mask bits 22 and 24..35: E0000000h..E03FFFFFh and E0800000h..E0BFFFFFh.
        {"a mask with a hole: the gap between its pieces",
         machine({{1, 0xE0000000, 0xFFF400000ull, WC}}), 0xE0400000, 0xE0400000, 0xE07FFFFF, UC,
         DECIDED_BY_DEFAULT_TYPE, 0, 0},
        {"a mask with a hole: its second piece", machine({{1, 0xE0000000, 0xFFF400000ull, WC}}),
         0xE0900000, 0xE0800000, 0xE0BFFFFF, WC, DECIDED_BY_VARIABLE_RANGES, 0, 0x02},
        {"a mask with a hole: after its last piece", machine({{1, 0xE0000000, 0xFFF400000ull, WC}}),
         0xE0C00000, 0xE0C00000, 0xFFFFFFFFFull, UC, DECIDED_BY_DEFAULT_TYPE, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        MemoryTypePart part;
        // All six results are compared for every row, so a part with the right type but the wrong
        // reason or bounds still fails.
        memory_type_part(c.regs, c.address, part);
        EXPECT_EQ(part.start, c.start);
        EXPECT_EQ(part.end, c.end);
        EXPECT_EQ(part.type, c.type);
        EXPECT_EQ(part.decided_by, c.decided_by);
        EXPECT_EQ(part.fixed_msr, c.fixed_msr);
        EXPECT_EQ(part.matched, c.matched);
    }
}

TEST(MemoryTypeRules, CombinationsOfTwoTypes) {
    // The table of the rules, both orders.
    const uint8_t types[] = {UC, WC, WT, WP, WB};
    for (uint8_t a : types) {
        for (uint8_t b : types) {
            // The order of the tests matters. Equal types come first, so WC with WC stays WC; then
            // UC beats everything. Of the unequal pairs left, only WT with WB has a defined
            // result, WT.
            uint8_t expected = a == b                                         ? a
                               : a == UC || b == UC                           ? UC
                               : (a == WT || a == WB) && (b == WT || b == WB) ? WT
                                                                              : UNDEFINED;
            // The types are joined with OR, so the function sees neither their order nor how many
            // ranges share a type.
            EXPECT_EQ(combined_memory_type(memory_type_bit(a) | memory_type_bit(b)), expected)
                << int(a) << " with " << int(b);
        }
    }
}

TEST(MemoryTypeRules, OverlapAndCover) {
    // The fields here run valid, type, base, mask, unlike the order in Range above.
    VariableRange ram = {true, WB, 0, mask_of(64 * MB)};
    VariableRange low4 = {true, WC, 0, mask_of(4 * MB)};
    VariableRange frame = {true, WC, 0xE0000000, mask_of(4 * MB)};
    // Bit 23 is missing from the mask, so it may be either value, while bit 22 must be set.
    VariableRange hole = {true, UC, 0x00400000, 0xFFF400000ull}; // 4..8 MB, 12..16 MB, ...
    EXPECT_TRUE(variable_ranges_overlap(ram, low4));
    // Covering has a direction: the first range must contain all of the second, hence the reversed
    // call below fails.
    EXPECT_TRUE(variable_range_covers(ram, low4));
    EXPECT_FALSE(variable_range_covers(low4, ram));
    // Both masks compare bits 29 to 31, where the bases 0 and E0000000h differ, so no address can
    // match both.
    EXPECT_FALSE(variable_ranges_overlap(ram, frame));
    EXPECT_TRUE(variable_ranges_overlap(ram, hole));
    EXPECT_FALSE(variable_range_covers(hole, ram));
    // Both lie within the first 16 MB, but bit 22 must be clear for low4 and set for hole, and
    // both masks compare it.
    EXPECT_FALSE(variable_ranges_overlap(low4, hole));
}

TEST(MemoryTypeRules, ReadFromTheSimulatedMachine) {
    struct Case {
        const char* profile;
        // Run on the fresh machine before its registers are read; an empty list leaves the
        // profile's own setup.
        std::vector<std::string> commands;
        uint64_t address;
        uint64_t start, end;
        uint8_t type;
        TypeDecider decided_by;
    };
    const Case cases[] = {
        {"natoma", {}, 0xA0000, 0xA0000, 0xBFFFF, UC, DECIDED_BY_FIXED_RANGE},
        {"natoma", {}, 0x100000, 0x100000, 0x3FFFFFF, WB, DECIDED_BY_VARIABLE_RANGES},
        {"natoma",
         {"E0000000,4M"},
         0xE0000000,
         0xE0000000,
         0xE03FFFFF,
         WC,
         DECIDED_BY_VARIABLE_RANGES},
        {"natoma",
         {"E0000000,4M"},
         0xE0400000,
         0xE0400000,
         0xFFFFFFFFFull,
         UC,
         DECIDED_BY_DEFAULT_TYPE},
        // Without fixed-range registers the variable ranges decide from 0.
        {"no-fixed-ranges", {}, 0xA0000, 0, 0x3FFFFFF, WB, DECIDED_BY_VARIABLE_RANGES},
        {"no-variable-ranges", {}, 0x100000, 0x100000, 0xFFFFFFFFFull, UC, DECIDED_BY_DEFAULT_TYPE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.profile) + " " + std::to_string(c.address));
        SimMachine sim_machine = fresh_machine(c.profile);
        ASSERT_EQ(run_params(sim_machine, c.commands).result.status, 0);
        MtrrRegisters regs;
        // The reading runs in a simulated run of its own, after the commands, so the log checked
        // below is free of the register writes the commands make.
        Outcome outcome = run_body(sim_machine, [&] { read_mtrr_registers(regs); });
        ASSERT_EQ(outcome.result.status, 0);
        // Only reads: nothing of the machine changes.
        EXPECT_TRUE(lines_starting_with(outcome.log, "wrmsr").empty());
        // The 36 bits are what puts the top of the address space at FFFFFFFFFh in the rows that
        // reach it.
        EXPECT_EQ(regs.address_bits, 36);
        EXPECT_FALSE(regs.write_combining_pages);
        MemoryTypePart part;
        memory_type_part(regs, c.address, part);
        EXPECT_EQ(part.start, c.start);
        EXPECT_EQ(part.end, c.end);
        EXPECT_EQ(part.type, c.type);
        EXPECT_EQ(part.decided_by, c.decided_by);
    }
}

} // namespace
