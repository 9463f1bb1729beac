// The Natoma and Orion switches: which registers S and R read and write, in
// which order, with which values.
#include <gtest/gtest.h>

#include <cstring>

#include "pci/chipset.h"
#include "pci/pci_access.h"
#include "support/test_machine.h"

namespace {

// The PCI accesses of one S or R command, after the host-bridge lookup.
std::vector<std::string> switch_lines(SimMachine& machine, const char* text) {
    size_t mark = 0;
    run_body(machine, [&] {
        find_host_bridge();
        mark = sim->log.size();
        switch_chipset_bits(text[0] != 'R', text + 1, static_cast<uint16_t>(std::strlen(text) - 1));
    });
    std::vector<std::string> tail(machine.log.begin() + static_cast<long>(mark), machine.log.end());
    return lines_starting_with(tail, "pci ");
}

const SimPciFunction& function_at(const SimMachine& machine, uint8_t device) {
    for (const SimPciFunction& f : machine.pci) {
        if (f.bus == 0 && f.device == device && f.function == 0) {
            return f;
        }
    }
    throw std::runtime_error("no such function");
}

std::string hex8(uint32_t value) {
    return hex_text(value, 8);
}

} // namespace

TEST(ChipsetSwitches, NatomaRegister53h) {
    // Register 53h as the BIOS left it: 8Eh (items 2, 3, 4 on; bit 7 reads 1).
    struct Case {
        const char* command;
        uint8_t written;
    };
    const Case cases[] = {
        {"S", 0x8E},
        {"R", 0x8E},
        {"S1", 0x8F},
        {"R2", 0x8C},
        {"S5", 0xAE},
        {"S6", 0xCE},
        {"R4", 0x86},
        {"S11", 0x8F},
        {"S089X", 0x8E},
        // The first character decides for the whole command.
        {"S1R2", 0x8F},
        {"R1S3", 0x8A},
        // No item 7 on a Natoma, but written back all the same.
        {"R7", 0x8E},
        // Bits 4 and 7 keep their state.
        {"S123456", 0xEF},
        {"R123456", 0x80},
    };
    for (const Case& c : cases) {
        SimMachine machine = fresh_machine("natoma");
        EXPECT_EQ(switch_lines(machine, c.command),
                  (std::vector<std::string>{
                      "pci read byte 00:00.0 reg 53 -> ah=00 value=0000008E",
                      "pci write byte 00:00.0 reg 53 := " + hex8(c.written) + " -> ah=00",
                  }))
            << c.command;
        EXPECT_EQ(function_at(machine, 0x00).config[0x53], c.written) << c.command;
    }
}

TEST(ChipsetSwitches, OrionRegisters53h54hAndMemoryController4Ch) {
    // As the BIOS left them: 53h = 42h (item 5 on), 54h = 8Bh (items 2, 3, 4
    // on; bit 7 reads 1), 4Ch of the memory controller = 25h (item 1 off).
    struct Case {
        const char* command;
        uint8_t r53, r54, r4c;
    };
    const Case cases[] = {
        {"S", 0x42, 0x8B, 0x25},         {"R", 0x42, 0x8B, 0x25},   {"S1", 0x42, 0x8B, 0xA5},
        {"R5", 0x40, 0x8B, 0x25},        {"R2", 0x42, 0x89, 0x25},  {"R3", 0x42, 0x8A, 0x25},
        {"R4", 0x42, 0x83, 0x25},        {"S6", 0x42, 0x9B, 0x25},  {"S7", 0x42, 0xAB, 0x25},
        {"S8", 0x42, 0xCB, 0x25},        {"S09", 0x42, 0x8B, 0x25}, {"S12345678", 0x42, 0xFB, 0xA5},
        {"R12345678", 0x40, 0x80, 0x25}, // 54h bit 7 and 4Ch bits 6..0 kept
    };
    for (const Case& c : cases) {
        SimMachine machine = fresh_machine("orion");
        EXPECT_EQ(switch_lines(machine, c.command),
                  (std::vector<std::string>{
                      "pci read dword 00:14.0 reg 00 -> ah=00 value=84C58086",
                      "pci read byte 00:19.0 reg 53 -> ah=00 value=00000042",
                      "pci read byte 00:19.0 reg 54 -> ah=00 value=0000008B",
                      "pci read byte 00:14.0 reg 4C -> ah=00 value=00000025",
                      "pci write byte 00:19.0 reg 53 := " + hex8(c.r53) + " -> ah=00",
                      "pci write byte 00:19.0 reg 54 := " + hex8(c.r54) + " -> ah=00",
                      "pci write byte 00:14.0 reg 4C := " + hex8(c.r4c) + " -> ah=00",
                  }))
            << c.command;
        EXPECT_EQ(function_at(machine, 0x19).config[0x53], c.r53) << c.command;
        EXPECT_EQ(function_at(machine, 0x19).config[0x54], c.r54) << c.command;
        EXPECT_EQ(function_at(machine, 0x14).config[0x4C], c.r4c) << c.command;
    }
}

TEST(ChipsetSwitches, OnlyOnIntelsBridges) {
    // A Natoma-numbered bridge of another vendor is not switched, as the
    // status screen shows it no block; nor is another Intel bridge.
    for (const char* profile : {"foreign-natoma", "other-intel-bridge"}) {
        SimMachine machine = fresh_machine(profile);
        SimMachine before = machine;
        EXPECT_TRUE(switch_lines(machine, "S123").empty()) << profile;
        EXPECT_TRUE(switch_lines(machine, "R123").empty()) << profile;
        EXPECT_TRUE(machine.same_state(before)) << profile;
    }
}

// The Orion's PCI bridge with no 82450 memory controller where its register
// 4Ch would be: none at all, another device there, or the bridge at device 0,
// below which no device lies (device 1Bh would be reached by the wrap).
SimMachine orion_with_another_device_below() {
    SimMachine machine = fresh_machine("orion");
    for (SimPciFunction& f : machine.pci) {
        if (f.device == 0x14) {
            f.config[0x02] = 0x22; // 8086h:1222h, not the memory controller
            f.config[0x03] = 0x12;
        }
    }
    return machine;
}

SimMachine orion_at_device_0() {
    SimMachine machine = fresh_machine("orion-no-mc");
    for (SimPciFunction& f : machine.pci) {
        if (f.device == 0x19) {
            f.device = 0x00;
        } else if (f.device == 0x0D) {
            f.device = 0x1B; // the display adapter where the wrap would reach
        }
    }
    return machine;
}

TEST(ChipsetSwitches, WithoutTheOrionsMemoryController) {
    struct Case {
        const char* why;
        SimMachine machine;
        uint8_t bridge;
        std::vector<std::string> id_read;
    };
    const Case cases[] = {
        {"none answers",
         fresh_machine("orion-no-mc"),
         0x19,
         {"pci read dword 00:14.0 reg 00 -> ah=00 value=FFFFFFFF"}},
        {"another device answers",
         orion_with_another_device_below(),
         0x19,
         {"pci read dword 00:14.0 reg 00 -> ah=00 value=12228086"}},
        {"the bridge at device 0", orion_at_device_0(), 0x00, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Switch 1 is refused before anything is written.
        for (const char* command : {"S1", "R13", "S81"}) {
            SimMachine machine = c.machine;
            SimMachine before = machine;
            Outcome outcome = run_params(machine, {command});
            EXPECT_EQ(outcome.result.status, 24) << command;
            EXPECT_EQ(screen_row(outcome.model, 1),
                      "No 82450 memory controller (8086:84C5) found: switch 1 not available");
            EXPECT_TRUE(lines_starting_with(outcome.log, "pci write").empty()) << command;
            EXPECT_TRUE(machine.same_state(before)) << command;
        }
        // The others write the bridge's registers only.
        SimMachine machine = c.machine;
        std::string at = "00:" + hex_text(c.bridge, 2) + ".0";
        std::vector<std::string> expected = c.id_read;
        for (const char* line :
             {" reg 53 -> ah=00 value=00000042", " reg 54 -> ah=00 value=0000008B"}) {
            expected.push_back("pci read byte " + at + line);
        }
        expected.push_back("pci write byte " + at + " reg 53 := 00000042 -> ah=00");
        expected.push_back("pci write byte " + at + " reg 54 := 0000009B -> ah=00");
        EXPECT_EQ(switch_lines(machine, "S6"), expected);
    }
    SimMachine german = fresh_machine("orion-no-mc");
    RunSetup setup;
    setup.params = {"S1"};
    setup.country = 49;
    EXPECT_EQ(screen_row(run(german, setup).model, 1),
              "Kein Speicher-Controller 82450 (8086:84C5) gefunden: Schalter 1 fehlt");
}

TEST(ChipsetSettings, BlockReadsEachRegisterOnceInOrder) {
    struct Case {
        const char* profile;
        std::vector<std::string> reads;
    };
    const Case cases[] = {
        {"natoma", {"pci read byte 00:00.0 reg 53 -> ah=00 value=0000008E"}},
        {"orion",
         {"pci read dword 00:14.0 reg 00 -> ah=00 value=84C58086",
          "pci read byte 00:19.0 reg 53 -> ah=00 value=00000042",
          "pci read byte 00:19.0 reg 54 -> ah=00 value=0000008B",
          "pci read byte 00:14.0 reg 4C -> ah=00 value=00000025"}},
        {"orion-no-mc",
         {"pci read dword 00:14.0 reg 00 -> ah=00 value=FFFFFFFF",
          "pci read byte 00:19.0 reg 53 -> ah=00 value=00000042",
          "pci read byte 00:19.0 reg 54 -> ah=00 value=0000008B"}},
        {"other-intel-bridge", {}},
    };
    for (const Case& c : cases) {
        SimMachine machine = fresh_machine(c.profile);
        size_t mark = 0;
        run_body(machine, [&] {
            find_host_bridge();
            mark = sim->log.size();
            show_chipset_settings();
        });
        std::vector<std::string> tail(machine.log.begin() + static_cast<long>(mark),
                                      machine.log.end());
        EXPECT_EQ(lines_starting_with(tail, "pci "), c.reads) << c.profile;
    }
}
