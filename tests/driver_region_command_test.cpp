// The region command n/base,size[:aa] as typed, seen through the variable
// range registers it ends in on the simulated Pentium Pro.
#include <gtest/gtest.h>

#include "driver/program.h"
#include "support/test_machine.h"

namespace {

// The MTRR writes of a run, MTRRdefType (the write sequence's own) left out.
std::vector<std::string> range_writes(const Outcome& outcome) {
    std::vector<std::string> writes;
    for (const std::string& line : lines_starting_with(outcome.log, "wrmsr ")) {
        if (line.compare(0, 14, "wrmsr 000002FF") != 0) {
            writes.push_back(line);
        }
    }
    return writes;
}

TEST(RegionCommand, ValuesEndInTheVariableRangeRegisters) {
    struct Case {
        const char* command;
        bool typed; // at the prompt instead of as a parameter
        int status;
        std::vector<std::string> writes;
    };
    const std::vector<std::string> e0000000_4m_uc = {"wrmsr 00000202 low=E0000000 high=00000000",
                                                     "wrmsr 00000203 low=FFC00800 high=0000000F"};
    const Case cases[] = {
        // Index 1, no n/: base + WC, then the mask of 4 MB with the valid bit.
        {"E0000000,4M",
         false,
         0,
         {"wrmsr 00000202 low=E0000001 high=00000000",
          "wrmsr 00000203 low=FFC00800 high=0000000F"}},
        // Blanks anywhere and lower case give the same values.
        {"e0000000 , 4m : uc", true, 0, e0000000_4m_uc},
        {"E0000000,4M:UC", false, 0, e0000000_4m_uc},
        // n/ selects the range even below 1 MB.
        {"2/A0000,10000:UC",
         false,
         0,
         {"wrmsr 00000204 low=000A0000 high=00000000",
          "wrmsr 00000205 low=FFFF0800 high=0000000F"}},
        // The index is hexadecimal like every number without suffix: A/ is
        // range 10, which the processor refuses at its first register.
        {"A/E0000000,4M", false, 3, {"wrmsr 00000214 low=E0000001 high=00000000 faults"}},
        // n/0,0 switches the range off.
        {"1/0,0",
         false,
         0,
         {"wrmsr 00000202 low=00000000 high=00000000",
          "wrmsr 00000203 low=00000000 high=00000000"}},
        // 4G does not fit in 32 bits: an input error, not size 0 modulo
        // 4 GB. Size 0 itself switches range 1 off, the base kept.
        {"E0000000,4G", false, 1, {}},
        {"E0000000,0",
         false,
         0,
         {"wrmsr 00000202 low=E0000000 high=00000000",
          "wrmsr 00000203 low=00000000 high=00000000"}},
        // 3G and -1K (FFFFFC00h) both have bit 31 as their highest bit.
        {"80000000,3G",
         false,
         0,
         {"wrmsr 00000202 low=80000001 high=00000000",
          "wrmsr 00000203 low=80000800 high=0000000F"}},
        {"80000000,-1K:WB",
         false,
         0,
         {"wrmsr 00000202 low=80000006 high=00000000",
          "wrmsr 00000203 low=80000800 high=0000000F"}},
        // A lone comma, or n/ with nothing after it: no base.
        {",", false, 1, {}},
        {"1/", false, 1, {}},
        {"10/", false, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        SimMachine machine = fresh_machine();
        RunSetup setup;
        if (c.typed) {
            setup.input = std::string(c.command) + "\n";
        } else {
            setup.params = {c.command};
        }
        Outcome outcome = run(machine, setup);
        EXPECT_FALSE(outcome.result.crashed) << outcome.result.crash_message;
        EXPECT_EQ(outcome.result.status, c.status);
        EXPECT_EQ(range_writes(outcome), c.writes);
    }
}

TEST(RegionCommand, FrameFailuresAndTheProbeFlag) {
    // No display adapter: error 8 from the base, before the size is looked
    // at, so the probe is not switched on. A probe that finds no size: error
    // 7, and the probe stays switched on.
    struct Case {
        const char* profile;
        const char* command;
        int status;
        bool probe_after;
    };
    const Case cases[] = {
        {"no-display", "FRAME", 8, false},
        {"no-display", "FRAME:UC", 8, false},
        {"fb-f8000000-128m", "FRAME", 7, true},
        {"fb-f8000000-128m", "FRAME,:WT", 7, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.profile) + " " + c.command);
        SimMachine machine = fresh_machine(c.profile);
        Outcome outcome = run_params(machine, {c.command});
        EXPECT_EQ(outcome.result.status, c.status);
        EXPECT_EQ(frame_size_probe, c.probe_after);
        EXPECT_TRUE(range_writes(outcome).empty());
    }
}

} // namespace
