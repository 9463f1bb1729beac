// The frame-buffer locator: the base from register 0 and the size probe's
// trial addresses, for the display adapters of the machine profiles.
#include <gtest/gtest.h>

#include "driver/program.h"
#include "pci/frame_buffer.h"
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

uint32_t register_0(const SimMachine& machine) {
    const SimPciFunction& f = machine.pci.back(); // last on the Natoma boards used here
    return static_cast<uint32_t>(f.config[0x10]) | static_cast<uint32_t>(f.config[0x11]) << 8 |
           static_cast<uint32_t>(f.config[0x12]) << 16 |
           static_cast<uint32_t>(f.config[0x13]) << 24;
}

std::string read_line(const char* at, uint32_t value) {
    return std::string("pci read dword ") + at + " reg 10 -> ah=00 value=" + sim_hex(value, 8);
}
std::string write_line(const char* at, uint32_t value) {
    return std::string("pci write dword ") + at + " reg 10 := " + sim_hex(value, 8) + " -> ah=00";
}

} // namespace

TEST(FrameBufferProbe, TrialSequenceAndWriteBack) {
    // Register 0 decodes `decoded` bytes at `base`; the probe writes
    // base + 1 MB, + 2 MB, ... and reads each back, `trials` of them, then
    // writes the base back.
    struct Case {
        const char* profile;
        const char* at;
        uint32_t base;
        uint32_t low_bits; // read-only bits 3..0 of the register
        uint32_t decoded;
        int trials;
        uint32_t size;
    };
    const Case cases[] = {
        // Prefetchable (bit 3): sized all the same.
        {"natoma", "00:0D.0", 0xE0000000, 0x8, 0x00400000, 3, 0x00400000},
        {"display-behind-bridge", "01:04.1", 0xE0000000, 0x8, 0x00400000, 3, 0x00400000},
        // Smaller than 1 MB: the first trial is kept.
        {"fb-small", "00:0D.0", 0xE0000000, 0x0, 0x00080000, 1, 0x00100000},
        // After the 64 MB trial the next one would pass 4 GB.
        {"fb-f8000000-128m", "00:0D.0", 0xF8000000, 0x0, 0x08000000, 7, 0},
        // The eleventh trial, base + 1 GB, is kept.
        {"fb-80000000-1g", "00:0D.0", 0x80000000, 0x8, 0x40000000, 11, 0x40000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile);
        SimMachine machine = fresh_machine(c.profile);
        uint32_t original = register_0(machine);
        Located located = locate(machine, true, false);

        std::vector<std::string> expected = {read_line(c.at, c.base | c.low_bits)};
        for (int i = 0; i < c.trials; ++i) {
            uint32_t trial = c.base + (0x00100000u << i);
            uint32_t kept = trial & ~(c.decoded - 1);
            expected.push_back(write_line(c.at, trial));
            expected.push_back(read_line(c.at, kept | c.low_bits));
        }
        expected.push_back(write_line(c.at, c.base));
        EXPECT_EQ(located.pci, expected);
        EXPECT_EQ(located.info.base, c.base);
        EXPECT_EQ(located.info.size, c.size);
        EXPECT_EQ(register_0(machine), original);
    }
}

TEST(FrameBufferProbe, NoBaseNoProbe) {
    // Register 0 reads 0, or is an I/O register (its base counts as 0): read
    // once, never written, no size. Without a display adapter nothing is
    // read at all and the size of an earlier probe stays.
    struct Case {
        const char* profile;
        std::vector<std::string> pci;
        uint32_t size;
    };
    const Case cases[] = {
        {"fb-bar-zero", {read_line("00:0D.0", 0)}, 0},
        {"fb-io-bar", {read_line("00:0D.0", 0x0000D001)}, 0},
        {"no-display", {}, 0x00400000},
        {"display-class-80", {}, 0x00400000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile);
        SimMachine machine = fresh_machine(c.profile);
        SimMachine before = machine;
        Located located = locate(machine, true, true, 0x00400000);
        EXPECT_EQ(located.pci, c.pci);
        EXPECT_EQ(located.info.base, 0u);
        EXPECT_EQ(located.info.size, c.size);
        EXPECT_TRUE(machine.same_state(before));
    }
}

TEST(FrameBufferProbe, WithoutTheFlagTheRegisterIsOnlyReadAndTheSizeStays) {
    SimMachine machine = fresh_machine("fb-80000000-1g");
    Located located = locate(machine, false, true, 0x00400000);
    EXPECT_EQ(located.pci, std::vector<std::string>{read_line("00:0D.0", 0x80000008)});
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
    SimPciFunction& adapter = machine.pci.back();
    const uint32_t base = 0xFFF00000;
    for (int i = 0; i < 4; ++i) {
        adapter.config[0x10 + i] = static_cast<uint8_t>(base >> (8 * i));
        adapter.writable[0x10 + i] = static_cast<uint8_t>(base >> (8 * i)); // decodes 1 MB
    }
    Located located = locate(machine, true, false);
    EXPECT_EQ(located.pci,
              (std::vector<std::string>{read_line("00:0D.0", base), write_line("00:0D.0", base)}));
    EXPECT_EQ(located.info.base, base);
    EXPECT_EQ(located.info.size, 0u);
    EXPECT_EQ(register_0(machine), base);
}
