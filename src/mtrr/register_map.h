// The Pentium Pro's memory type range registers and the fast-string control
// register.
#pragma once

#include "platform/types.h"

const uint32_t MTRR_CAP = 0xFE;
const uint32_t MTRR_DEF_TYPE = 0x2FF;
const uint32_t MTRR_FIX64K_00000 = 0x250;
const uint32_t MTRR_FIX16K_80000 = 0x258;
const uint32_t MTRR_FIX16K_A0000 = 0x259;
const uint32_t MTRR_FIX4K_C0000 = 0x268; // .. 26Fh for F8000h
const uint32_t FAST_STRING_CONTROL = 0x1E0;

// The variable ranges' registers: MTRRphysBase n = 200h + 2n, MTRRphysMask
// n = 201h + 2n. MTRRcap's count field has four bits, so n = 0..15 lie in
// 200h..21Fh; any other n names another register (2C/ gives 258h and 259h,
// FFF0/ gives 1E0h).
const uint32_t MTRR_PHYS_BASE_0 = 0x200;
const uint8_t VARIABLE_RANGE_SLOTS = 16;
inline uint32_t mtrr_phys_base(uint16_t n) {
    return MTRR_PHYS_BASE_0 + 2 * static_cast<uint32_t>(n);
}
inline uint32_t mtrr_phys_mask(uint16_t n) {
    return mtrr_phys_base(n) + 1;
}

// Below 1 MB the fixed ranges decide; a variable range covers whole pages.
const uint32_t FIRST_MEGABYTE_END = 0x100000;
const uint32_t PAGE_SIZE = 0x1000;
const uint32_t PAGE_BITS = PAGE_SIZE - 1;
// The program writes masks of the Pentium Pro's 36 address bits.
const uint8_t WRITTEN_ADDRESS_BITS = 36;

const uint32_t MTRR_CAP_VARIABLE_COUNT = 0x0F; // bits 0..3
const uint32_t MTRR_CAP_FIXED = 1u << 8;
const uint32_t MTRR_CAP_WRITE_COMBINING = 1u << 10;

const uint32_t DEF_TYPE_E = 1u << 11;
const uint32_t DEF_TYPE_FE = 1u << 10;
const uint32_t DEF_TYPE_ENABLE_BITS = DEF_TYPE_E | DEF_TYPE_FE;
const uint32_t DEF_TYPE_TYPE = 0x0F;

const uint32_t PHYS_MASK_VALID = 1u << 11;
const uint32_t FAST_STRINGS_OFF = 1u << 2;

const uint32_t CR0_CD = 0x40000000;

// The eleven fixed-range registers: each holds eight type bytes, byte 0 for
// the lowest sub-range.
//
//   00000h      80000h   A0000h   C0000h                         FFFFFh
//   |-- 250h: 8 x 64K --|258h 16K|259h 16K|268h..26Fh: 8 x 8 x 4K  |
//
// Packed: ten bytes an entry, not twelve with the padding after the msr.
struct [[gnu::packed]] FixedRangeRegister {
    uint32_t start;
    uint32_t step;
    uint16_t msr;
};
const int FIXED_RANGE_REGISTER_COUNT = 11;
extern const FixedRangeRegister FIXED_RANGE_REGISTERS[FIXED_RANGE_REGISTER_COUNT];

// A variable range covers 2^k bytes at a multiple of 2^k: its mask has ones
// from bit width-1 down to the highest set bit of `size` (not 0), which
// rounds a size that is not a power of two down.
uint64_t variable_range_mask(uint64_t size, uint8_t width);

// The register whose sub-ranges contain `address` (below 100000h).
const FixedRangeRegister& fixed_register_containing(uint32_t address);

// Type byte k (0..7) of a fixed-range register: bits 8k..8k+7, bytes 0..3 in
// the low half and 4..7 in the high half.
uint8_t fixed_type_byte(uint32_t low, uint32_t high, uint8_t k);
// All eight, in sub-range order.
typedef uint8_t FixedTypes[8];
void fixed_type_bytes(uint32_t low, uint32_t high, FixedTypes& types);
void set_fixed_type_byte(uint32_t& low, uint32_t& high, uint8_t k, uint8_t type);
