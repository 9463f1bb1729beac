// The frame-buffer locator: which base address register it takes, the base
// from it and the size probe's trial addresses on it, for the display
// adapters of the machine profiles.
#include <gtest/gtest.h>

#include "driver/program.h"
#include "pci/frame_buffer.h"
#include "pci/frame_buffer_register.h"
#include "pci/pci_access.h"
#include "support/test_machine.h"

namespace {

struct Located {
    FrameBufferInfo info;
    std::vector<std::string> pci; // the PCI accesses of locate_frame_buffer
    Outcome outcome;
};

// One call of locate_frame_buffer after the lookups, with the probe flag as
// given and `size` preset to `size_before`.
Located locate(SimMachine& machine, bool probe, bool show, uint32_t size_before = 0) {
    Located located;
    size_t mark = 0;
    located.outcome = run_body(machine, [&] {
        find_host_bridge();
        find_display_adapter();
        frame_size_probe = probe;
        frame_buffer.base = 0x12345678;
        frame_buffer.size = size_before;
        mark = sim->log.size();
        locate_frame_buffer(show);
        located.info = frame_buffer;
    });
    std::vector<std::string> tail(machine.log.begin() + static_cast<long>(mark), machine.log.end());
    located.pci = lines_starting_with(tail, "pci ");
    return located;
}

std::string read_line(const char* at, int reg, uint32_t value) {
    return std::string("pci read dword ") + at + " reg " + hex_text(reg, 2) +
           " -> ah=00 value=" + hex_text(value, 8);
}
std::string write_line(const char* at, int reg, uint32_t value) {
    return std::string("pci write dword ") + at + " reg " + hex_text(reg, 2) +
           " := " + hex_text(value, 8) + " -> ah=00";
}

// The reads of base address registers 0..5 that start every lookup.
std::vector<std::string> register_reads(SimMachine& machine, const char* at) {
    std::vector<std::string> lines;
    for (int reg = 0x10; reg <= 0x24; reg += 4) {
        lines.push_back(read_line(at, reg, config_dword(display_function(machine), reg)));
    }
    return lines;
}

} // namespace

TEST(FrameBufferProbe, TrialSequenceAndWriteBackOnTheChosenRegister) {
    // The chosen register decodes `decoded` bytes at `base`; the probe
    // writes base + 1 MB, + 2 MB, ... into it and reads each back, `trials`
    // of them, then writes the base back. No other register is written.
    struct Case {
        const char* profile;
        const char* at;
        int reg;
        uint32_t base;
        uint32_t low_bits; // read-only bits 3..0 of the register
        uint32_t decoded;
        int trials;
        uint32_t size;
    };
    const Case cases[] = {
        // The frame buffer in register 0. Prefetchable (bit 3): sized all
        // the same.
        {"natoma", "00:0D.0", 0x10, 0xE0000000, 0x8, 0x00400000, 3, 0x00400000},
        {"display-behind-bridge", "01:04.1", 0x10, 0xE0000000, 0x8, 0x00400000, 3, 0x00400000},
        // Smaller than 1 MB: the first trial is kept.
        {"fb-small", "00:0D.0", 0x10, 0xE0000000, 0x0, 0x00080000, 1, 0x00100000},
        // After the 64 MB trial the next one would pass 4 GB.
        {"fb-f8000000-128m", "00:0D.0", 0x10, 0xF8000000, 0x0, 0x08000000, 7, 0},
        // The eleventh trial, base + 1 GB, is kept.
        {"fb-80000000-1g", "00:0D.0", 0x10, 0x80000000, 0x8, 0x40000000, 11, 0x40000000},
        // Nothing prefetchable: register 0.
        {"fb-one-register", "00:0D.0", 0x10, 0xE0000000, 0x0, 0x04000000, 7, 0x04000000},
        // The first prefetchable register, after a register window or I/O
        // ports in register 0.
        {"fb-control-16m", "00:0D.0", 0x14, 0xE0000000, 0x8, 0x02000000, 6, 0x02000000},
        {"fb-aperture-16k", "00:0D.0", 0x14, 0xE0000000, 0x8, 0x00800000, 4, 0x00800000},
        {"fb-io-svga", "00:0D.0", 0x14, 0xE0000000, 0x8, 0x01000000, 5, 0x01000000},
        {"fb-io-bar", "00:0D.0", 0x14, 0xE0000000, 0x8, 0x00400000, 3, 0x00400000},
        // 64 bits wide: only its low half moves.
        {"fb-64bit", "00:0D.0", 0x14, 0xE0000000, 0xC, 0x02000000, 6, 0x02000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile);
        SimMachine machine = fresh_machine(c.profile);
        std::vector<uint32_t> original = base_address_registers(machine);
        std::vector<std::string> expected = register_reads(machine, c.at);
        Located located = locate(machine, true, false);

        for (int i = 0; i < c.trials; ++i) {
            uint32_t trial = c.base + (0x00100000u << i);
            uint32_t kept = trial & ~(c.decoded - 1);
            expected.push_back(write_line(c.at, c.reg, trial));
            expected.push_back(read_line(c.at, c.reg, kept | c.low_bits));
        }
        expected.push_back(write_line(c.at, c.reg, c.base));
        EXPECT_EQ(located.pci, expected);
        EXPECT_EQ(located.info.base, c.base);
        EXPECT_EQ(located.info.size, c.size);
        EXPECT_EQ(base_address_registers(machine), original);
    }
}

TEST(FrameBufferProbe, NoBaseNoProbe) {
    // Register 0 reads 0 and nothing else is prefetchable: the registers are
    // read once, never written, no size. Without a display adapter nothing
    // is read at all and the size of an earlier probe stays.
    struct Case {
        const char* profile;
        bool reads;
        uint32_t size;
    };
    const Case cases[] = {
        {"fb-bar-zero", true, 0},
        {"no-display", false, 0x00400000},
        {"display-class-80", false, 0x00400000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile);
        SimMachine machine = fresh_machine(c.profile);
        SimMachine before = machine;
        std::vector<std::string> expected;
        if (c.reads) {
            expected = register_reads(machine, "00:0D.0");
        }
        Located located = locate(machine, true, true, 0x00400000);
        EXPECT_EQ(located.pci, expected);
        EXPECT_EQ(located.info.base, 0u);
        EXPECT_EQ(located.info.size, c.size);
        EXPECT_TRUE(machine.same_state(before));
    }
}

TEST(FrameBufferRegister, TheFirstPrefetchableBelowFourGigabytesElseRegisterZero) {
    // Registers 0..5 as given (0: unassigned or unimplemented); the register
    // taken and its address.
    struct Case {
        const char* what;
        uint32_t values[6];
        uint8_t number;
        uint32_t address;
    };
    const Case cases[] = {
        {"nothing at all", {0, 0, 0, 0, 0, 0}, 0, 0},
        {"I/O ports only", {0x0000D001, 0, 0, 0, 0, 0}, 0, 0},
        {"a 64-bit prefetchable register 0, high half 0",
         {0xE000000C, 0, 0, 0, 0, 0},
         0,
         0xE0000000},
        {"register 0 above 4 GB is never taken, not even as register 0",
         {0xE000000C, 0x00000001, 0xE2000000, 0, 0, 0},
         0,
         0},
        {"the high half of a 64-bit register is not a register of its own",
         {0xE2000000, 0x0000000C, 0xE0000008, 0, 0, 0},
         0,
         0xE2000000},
        {"an unassigned prefetchable register is passed over",
         {0xE2000000, 0x0000D001, 0x00000008, 0xE0000008, 0, 0},
         3,
         0xE0000000},
        {"a 64-bit register in the last slot has no high half",
         {0xE2000000, 0, 0, 0, 0, 0xE000000C},
         0,
         0xE2000000},
        {"prefetchable in register 5", {0x0000D001, 0, 0, 0, 0, 0xE0000008}, 5, 0xE0000000},
        {"the first of two prefetchable registers",
         {0x0000D001, 0xE0000008, 0xE1000008, 0, 0, 0},
         1,
         0xE0000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimMachine machine = fresh_machine("natoma");
        for (int n = 0; n < 6; ++n) {
            set_config_dword(display_function(machine), 0x10 + 4 * n, c.values[n]);
        }
        FrameRegister chosen = {0xEE, 0x12345678, false};
        run_body(machine, [&] {
            find_display_adapter();
            chosen = choose_frame_register(display_adapter.location);
        });
        EXPECT_EQ(chosen.address, c.address);
        if (c.address != 0) {
            EXPECT_EQ(chosen.number, c.number);
        }
    }
}

TEST(FrameBufferProbe, WithoutTheFlagTheRegistersAreOnlyReadAndTheSizeStays) {
    SimMachine machine = fresh_machine("fb-80000000-1g");
    std::vector<std::string> expected = register_reads(machine, "00:0D.0");
    Located located = locate(machine, false, true, 0x00400000);
    EXPECT_EQ(located.pci, expected);
    EXPECT_EQ(located.info.base, 0x80000000u);
    EXPECT_EQ(located.info.size, 0x00400000u);
}

TEST(FrameBufferProbe, ShowPrintsTheLineAndChangesNothingElse) {
    SimMachine quiet = fresh_machine("natoma");
    SimMachine shown = fresh_machine("natoma");
    SimMachine idle = fresh_machine("natoma");
    Located a = locate(quiet, true, false);
    Located b = locate(shown, true, true);
    Outcome nothing = run_body(idle, [] {});
    EXPECT_EQ(a.pci, b.pci);
    EXPECT_EQ(a.info.size, b.info.size);
    // Without show: not a character, and the cursor stays where it was.
    EXPECT_EQ(a.outcome.screen, nothing.screen);
    EXPECT_EQ(a.outcome.model.cursor_row, nothing.model.cursor_row);
    EXPECT_EQ(a.outcome.model.cursor_column, nothing.model.cursor_column);
    // With show: at column 40 of row 12, then a line end.
    EXPECT_EQ(screen_row(b.outcome.model, 11),
              std::string(39, ' ') + "** Framebuffer Startadr : E0000000,4MB");
    EXPECT_EQ(b.outcome.model.cursor_row, 12);
    EXPECT_EQ(b.outcome.model.cursor_column, 0);
}

TEST(FrameBufferProbe, NoTrialWrapsPastFourGigabytes) {
    // A 1 MB buffer at FFF00000h: its first trial, base + 1 MB, would wrap
    // to address 0 and put the adapter over main memory. Nothing is tried;
    // the register keeps its base.
    SimMachine machine = fresh_machine("fb-small");
    SimPciFunction& adapter = display_function(machine);
    const uint32_t base = 0xFFF00000;
    set_config_dword(adapter, 0x10, base);
    for (int i = 0; i < 4; ++i) {
        adapter.writable[0x10 + i] = static_cast<uint8_t>(base >> (8 * i)); // decodes 1 MB
    }
    std::vector<std::string> expected = register_reads(machine, "00:0D.0");
    expected.push_back(write_line("00:0D.0", 0x10, base));
    Located located = locate(machine, true, false);
    EXPECT_EQ(located.pci, expected);
    EXPECT_EQ(located.info.base, base);
    EXPECT_EQ(located.info.size, 0u);
    EXPECT_EQ(config_dword(adapter, 0x10), base);
}

namespace {

struct Choice {
    FrameRegister chosen;
    std::vector<std::string> video_bios; // the VBE calls and the mode-list reads
};

Choice choose(SimMachine& machine) {
    Choice choice = {{0xEE, 0x12345678, false}, {}};
    Outcome outcome = run_body(machine, [&] {
        find_display_adapter();
        choice.chosen = choose_frame_register(display_adapter.location);
    });
    for (const std::string& line : outcome.log) {
        if (line.rfind("int 10 ", 0) == 0 || line.rfind("read memory ", 0) == 0) {
            choice.video_bios.push_back(line);
        }
    }
    return choice;
}

const std::vector<std::string> VBE_2_WALK = {
    "int 10 ax=4F00 \"VBE2\" -> ax=004F \"VESA\" version=0200 modes=C000:7E00",
    "read memory C000:7E00 -> 02 01",
    "int 10 ax=4F01 cx=0102 -> ax=004F attributes=001F base=00000000",
    "read memory C000:7E02 -> 01 01",
    "int 10 ax=4F01 cx=0101 -> ax=004F attributes=009F base=E0000000",
};
const std::vector<std::string> VBE_1_2 = {
    "int 10 ax=4F00 \"VBE2\" -> ax=004F \"VESA\" version=0102 modes=C000:7E00"};
const std::vector<std::string> NO_VBE = {"int 10 ax=4F00 -> ax=4F00"};

} // namespace

TEST(FrameBufferRegister, EveryLayoutWithAndWithoutVbe) {
    // VBE 2.0 is asked for its first linear mode (the planar mode before it
    // has none); VBE 1.2 and a BIOS without VBE end the question at once.
    // Either way every layout gets its frame buffer's register.
    struct Case {
        const char* profile;
        uint8_t number;
        uint32_t address;
        const std::vector<std::string>& video_bios;
    };
    const Case cases[] = {
        {"natoma", 0, 0xE0000000, VBE_2_WALK},
        {"fb-no-vbe", 0, 0xE0000000, NO_VBE},
        {"fb-vbe12", 0, 0xE0000000, VBE_1_2},
        {"fb-control-16m", 1, 0xE0000000, VBE_2_WALK},
        {"fb-control-16m-no-vbe", 1, 0xE0000000, NO_VBE},
        {"fb-aperture-16k", 1, 0xE0000000, VBE_2_WALK},
        {"fb-aperture-16k-no-vbe", 1, 0xE0000000, NO_VBE},
        {"fb-io-svga", 1, 0xE0000000, VBE_2_WALK},
        {"fb-io-svga-no-vbe", 1, 0xE0000000, NO_VBE},
        {"fb-one-register", 0, 0xE0000000, VBE_2_WALK},
        {"fb-one-register-vbe12", 0, 0xE0000000, VBE_1_2},
        {"fb-64bit", 1, 0xE0000000, VBE_2_WALK},
        {"fb-64bit-no-vbe", 1, 0xE0000000, NO_VBE},
        {"fb-io-bar", 1, 0xE0000000, VBE_2_WALK},
        {"fb-80000000-1g", 0, 0x80000000, VBE_2_WALK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile);
        SimMachine machine = fresh_machine(c.profile);
        Choice choice = choose(machine);
        EXPECT_EQ(choice.chosen.number, c.number);
        EXPECT_EQ(choice.chosen.address, c.address);
        std::vector<std::string> expected = c.video_bios;
        if (c.address != 0xE0000000 && &c.video_bios == &VBE_2_WALK) {
            expected.back().replace(expected.back().size() - 8, 8, hex_text(c.address, 8));
        }
        EXPECT_EQ(choice.video_bios, expected);
    }
}

TEST(FrameBufferRegister, TheVbeAnswerDecidesWhenItIsOneOfTheRegisters) {
    // PhysBasePtr of the first linear mode, as the BIOS noted it, against
    // the registers as they are now.
    struct Case {
        const char* what;
        const char* profile;
        uint32_t phys_base;
        uint32_t high_half_at_18; // 0: as the profile has it
        uint8_t number;
        uint32_t address;
    };
    const Case cases[] = {
        {"the second prefetchable region over the first", "fb-io-svga", 0xE1000000, 0, 2,
         0xE1000000},
        {"a register not marked prefetchable over the rule", "fb-aperture-16k", 0xE1000000, 0, 0,
         0xE1000000},
        {"an address that is no register of the adapter", "natoma", 0xF0000000, 0, 0, 0xE0000000},
        {"the port number of an I/O register", "fb-io-svga", 0x0000D000, 0, 1, 0xE0000000},
        {"no address", "natoma", 0, 0, 0, 0xE0000000},
        {"the low half of a register mapped above 4 GB", "fb-64bit", 0xE0000000, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimMachine machine = fresh_machine(c.profile);
        for (SimVbeMode& mode : machine.video_bios.modes) {
            mode.phys_base = c.phys_base;
        }
        if (c.high_half_at_18 != 0) {
            set_config_dword(display_function(machine), 0x18, c.high_half_at_18);
        }
        Choice choice = choose(machine);
        EXPECT_EQ(choice.chosen.address, c.address);
        if (c.address != 0) {
            EXPECT_EQ(choice.chosen.number, c.number);
        }
    }
}

TEST(FrameBufferRegister, AModeListWithoutLinearModesIsWalkedToItsEnd) {
    SimMachine machine = fresh_machine("fb-io-svga");
    for (SimVbeMode& mode : machine.video_bios.modes) {
        mode.attributes = 0x001F;
        mode.phys_base = 0xE1000000; // not taken: no mode says it has a linear frame buffer
    }
    Choice choice = choose(machine);
    EXPECT_EQ(choice.chosen.number, 1);
    ASSERT_EQ(choice.video_bios.size(), 10u); // 4F00h, four modes, the end of the list
    EXPECT_EQ(choice.video_bios.back(), "read memory C000:7E08 -> FF FF");
}
