// The simulated Pentium Pro's MTRRs: reset values per profile and the
// values WRMSR refuses.
#include <gtest/gtest.h>

#include <string>

#include "support/test_machine.h"

namespace {

// Reads the register map directly, so the checks do not lean on the simulated RDMSR. at() throws
// for a register the profile lacks, so a missing one cannot pass as 0.
uint64_t value_of(const SimMachine& machine, uint32_t msr) {
    return machine.msrs.at(msr);
}

// Lets the simulated RDMSR decide; the value read is dropped and just the fault status counts.
bool implemented(SimMachine& machine, uint32_t msr) {
    uint32_t low = 0, high = 0;
    return sim_msr_read(machine, msr, low, high) == SIM_OK;
}

} // namespace

TEST(MsrModel, ResetValuesAreThoseABiosLeaves) {
    SimMachine machine = fresh_machine();
    // 508h is 8 variable ranges in the low byte, bit 8 for the fixed ranges and bit 10 for
    // write-combining.
    EXPECT_EQ(value_of(machine, 0xFE), 0x508u);
    EXPECT_EQ(value_of(machine, 0x2FF), 0xC00u); // E, FE, default UC
    EXPECT_EQ(value_of(machine, 0x1E0) & 4, 0u); // fast strings on
    EXPECT_EQ(value_of(machine, 0x250), 0x0606060606060606ull);
    EXPECT_EQ(value_of(machine, 0x258), 0x0606060606060606ull);
    EXPECT_EQ(value_of(machine, 0x259), 0u);
    EXPECT_EQ(value_of(machine, 0x268), 0x0505050505050505ull);
    EXPECT_EQ(value_of(machine, 0x26F), 0x0505050505050505ull);
    // Range 0: 64 MB write-back from 0, 36-bit mask; the others off.
    EXPECT_EQ(value_of(machine, 0x200), 0x6u);
    // The mask is 2^36 - 4000000h = FFC000000h, plus bit 11 (800h), which turns the range on.
    EXPECT_EQ(value_of(machine, 0x201), 0xFFC000800ull);
    // Base and mask of ranges 1 to 7; a mask of 0 has bit 11 clear, so the range is off.
    for (uint32_t msr = 0x202; msr <= 0x20F; ++msr) {
        EXPECT_EQ(value_of(machine, msr), 0u) << std::hex << msr;
    }
    // 210h would be the base of a ninth variable range; 251h lies in the gap between 250h and
    // 258h.
    EXPECT_FALSE(implemented(machine, 0x210));
    EXPECT_FALSE(implemented(machine, 0x251));
}

TEST(MsrModel, ProfilesLeaveOutWhatTheyLackInMtrrCap) {
    struct Case {
        const char* profile;
        uint64_t cap;
        bool fixed, variable;
    };
    // Against 508h, each reduced profile clears one field: 408h drops bit 8, 500h the range count,
    // 108h bit 10. Write-combining has no registers of its own, so the last profile still has both
    // groups.
    const Case cases[] = {{"natoma", 0x508, true, true},
                          {"no-fixed-ranges", 0x408, false, true},
                          {"no-variable-ranges", 0x500, true, false},
                          {"no-write-combining", 0x108, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile);
        SimMachine machine = fresh_machine(c.profile);
        EXPECT_EQ(value_of(machine, 0xFE), c.cap);
        // The first and the last register of each group stand for the whole group.
        EXPECT_EQ(implemented(machine, 0x250), c.fixed);
        EXPECT_EQ(implemented(machine, 0x26F), c.fixed);
        EXPECT_EQ(implemented(machine, 0x200), c.variable);
        EXPECT_EQ(implemented(machine, 0x20F), c.variable);
        EXPECT_TRUE(implemented(machine, 0x2FF));
        EXPECT_TRUE(implemented(machine, 0x1E0));
    }
}

TEST(MsrModel, WrmsrRefusesReservedBitsAndUnknownTypes) {
    struct Case {
        const char* profile;
        uint32_t msr, low, high;
        bool accepted;
    };
    // Accepted values sit next to near misses. 06020606h in the high half of 250h is refused for
    // its single byte of type 2, 1Fh in the high half of 201h for bit 36, the first above the
    // 36-bit address.
    const Case cases[] = {
        {"natoma", 0xFE, 0x508, 0, false}, // read-only
        {"natoma", 0x2FF, 0xC06, 0, true},
        {"natoma", 0x2FF, 0x000, 0, true},
        {"natoma", 0x2FF, 0xD00, 0, false}, // bit 8
        {"natoma", 0x2FF, 0xE00, 0, false}, // bit 9
        {"natoma", 0x2FF, 0x1C00, 0, false},
        {"natoma", 0x2FF, 0xC00, 1, false},
        {"natoma", 0x2FF, 0xC02, 0, false},
        {"natoma", 0x2FF, 0xC07, 0, false},
        {"natoma", 0x250, 0x05040100, 0x06060606, true},
        {"natoma", 0x250, 0x06060606, 0x06020606, false},
        {"natoma", 0x26F, 0x03000000, 0, false},
        {"natoma", 0x259, 0x06060606, 0x07060606, false},
        {"natoma", 0x259, 0x060606FF, 0x06060606, false},
        {"natoma", 0x200, 0xE0000005, 0xF, true},
        {"natoma", 0x200, 0xE0000100, 0, false}, // bits 8..11
        {"natoma", 0x200, 0xE0000801, 0, false},
        {"natoma", 0x200, 0xE0000003, 0, false},
        {"natoma", 0x200, 0xE0000000, 0x10, false}, // above 36 bits
        {"natoma", 0x201, 0xFFC00800, 0xF, true},
        {"natoma", 0x201, 0x00000000, 0x0, true},
        {"natoma", 0x201, 0xFFC00801, 0xF, false}, // bits 0..10
        {"natoma", 0x201, 0xFFC00C00, 0xF, false},
        {"natoma", 0x201, 0xFFC00800, 0x1F, false},
        {"natoma", 0x20E, 0xFFC00000, 0, true},
        {"natoma", 0x210, 0, 0, false},
        {"natoma", 0x1E0, 0x4, 0, true},
        {"no-write-combining", 0x259, 0x01010101, 0x01010101, false},
        {"no-write-combining", 0x2FF, 0xC01, 0, false},
        {"no-write-combining", 0x202, 0xE0000001, 0, false},
        {"no-write-combining", 0x202, 0xE0000004, 0, true},
        {"no-fixed-ranges", 0x250, 0, 0, false},
        {"no-variable-ranges", 0x201, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.profile) + " " + hex_text(c.msr, 3) + " " + hex_text(c.high, 8) +
                     ":" + hex_text(c.low, 8));
        // A new machine per case keeps an accepted write from changing the next case's start.
        SimMachine machine = fresh_machine(c.profile);
        SimMachine before = machine;
        SimFault fault = sim_msr_write(machine, c.msr, c.low, c.high);
        EXPECT_EQ(fault, c.accepted ? SIM_OK : SIM_GP);
        if (c.accepted) {
            EXPECT_EQ(value_of(machine, c.msr), (static_cast<uint64_t>(c.high) << 32) | c.low);
        } else {
            // A refused write must not disturb anything else either, so the machine is compared
            // and not just the register.
            EXPECT_TRUE(machine.same_state(before));
        }
    }
}
