// The checks before a memory type command's first write, on the simulated
// machine: what is refused (its error number, its message, nothing changed)
// and what still goes through.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mtrr/memory_range_checks.h"
#include "support/test_machine.h"

namespace {

const uint64_t MB = 0x100000;

// As many BIOSes describe 96 MB: range 0 the first 64 MB, range 1 the 32 MB
// after them, both write-back.
SimMachine ram_in_two_ranges(const std::string& cpu = "ppro") {
    SimMachine machine = fresh_machine("natoma", cpu);
    // Type 6 is write-back. Range 1 covers 4000000h..5FFFFFFh, directly above range 0.
    put_range(machine, 1, 64 * MB, 32 * MB, 6);
    return machine;
}

// Range 1 as firmware on a processor with more than 36 address bits writes
// it: the mask bits above 35 set as well (above this processor's width).
SimMachine firmware_mask_beyond_36_bits() {
    SimMachine machine = ram_in_two_ranges();
    // Sets bits 36 to 43 in the map itself, because the simulated WRMSR refuses mask bits above
    // 35.
    machine.msrs[0x203] |= 0xFF000000000ull;
    return machine;
}

SimMachine all_ranges_used() {
    SimMachine machine = ram_in_two_ranges();
    // Six uncached ranges of 16 MB, from C2000000h for range 2 to C7000000h for range 7. With
    // ranges 0 and 1 holding RAM, all eight are taken.
    for (int n = 2; n < 8; ++n) {
        put_range(machine, n, 0xC0000000ull + n * 16 * MB, 16 * MB, 0);
    }
    return machine;
}

SimMachine with_bridge_revision(const std::string& profile, uint8_t revision) {
    SimMachine machine = fresh_machine(profile);
    // Offset 08h of PCI configuration space is the revision ID. The first device in the list is
    // taken as the host bridge.
    machine.pci.front().config[0x08] = revision;
    return machine;
}

// One command that must be refused. The machine is kept by value, so each case carries its own
// starting state.
struct Refusal {
    const char* why;
    SimMachine machine;
    const char* command;
    int status;
    const char* message; // row 2, under the banner
};

TEST(RangeChecks, RefusalsChangeNothing) {
    const char* const overlap_0 = "Overlaps variable range 0 (WB): memory type undefined";
    const char* const firmware = "Variable range 1 is the firmware's RAM (WB): 2/ is free, 1/ "
                                 "replaces it";
    const char* const aligned =
        "Pentium Pro up to stepping 7: a variable range must start on a 4 MB boundary";
    const char* const hang = "Pentium Pro up to stepping 7: no WC or WB at 70000000..7003FFFF "
                             "(hangs)";
    const char* const bridge =
        "Host bridge with write-combining errata (450NX, ServerWorks LE < rev 6): no WC";
    // Without a type the command asks for WC. 2/0,2M is refused for its part from 100000h to
    // 1FFFFFh, which lies in range 0. 4000000,16M has the base of range 1 but not its 32 MB, so it
    // counts as a different range. 2/40000000,1G runs to 7FFFFFFFh and so crosses 70000000h.
    const Refusal cases[] = {
        {"WC over the firmware's WB RAM", fresh_machine(), "1/0,4M:WC", 9, overlap_0},
        {"below 1 MB without fixed ranges the variable ranges decide",
         fresh_machine("no-fixed-ranges"), "2/A0000,20000", 9, overlap_0},
        {"from below 1 MB on: the part above it counts", fresh_machine(), "2/0,2M", 9, overlap_0},
        {"WP with WB", fresh_machine(), "3/3000000,16M:WP", 9, overlap_0},
        {"WT over a WC range: the message names that range",
         [] {
             SimMachine m = fresh_machine();
             put_range(m, 4, 0xE0000000, 4 * MB, 1);
             return m;
         }(),
         "2/E0000000,1M:WT", 9, "Overlaps variable range 4 (WC): memory type undefined"},
        {"region command without n/ over the firmware's range 1", ram_in_two_ranges(),
         "E0000000,4M", 10, firmware},
        {"switching range 1 off without n/", ram_in_two_ranges(), "0,0", 10, firmware},
        {"range 1 at its own base with another size", ram_in_two_ranges(), "4000000,16M", 10,
         firmware},
        {"a firmware mask beyond 36 bits, another base", firmware_mask_beyond_36_bits(),
         "E0000000,4M", 10, firmware},
        {"FRAME without n/ over the firmware's range 1", ram_in_two_ranges(), "FRAME,4M", 10,
         firmware},
        {"no range free", all_ranges_used(), "E0000000,4M", 10,
         "Variable range 1 is the firmware's RAM (WB): none is free, 1/ replaces it"},
        {"stepping 7: base not on 4 MB", fresh_machine("natoma", "ppro-sa1"), "E0200000,2M", 11,
         aligned},
        {"stepping 7: WB at 70000000h", fresh_machine("natoma", "ppro-sa1"), "2/70000000,4M:WB", 12,
         hang},
        {"stepping 7: WC over all of 60000000h..6FFFFFFFh and on",
         fresh_machine("natoma", "ppro-sa1"), "2/40000000,1G", 12, hang},
        {"450NX: V", fresh_machine("450nx"), "V", 13, bridge},
        {"450NX: a fixed-range region", fresh_machine("450nx"), "A0000,20000", 13, bridge},
        {"450NX: a variable range", fresh_machine("450nx"), "E0000000,4M", 13, bridge},
        {"450NX: FRAME", fresh_machine("450nx"), "FRAME,4M", 13, bridge},
        {"450NX: FRAME refused before its size probe", fresh_machine("450nx"), "FRAME", 13, bridge},
        {"ServerWorks LE revision 5", fresh_machine("serverworks-le"), "E0000000,4M:WC", 13,
         bridge},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(std::string(c.why) + ": " + c.command);
        // The table is const, so the run gets a copy to change, and a second copy serves for the
        // comparison.
        SimMachine machine = c.machine;
        SimMachine before = machine;
        Outcome outcome = run_params(machine, {c.command});
        EXPECT_FALSE(outcome.result.crashed) << outcome.result.crash_message;
        EXPECT_EQ(outcome.result.status, c.status);
        // Rows count from 0, so row 1 is the second line of the screen.
        EXPECT_EQ(screen_row(outcome.model, 1), c.message);
        // Checked apart from the state, which would look the same after a write of an unchanged
        // value.
        EXPECT_TRUE(lines_starting_with(outcome.log, "wrmsr").empty());
        EXPECT_TRUE(machine.same_state(before));
        // Finding the size of the frame buffer writes to PCI configuration space, so the check of
        // the bridge has to come before that probe.
        if (c.status == 13) {
            EXPECT_TRUE(lines_starting_with(outcome.log, "pci write").empty());
        }
    }
}

TEST(RangeChecks, MessagesInGerman) {
    struct Case {
        SimMachine machine;
        const char* command;
        const char* message;
    };
    // One case for each kind of message, with both endings of the firmware text: a free range to
    // suggest, or none left.
    const Case cases[] = {
        {fresh_machine(), "1/0,4M",
         "Überschneidet variablen Bereich 0 (WB): Speicherattribut undefiniert"},
        {ram_in_two_ranges(), "E0000000,4M",
         "Variabler Bereich 1 ist RAM der Firmware (WB): 2/ ist frei, 1/ ersetzt ihn"},
        {all_ranges_used(), "0,0",
         "Variabler Bereich 1 ist RAM der Firmware (WB): keiner frei, 1/ ersetzt ihn"},
        {fresh_machine("natoma", "ppro-sa1"), "E0200000,2M",
         "Pentium Pro bis Stepping 7: variable Bereiche nur auf 4 MB ausgerichtet"},
        {fresh_machine("natoma", "ppro-sa1"), "70000000,256M",
         "Pentium Pro bis Stepping 7: kein WC/WB bei 70000000..7003FFFF (hängt)"},
        {fresh_machine("450nx"), "V",
         "Hostbridge mit Write-Combining-Fehler (450NX, ServerWorks LE < Rev 6): kein WC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        SimMachine machine = c.machine;
        RunSetup setup;
        setup.params = {c.command};
        // 49 is the DOS country code for Germany and selects the German texts.
        setup.country = 49;
        Outcome outcome = run(machine, setup);
        EXPECT_EQ(screen_row(outcome.model, 1), c.message);
    }
}

TEST(RangeChecks, WhatStaysAllowed) {
    struct Case {
        const char* why;
        SimMachine machine;
        const char* command;
        int status;
    };
    // These cases mark where each refusal stops. 2/6FC00000,4M ends at 6FFFFFFFh, one byte before
    // the critical area, and 70400000h is the first 4 MB boundary after it. The last three still
    // fail, but not in the range checks: 1/100000,4M would also overlap range 0 with WC, yet it
    // ends with 1 and not 9, so the alignment is judged first.
    const Case cases[] = {
        {"UC over WB", fresh_machine(), "2/0,4M:UC", 0},
        {"WB over WB", fresh_machine(), "2/0,4M:WB", 0},
        {"WT with WB", fresh_machine(), "2/0,4M:WT", 0},
        {"WC where nothing else is", fresh_machine(), "E0000000,4M", 0},
        {"a free range 1 without n/", fresh_machine(), "E0000000,4M:WT", 0},
        {"the firmware's range 1 with n/", ram_in_two_ranges(), "1/E0000000,4M", 0},
        {"range 1 without n/, its own base and size, another type", ram_in_two_ranges(),
         "4000000,32M:UC", 0},
        {"a firmware mask beyond 36 bits, its own base and size, another type",
         firmware_mask_beyond_36_bits(), "4000000,32M:UC", 0},
        {"range 1 is not WB", fresh_machine(), "0,0", 0},
        {"range 1 is WC: not the firmware's",
         [] {
             // Range 1 is in use here, but as WC; just a write-back range 1 is taken for the
             // firmware's RAM.
             SimMachine m = fresh_machine();
             put_range(m, 1, 0xE0000000, 4 * MB, 1);
             return m;
         }(),
         "F0000000,4M", 0},
        // Below 1 MB the fixed ranges decide after the write sequence, which
        // sets FE: the variable ranges may overlap there in any types.
        {"below 1 MB over the firmware's WB range 0", fresh_machine(), "1/A0000,20000", 0},
        {"the same with FE clear before the write",
         [] {
             SimMachine m = fresh_machine();
             // E set and FE clear. The fixed ranges are off at the time of the check, so it has to
             // judge by the state after the write.
             m.msrs[0x2FF] = 0x800;
             return m;
         }(),
         "2/0,1M:WC", 0},
        {"stepping 9: any 4 KB-aligned base", fresh_machine(), "E0200000,2M", 0},
        {"a Pentium II of stepping 4: not the Pentium Pro's errata",
         fresh_machine("natoma", "pentium2"), "E0200000,2M", 0},
        {"the same at 70000000h", fresh_machine("natoma", "pentium2"), "2/70000000,4M:WB", 0},
        {"stepping 9: WB at 70000000h", fresh_machine(), "2/70000000,4M:WB", 0},
        {"stepping 7: UC at 70000000h", fresh_machine("natoma", "ppro-sa1"), "2/70000000,4M:UC", 0},
        {"stepping 7: WC ending just below 70000000h", fresh_machine("natoma", "ppro-sa1"),
         "2/6FC00000,4M", 0},
        {"stepping 7: WC from 70040000h on", fresh_machine("natoma", "ppro-sa1"), "2/70400000,4M",
         0},
        {"450NX: UC", fresh_machine("450nx"), "V:UC", 0},
        {"450NX: WT region", fresh_machine("450nx"), "E0000000,4M:WT", 0},
        {"ServerWorks LE revision 6", with_bridge_revision("serverworks-le", 6), "V", 0},
        // Left to the processor: type 2 faults at its first write, range 8 is
        // not there; and to the syntax: a base off its size.
        {"no memory type", fresh_machine(), "1/0,4M:??", 3},
        {"no range 8", fresh_machine(), "8/0,4M", 3},
        {"misaligned", fresh_machine(), "1/100000,4M", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.why) + ": " + c.command);
        SimMachine machine = c.machine;
        Outcome outcome = run_params(machine, {c.command});
        // On a mismatch the message row is printed, which names the check that refused the
        // command.
        EXPECT_EQ(outcome.result.status, c.status) << screen_row(outcome.model, 1);
        if (c.status == 0) {
            // A status of 0 is not enough: a command that did nothing would return it too, so at
            // least one register write must be in the log.
            EXPECT_FALSE(lines_starting_with(outcome.log, "wrmsr").empty());
        }
    }
}

} // namespace
