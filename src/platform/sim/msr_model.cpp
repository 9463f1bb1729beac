// The Pentium Pro's model-specific registers that memtap uses: the MTRRs
// (Intel's Pentium Pro Family Developer's Manual, vol. 3, chapter 11) and the
// fast-string control register 1E0h. WRMSR raises #GP, and the register keeps
// its value, for an unimplemented or read-only register, a reserved bit set,
// or a memory type the processor does not know.
#include "platform/sim/machine.h"

namespace {

const uint32_t MTRR_CAP = 0x0FE;
const uint32_t MTRR_DEF_TYPE = 0x2FF;
const uint32_t PHYS_BASE_FIRST = 0x200;
const uint32_t PHYS_LAST = 0x20F; // MTRRphysMask7
const uint32_t FAST_STRINGS = 0x1E0;
const uint32_t FIXED_REGISTERS[] = {0x250, 0x258, 0x259, 0x268, 0x269, 0x26A,
                                    0x26B, 0x26C, 0x26D, 0x26E, 0x26F};

const uint32_t CAP_VARIABLE_COUNT = 8;
const uint32_t CAP_FIXED = 1u << 8;
const uint32_t CAP_WRITE_COMBINING = 1u << 10;

// Reserved bits, which must be written as 0. The physical address has 36
// bits, so only bits 32..35 of a base or mask are implemented.
const uint64_t DEF_TYPE_RESERVED = ~static_cast<uint64_t>(0x0CFF); // all but type, FE, E
const uint64_t PHYS_BASE_RESERVED = 0xFFFFFFF000000F00ull;         // bits 8..11, 36..63
const uint64_t PHYS_MASK_RESERVED = 0xFFFFFFF0000007FFull;         // bits 0..10, 36..63

const uint64_t INSTALLED_MEMORY = 64ull << 20;

uint64_t bytes_of(uint8_t type) {
    return type * 0x0101010101010101ull;
}

bool is_fixed(uint32_t index) {
    for (uint32_t r : FIXED_REGISTERS) {
        if (r == index) {
            return true;
        }
    }
    return false;
}

bool type_allowed(const SimMachine& machine, uint8_t type) {
    switch (type) {
    case 0: // UC
    case 4: // WT
    case 5: // WP
    case 6: // WB
        return true;
    case 1: // WC
        return sim_profile(machine).mtrr != SimMtrrVariant::NoWriteCombining;
    default:
        return false;
    }
}

// Whether WRMSR accepts `value` for an MTRR; other registers take any value.
bool mtrr_value_allowed(const SimMachine& machine, uint32_t index, uint64_t value) {
    if (index == MTRR_DEF_TYPE) {
        return (value & DEF_TYPE_RESERVED) == 0 && type_allowed(machine, value & 0xFF);
    }
    if (is_fixed(index)) {
        for (int k = 0; k < 8; ++k) {
            if (!type_allowed(machine, static_cast<uint8_t>(value >> (8 * k)))) {
                return false;
            }
        }
        return true;
    }
    if (index >= PHYS_BASE_FIRST && index <= PHYS_LAST) {
        if ((index & 1) == 0) {
            return (value & PHYS_BASE_RESERVED) == 0 && type_allowed(machine, value & 0xFF);
        }
        return (value & PHYS_MASK_RESERVED) == 0;
    }
    return true;
}

} // namespace

void sim_reset_msrs(SimMachine& machine) {
    machine.msrs.clear();
    if (!sim_processor_has_mtrrs(machine)) {
        return;
    }
    SimMtrrVariant variant = sim_profile(machine).mtrr;
    uint64_t cap = CAP_VARIABLE_COUNT | CAP_FIXED | CAP_WRITE_COMBINING;
    if (variant == SimMtrrVariant::NoFixed) {
        cap &= ~static_cast<uint64_t>(CAP_FIXED);
    } else if (variant == SimMtrrVariant::NoVariable) {
        cap &= ~static_cast<uint64_t>(CAP_VARIABLE_COUNT);
    } else if (variant == SimMtrrVariant::NoWriteCombining) {
        cap &= ~static_cast<uint64_t>(CAP_WRITE_COMBINING);
    }
    machine.msrs[MTRR_CAP] = cap;
    // MTRRs and fixed ranges enabled, everything else uncached.
    machine.msrs[MTRR_DEF_TYPE] = 0x0C00;
    // Fast string moves on.
    machine.msrs[FAST_STRINGS] = 0;

    if (variant != SimMtrrVariant::NoFixed) {
        // As a BIOS of the time leaves the first megabyte: RAM write-back,
        // the VGA window uncached, the video BIOS write-protected, the
        // adapter ROM area uncached, the system BIOS write-protected.
        const uint8_t WB = 6, UC = 0, WP = 5;
        machine.msrs[0x250] = bytes_of(WB); // 00000h..7FFFFh
        machine.msrs[0x258] = bytes_of(WB); // 80000h..9FFFFh
        machine.msrs[0x259] = bytes_of(UC); // A0000h..BFFFFh
        machine.msrs[0x268] = bytes_of(WP); // C0000h..C7FFFh video BIOS
        machine.msrs[0x269] = bytes_of(UC); // C8000h..EFFFFh adapter ROMs
        machine.msrs[0x26A] = bytes_of(UC);
        machine.msrs[0x26B] = bytes_of(UC);
        machine.msrs[0x26C] = bytes_of(UC);
        machine.msrs[0x26D] = bytes_of(UC);
        machine.msrs[0x26E] = bytes_of(WP); // F0000h..FFFFFh system BIOS
        machine.msrs[0x26F] = bytes_of(WP);
    }
    if (variant != SimMtrrVariant::NoVariable) {
        // Range 0: the installed memory, write-back; ranges 1..7 off.
        for (uint32_t index = PHYS_BASE_FIRST; index <= PHYS_LAST; ++index) {
            machine.msrs[index] = 0;
        }
        machine.msrs[PHYS_BASE_FIRST] = 0x06;
        machine.msrs[PHYS_BASE_FIRST + 1] = (0xFFFFFFFFFull & ~(INSTALLED_MEMORY - 1)) | 0x800;
    }
}

SimFault sim_msr_read(SimMachine& machine, uint32_t index, uint32_t& low, uint32_t& high) {
    const SimMsr* msr = machine.msrs.find(index);
    if (msr == machine.msrs.end()) {
        return SIM_GP;
    }
    low = static_cast<uint32_t>(msr->value);
    high = static_cast<uint32_t>(msr->value >> 32);
    return SIM_OK;
}

SimFault sim_msr_write(SimMachine& machine, uint32_t index, uint32_t low, uint32_t high) {
    SimMsr* msr = machine.msrs.find(index);
    if (msr == machine.msrs.end()) {
        return SIM_GP;
    }
    uint64_t value = (static_cast<uint64_t>(high) << 32) | low;
    bool mtrrs = sim_processor_has_mtrrs(machine);
    if (mtrrs && index == MTRR_CAP) {
        return SIM_GP; // read-only
    }
    if (mtrrs && !mtrr_value_allowed(machine, index, value)) {
        return SIM_GP;
    }
    msr->value = value;
    return SIM_OK;
}
