// The simulated PCI BIOS: what the other tests rely on it to do as a real
// BIOS and real configuration registers do.
#include <gtest/gtest.h>

#include "support/test_machine.h"

namespace {

BiosRegisters bios_call(SimMachine& machine, uint32_t eax, uint32_t ebx, uint32_t ecx, uint32_t esi,
                        uint32_t edi) {
    BiosRegisters regs = {eax, ebx, ecx, 0, esi, edi};
    sim_pci_bios(machine, regs);
    return regs;
}

uint8_t ah(const BiosRegisters& regs) {
    return static_cast<uint8_t>(regs.eax >> 8);
}

const uint32_t NATOMA_BH_BL = 0x0000; // 00:00.0

} // namespace

TEST(PciBiosModel, FindClassCodeCountsExactMatchesInBiosOrder) {
    SimMachine machine = fresh_machine("orion");
    struct Case {
        uint32_t class_code;
        uint16_t index;
        uint8_t code;
        uint16_t bx;
    };
    const Case cases[] = {
        {0x060000, 0, 0x00, 0x19 << 3},     // the PCI bridge, not the memory controller
        {0x060000, 1, 0x86, 0xBEEF},        // only one host bridge; BX untouched
        {0x050000, 0, 0x00, 0x14 << 3},     // the memory controller
        {0x010180, 0, 0x00, 0x07 << 3 | 1}, // IDE, function 1
        {0x030001, 0, 0x86, 0xBEEF},        // a programming interface that nothing has
        {0xFF030000, 0, 0x00, 0x0D << 3},   // bits 31..24 of ECX are not part of the class
    };
    for (const Case& c : cases) {
        BiosRegisters regs = bios_call(machine, 0xB103, 0xBEEF, c.class_code, c.index, 0);
        EXPECT_EQ(ah(regs), c.code) << std::hex << c.class_code << " " << c.index;
        EXPECT_EQ(regs.ebx & 0xFFFF, c.bx) << std::hex << c.class_code << " " << c.index;
    }
}

TEST(PciBiosModel, NarrowReadsLeaveTheRestOfTheDwordInEcx) {
    SimMachine machine = fresh_machine("natoma");
    // Register 08h: revision 02h, the class code 060000h above it.
    EXPECT_EQ(bios_call(machine, 0xB108, NATOMA_BH_BL, 0, 0, 0x08).ecx, 0x06000002u);
    // Register 02h (word): device ID in CX, vendor ID above.
    EXPECT_EQ(bios_call(machine, 0xB109, NATOMA_BH_BL, 0, 0, 0x02).ecx, 0x80861237u);
    // Register 0Bh (byte): the base class in CL, the rest rotated above.
    EXPECT_EQ(bios_call(machine, 0xB108, NATOMA_BH_BL, 0, 0, 0x0B).ecx & 0xFF, 0x06u);
}

TEST(PciBiosModel, BadRegisterNumbersFailWithCode87AndLeaveEcx) {
    SimMachine machine = fresh_machine("natoma");
    const struct {
        uint32_t eax;
        uint32_t reg;
    } cases[] = {{0xB109, 0x53}, {0xB10A, 0x52}, {0xB108, 0x100}, {0xB10C, 0x01}, {0xB10D, 0x12}};
    for (const auto& c : cases) {
        SimMachine before = machine;
        BiosRegisters regs = bios_call(machine, c.eax, NATOMA_BH_BL, 0x12345678, 0, c.reg);
        EXPECT_EQ(ah(regs), 0x87) << std::hex << c.eax << " " << c.reg;
        EXPECT_EQ(regs.ecx, 0x12345678u);
        EXPECT_TRUE(machine.same_state(before));
    }
    EXPECT_EQ(ah(bios_call(machine, 0xB102, 0, 0, 0, 0)), 0x81); // find device: not offered
}

TEST(PciBiosModel, WritesChangeOnlyWritableBits) {
    SimMachine machine = fresh_machine("natoma");
    // Natoma register 53h: bits 4 and 7 are not implemented (bit 7 reads 1).
    bios_call(machine, 0xB10B, NATOMA_BH_BL, 0xFFFFFF00, 0, 0x53);
    EXPECT_EQ(bios_call(machine, 0xB108, NATOMA_BH_BL, 0, 0, 0x53).ecx & 0xFF, 0x80u);
    bios_call(machine, 0xB10B, NATOMA_BH_BL, 0xFF, 0, 0x53);
    EXPECT_EQ(bios_call(machine, 0xB108, NATOMA_BH_BL, 0, 0, 0x53).ecx & 0xFF, 0xEFu);
    // The vendor ID is read-only.
    bios_call(machine, 0xB10C, NATOMA_BH_BL, 0, 0, 0x00);
    EXPECT_EQ(bios_call(machine, 0xB109, NATOMA_BH_BL, 0, 0, 0x00).ecx & 0xFFFF, 0x8086u);
}

TEST(PciBiosModel, BaseAddressRegisterDecodesItsSize) {
    struct Case {
        const char* profile;
        uint32_t reset;      // register 0 as the BIOS left it
        uint32_t after_ones; // after writing FFFFFFFFh
    };
    const Case cases[] = {
        {"natoma", 0xE0000008, 0xFFC00008},           // 4 MB, prefetchable
        {"fb-f8000000-128m", 0xF8000000, 0xF8000000}, // 128 MB
        {"fb-80000000-1g", 0x80000008, 0xC0000008},   // 1 GB, prefetchable
        {"fb-small", 0xE0000000, 0xFFF80000},         // 512 KB
        {"fb-bar-zero", 0x00000000, 0xFF000000},      // unassigned 16 MB register
        {"fb-io-bar", 0x0000D001, 0xFFFFFF01},        // 256 I/O ports
    };
    for (const Case& c : cases) {
        SimMachine machine = fresh_machine(c.profile);
        const uint32_t display = 0x0D << 3;
        EXPECT_EQ(bios_call(machine, 0xB10A, display, 0, 0, 0x10).ecx, c.reset) << c.profile;
        bios_call(machine, 0xB10D, display, 0xFFFFFFFF, 0, 0x10);
        EXPECT_EQ(bios_call(machine, 0xB10A, display, 0, 0, 0x10).ecx, c.after_ones) << c.profile;
    }
}

TEST(PciBiosModel, AnEmptyLocationReadsAllOnesAndIgnoresWrites) {
    SimMachine machine = fresh_machine("natoma");
    SimMachine before = machine;
    BiosRegisters regs = bios_call(machine, 0xB10D, 0x1F << 3, 0, 0, 0x10);
    EXPECT_EQ(ah(regs), 0x00);
    EXPECT_TRUE(machine.same_state(before));
    EXPECT_EQ(bios_call(machine, 0xB10A, 0x1F << 3, 0, 0, 0x00).ecx, 0xFFFFFFFFu);
    EXPECT_EQ(machine.log.back(), "pci read dword 00:1F.0 reg 00 -> ah=00 value=FFFFFFFF");
}

TEST(PciBiosModel, FunctionsInTheBiosScanOrder) {
    // Bus, then device and function, whatever order the board is built in.
    struct Case {
        const char* profile;
        std::vector<std::string> locations;
    };
    const Case cases[] = {
        {"natoma", {"00:00.0", "00:07.0", "00:07.1", "00:0D.0"}},
        {"orion", {"00:07.0", "00:07.1", "00:0D.0", "00:14.0", "00:19.0"}},
        {"display-behind-bridge",
         {"00:00.0", "00:07.0", "00:07.1", "00:0E.0", "01:04.0", "01:04.1"}},
    };
    for (const Case& c : cases) {
        SimMachine machine = fresh_machine(c.profile);
        std::vector<std::string> locations;
        for (const SimPciFunction& f : machine.pci) {
            locations.push_back(hex_text(f.bus, 2) + ":" + hex_text(f.device, 2) + "." +
                                hex_text(f.function, 1));
        }
        EXPECT_EQ(locations, c.locations) << c.profile;
    }
}
