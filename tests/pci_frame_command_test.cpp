// FRAME[,size][:aa] end to end: the frame buffer found through the PCI BIOS
// gets a variable-range MTRR, or the command ends in error 7 or 8.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "support/test_machine.h"

namespace {

bool has_line(const std::vector<std::string>& log, const std::string& line) {
    return std::find(log.begin(), log.end(), line) != log.end();
}

const char* const PHYS_BASE_1 = "wrmsr 00000202 ";
const char* const PHYS_MASK_1 = "wrmsr 00000203 ";

} // namespace

TEST(FrameCommand, GivesTheFrameBufferAVariableRange) {
    struct Case {
        const char* profile;
        const char* command;
        const char* base_write;
        const char* mask_write;
        bool probes;
    };
    const Case cases[] = {
        {"natoma", "FRAME,8M", "low=E0000001 high=00000000", "low=FF800800 high=0000000F", false},
        {"natoma", "FRAME", "low=E0000001 high=00000000", "low=FFC00800 high=0000000F", true},
        {"natoma", "frame:uc", "low=E0000000 high=00000000", "low=FFC00800 high=0000000F", true},
        {"orion", "FRAME,4M:WT", "low=E0000004 high=00000000", "low=FFC00800 high=0000000F", false},
        {"orion", "FRAME", "low=E0000001 high=00000000", "low=FFC00800 high=0000000F", true},
        {"fb-small", "FRAME", "low=E0000001 high=00000000", "low=FFF00800 high=0000000F", true},
        {"fb-80000000-1g", "FRAME", "low=80000001 high=00000000", "low=C0000800 high=0000000F",
         true},
        // A size that no probe would find is taken as given.
        {"fb-f8000000-128m", "FRAME,128M", "low=F8000001 high=00000000",
         "low=F8000800 high=0000000F", false},
        // The frame buffer beside a register window, I/O ports or a second
        // prefetchable region, and the only register of an early card.
        {"fb-control-16m", "FRAME", "low=E0000001 high=00000000", "low=FE000800 high=0000000F",
         true},
        {"fb-control-16m", "FRAME,16M", "low=E0000001 high=00000000", "low=FF000800 high=0000000F",
         false},
        {"fb-aperture-16k", "FRAME", "low=E0000001 high=00000000", "low=FF800800 high=0000000F",
         true},
        {"fb-aperture-16k", "FRAME,8M:WT", "low=E0000004 high=00000000",
         "low=FF800800 high=0000000F", false},
        {"fb-io-svga", "FRAME", "low=E0000001 high=00000000", "low=FF000800 high=0000000F", true},
        {"fb-io-svga", "FRAME,16M", "low=E0000001 high=00000000", "low=FF000800 high=0000000F",
         false},
        {"fb-io-bar", "FRAME", "low=E0000001 high=00000000", "low=FFC00800 high=0000000F", true},
        {"fb-io-bar", "FRAME,4M", "low=E0000001 high=00000000", "low=FFC00800 high=0000000F",
         false},
        {"fb-one-register", "FRAME", "low=E0000001 high=00000000", "low=FC000800 high=0000000F",
         true},
        {"fb-one-register", "FRAME,4M", "low=E0000001 high=00000000", "low=FFC00800 high=0000000F",
         false},
        {"fb-64bit", "FRAME", "low=E0000001 high=00000000", "low=FE000800 high=0000000F", true},
        {"fb-64bit", "FRAME,32M:UC", "low=E0000000 high=00000000", "low=FE000800 high=0000000F",
         false},
        // The same without VBE 2.0.
        {"fb-no-vbe", "FRAME", "low=E0000001 high=00000000", "low=FFC00800 high=0000000F", true},
        {"fb-vbe12", "FRAME,4M", "low=E0000001 high=00000000", "low=FFC00800 high=0000000F", false},
        {"fb-control-16m-no-vbe", "FRAME", "low=E0000001 high=00000000",
         "low=FE000800 high=0000000F", true},
        {"fb-aperture-16k-no-vbe", "FRAME", "low=E0000001 high=00000000",
         "low=FF800800 high=0000000F", true},
        {"fb-io-svga-no-vbe", "FRAME", "low=E0000001 high=00000000", "low=FF000800 high=0000000F",
         true},
        {"fb-one-register-vbe12", "FRAME", "low=E0000001 high=00000000",
         "low=FC000800 high=0000000F", true},
        {"fb-64bit-no-vbe", "FRAME,32M", "low=E0000001 high=00000000", "low=FE000800 high=0000000F",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.profile) + " " + c.command);
        SimMachine machine = fresh_machine(c.profile);
        std::vector<uint32_t> original = base_address_registers(machine);
        Outcome outcome = run_params(machine, {c.command});
        EXPECT_EQ(outcome.result.status, 0);
        EXPECT_TRUE(has_line(outcome.log, std::string(PHYS_BASE_1) + c.base_write));
        EXPECT_TRUE(has_line(outcome.log, std::string(PHYS_MASK_1) + c.mask_write));
        EXPECT_EQ(lines_starting_with(outcome.log, "pci write dword").empty(), !c.probes);
        EXPECT_EQ(base_address_registers(machine), original);
    }
}

TEST(FrameCommand, ErrorsChangeNoMemoryType) {
    struct Case {
        const char* profile;
        const char* command;
        int status;
    };
    const Case cases[] = {
        {"no-display", "FRAME", 8},
        {"no-display", "FRAME,8M", 8},
        {"display-class-80", "FRAME", 8},
        {"fb-bar-zero", "FRAME", 8},
        {"fb-bar-zero", "FRAME,8M", 8},
        // The probe stops at 4 GB and finds nothing.
        {"fb-f8000000-128m", "FRAME", 7},
        // No host bridge: the program stops before the command is looked at.
        {"no-host-bridge", "FRAME,8M", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.profile) + " " + c.command);
        SimMachine machine = fresh_machine(c.profile);
        SimMachine before = machine;
        Outcome outcome = run_params(machine, {c.command});
        EXPECT_EQ(outcome.result.status, c.status);
        EXPECT_TRUE(lines_starting_with(outcome.log, "wrmsr").empty());
        EXPECT_TRUE(machine.same_state(before));
    }
}

TEST(FrameCommand, ASizeLargerThanTheFrameBufferKnownIsRefused) {
    // Known from a probe of this run: P probes first and puts the register
    // back, then the command is checked; P off keeps the size found. No size
    // known: taken as given. fb-small's 512 KB probe as 1 MB.
    struct Case {
        const char* profile;
        std::vector<std::string> params;
        int status;
        const char* message; // under the banner
        bool german = false;
    };
    const Case cases[] = {
        {"fb-small", {"P", "FRAME,16M"}, 21, "Size 16 MB is larger than the frame buffer (1 MB)"},
        {"fb-small",
         {"P", "P", "FRAME,16M"},
         21,
         "Size 16 MB is larger than the frame buffer (1 MB)"},
        {"fb-small",
         {"P", "FRAME,16M"},
         21,
         "Größe 16 MB ist größer als der Framebuffer (1 MB)",
         true},
        {"natoma",
         {"P", "FRAME,4097K:WT"},
         21,
         "Size 4097 KB is larger than the frame buffer (4 MB)"},
        {"natoma",
         {"P", "FRAME,400001"},
         21,
         "Size 00400001h is larger than the frame buffer (4 MB)"},
        {"fb-small", {"FRAME,16M"}, 0, ""},
        {"natoma", {"P", "FRAME,4M"}, 0, ""},
        {"natoma", {"P", "FRAME,2M"}, 0, ""},
        {"natoma", {"P", "FRAME,0"}, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.profile) + " " + c.params.back());
        SimMachine machine = fresh_machine(c.profile);
        SimMachine before = machine;
        RunSetup setup;
        setup.params = c.params;
        setup.country = c.german ? 49 : 1;
        Outcome outcome = run(machine, setup);
        EXPECT_EQ(outcome.result.status, c.status);
        EXPECT_EQ(base_address_registers(machine), base_address_registers(before));
        if (c.status != 0) {
            EXPECT_EQ(screen_row(outcome.model, 1), c.message);
            EXPECT_TRUE(lines_starting_with(outcome.log, "wrmsr").empty());
            EXPECT_TRUE(machine.same_state(before));
        } else {
            EXPECT_FALSE(lines_starting_with(outcome.log, "wrmsr").empty());
        }
    }
}

TEST(FrameCommand, NoHostBridgePrintsOnlyTheGermanLine) {
    SimMachine machine = fresh_machine("no-host-bridge");
    RunSetup setup;
    setup.params = {"FRAME,8M"};
    setup.redirected = true;
    Outcome outcome = run(machine, setup);
    EXPECT_EQ(outcome.result.status, 3);
    EXPECT_EQ(outcome.stream, "Hostbridge nicht gefunden\n");
    EXPECT_EQ(lines_starting_with(outcome.log, "pci "),
              std::vector<std::string>{"pci find class 060000 index 0 -> ah=86"});
}

TEST(FrameCommand, AProbeOnceAskedForRunsOnEveryLaterLookup) {
    // FRAME without a size: its first lookup only reads register 0, its
    // second probes, and the flag stays on, so the status screen of Z probes
    // again. Two probes, each ending in the write-back of the base.
    SimMachine machine = fresh_machine("natoma");
    Outcome outcome = run_params(machine, {"FRAME", "Z"});
    EXPECT_EQ(outcome.result.status, 0);
    size_t write_backs = 0;
    for (const std::string& line : outcome.log) {
        if (line == "pci write dword 00:0D.0 reg 10 := E0000000 -> ah=00") {
            ++write_backs;
        }
    }
    EXPECT_EQ(write_backs, 2u);
    EXPECT_EQ(base_address_registers(machine)[0], 0xE0000008u);
}

TEST(FrameCommand, WritesTheFrameLineOnlyInInteractiveUse) {
    // At the prompt both lookups of FRAME print the line (the second with the
    // size it probed), between the status screens before and after; as a
    // parameter FRAME works silently.
    struct Case {
        std::vector<std::string> params;
        std::string input;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {{},
         "FRAME\n",
         {"** Framebuffer Startadr : E0000000", "** Framebuffer Startadr : E0000000",
          "** Framebuffer Startadr : E0000000,4MB", "** Framebuffer Startadr : E0000000,4MB"}},
        {{"FRAME"}, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        SimMachine machine = fresh_machine("natoma");
        RunSetup setup;
        setup.params = c.params;
        setup.input = c.input;
        setup.redirected = true;
        Outcome outcome = run(machine, setup);
        EXPECT_EQ(outcome.result.status, 0);
        EXPECT_TRUE(has_line(outcome.log, std::string(PHYS_MASK_1) + "low=FFC00800 high=0000000F"));
        std::vector<std::string> lines;
        std::istringstream stream(outcome.stream);
        for (std::string line; std::getline(stream, line);) {
            if (line.find("Framebuffer") != std::string::npos) {
                lines.push_back(line);
            }
        }
        EXPECT_EQ(lines, c.lines);
    }
}
