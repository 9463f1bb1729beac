// Memory type commands end to end: what each costs in hardware accesses, and
// that a refused command leaves the machine as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_machine.h"

TEST(MtrrCommands, EachRegisterCostsOneWriteSequence) {
    struct Case {
        const char* command;
        std::vector<uint32_t> read;    // read-modify-write of fixed ranges, checks
        std::vector<uint32_t> written; // each through one sequence
    };
    // A new variable range is first held against the others: MTRRcap, each
    // mask, the base of each valid one (range 0 on the reset machine).
    const std::vector<uint32_t> range_checks = {0xFE,  0x201, 0x200, 0x203, 0x205,
                                                0x207, 0x209, 0x20B, 0x20D, 0x20F};
    const std::vector<uint32_t> fixed_ranges = {0x250, 0x258, 0x259, 0x268, 0x269, 0x26A,
                                                0x26B, 0x26C, 0x26D, 0x26E, 0x26F};
    const Case cases[] = {
        {"V", {}, {0x259}},
        {"V:WB", {}, {0x259}},
        {"A0000,20000", {0x259}, {0x259}},
        {"0,A0000", {0x250, 0x258}, {0x250, 0x258}},
        {"C0000,40000",
         {0x268, 0x269, 0x26A, 0x26B, 0x26C, 0x26D, 0x26E, 0x26F},
         {0x268, 0x269, 0x26A, 0x26B, 0x26C, 0x26D, 0x26E, 0x26F}},
        {"E0000000,4M", range_checks, {0x202, 0x203}},
        {"5/E0000000,4M:UC", range_checks, {0x20A, 0x20B}},
        {"1/A0000,20000:UC", range_checks, {0x202, 0x203}},
        {"3/0,0", {}, {0x206, 0x207}},
        // -1K is FFFFFC00h, 2 GB or more: the whole first megabyte.
        {"0,-1K", fixed_ranges, fixed_ranges},
        {"M", {}, {0x1E0}},
        {"Moff", {}, {0x1E0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        SimMachine machine = fresh_machine();
        Outcome outcome = run_params(machine, {c.command});
        EXPECT_EQ(outcome.result.status, 0);
        EXPECT_EQ(read_registers(outcome.log), c.read);
        EXPECT_EQ(written_registers(outcome.log), c.written);
        size_t sequences = c.written.size() == 1 && c.written[0] == 0x1E0 ? 0 : c.written.size();
        EXPECT_EQ(lines_starting_with(outcome.log, "wbinvd").size(), sequences);
        EXPECT_EQ(lines_starting_with(outcome.log, "rdmsr 000002FF").size(), sequences);
        EXPECT_EQ(lines_starting_with(outcome.log, "wrmsr 000002FF").size(), 2 * sequences);
        EXPECT_EQ(machine.flags & FLAGS_INTERRUPT, FLAGS_INTERRUPT);
        EXPECT_EQ(machine.cr0, 0x10u);
    }
}

TEST(MtrrCommands, RefusedCommandsLeaveEveryRegisterAsItWas) {
    struct Case {
        const char* command;
        int status;
    };
    const Case cases[] = {
        // Unknown memory types.
        {"V:XX", 4},
        {"V:", 4},
        {"E0000000,4M:XX", 4},
        {"A0000,20000:W", 4},
        // Numbers that do not convert.
        {",", 1},
        {"1/", 1},
        {"E0000000", 1},
        {"E0000000,", 1},
        {"G0000000,4M", 1},
        {"100000000,4M", 1},
        {"E0000000,2147483648K", 1},
        // Beyond 32 bits: nothing counts modulo 4 GB (5G would be 1G, 4G 0).
        {"5G,1G", 1},
        {"E0000000,4G", 1},
        {"0,-3G", 1},
        {"X/E0000000,4M", 1},
        // Variable ranges the processor would place elsewhere.
        {"E0000800,4M", 1},
        {"1/1234,0", 1},
        {"E0000000,800", 1},
        {"E0000000,FFF", 1},
        {"E0100000,4M", 1},
        {"E0200000,6M", 1},
        {"1/A0000,40000", 1},
        // Indices whose registers are no variable range.
        {"2C/0,0", 1},
        {"FFF0/0,0", 1},
        {"10/E0000000,4M", 1},
        // Refused by the processor at the first register: error 3, and the
        // write sequence gives everything back.
        {"V:??", 3},
        {"A0000,20000:??", 3},
        {"E0000000,4M:??", 3},
        {"8/E0000000,4M", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        SimMachine machine = fresh_machine();
        SimMachine before = machine;
        Outcome outcome = run_params(machine, {c.command});
        EXPECT_FALSE(outcome.result.crashed) << outcome.result.crash_message;
        EXPECT_EQ(outcome.result.status, c.status);
        EXPECT_TRUE(machine.same_state(before));
        if (c.status != 3) {
            EXPECT_TRUE(lines_starting_with(outcome.log, "wrmsr ").empty());
        }
    }
}

TEST(MtrrCommands, FastStringSettingShowsOnTheNextStatusScreen) {
    struct Case {
        const char* command;
        int16_t country;
        uint64_t value;
        const char* line;
    };
    const Case cases[] = {{"Moff", 1, 4, " (M) Fast String Moves     : off"},
                          {"MOFF", 49, 4, " (M) Fast String Moves     : aus"},
                          {"M", 1, 0, " (M) Fast String Moves     : on"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        SimMachine machine = fresh_machine();
        machine.msrs[0x1E0] = 0xFFFFFFFF00000004ull;
        RunSetup setup;
        setup.params = {c.command, "Z"};
        setup.country = c.country;
        Outcome outcome = run(machine, setup);
        EXPECT_EQ(outcome.result.status, 0);
        EXPECT_EQ(machine.msrs[0x1E0], c.value);
        std::string row = screen_row(outcome.model, 10);
        EXPECT_EQ(row.substr(row.size() < 39 ? 0 : 39), c.line);
    }
}
