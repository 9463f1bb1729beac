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
    return std::string("pci read dword ") + at + " reg " + sim_hex(reg, 2) +
           " -> ah=00 value=" + sim_hex(value, 8);
}
std::string write_line(const char* at, int reg, uint32_t value) {
    return std::string("pci write dword ") + at + " reg " + sim_hex(reg, 2) +
           " := " + sim_hex(value, 8) + " -> ah=00";
}

// The reads of base address registers 0..5 that start every lookup.
std::vector<std::string> register_reads(SimMachine& machine, const char* at) {
    std::vector<std::string> lines;
    for (int reg = 0x10; reg <= 0x24; reg += 4) {
        lines.push_back(read_line(at, reg, config_dword(display_function(machine), reg)));
    }
    return lines;
}

std::vector<uint32_t> registers(SimMachine& machine) {
    std::vector<uint32_t> values;
    for (int reg = 0x10; reg <= 0x24; reg += 4) {
        values.push_back(config_dword(display_function(machine), reg));
    }
    return values;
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
        std::vector<uint32_t> original = registers(machine);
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
        EXPECT_EQ(registers(machine), original);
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
        FrameRegister chosen = {0xEE, 0x12345678};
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
