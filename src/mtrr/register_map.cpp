/*
 * Finds the fixed-range register for an address below 1 MB, reads or replaces single type bytes in
 * a register's two 32-bit halves, and computes the address mask of a variable range.
 */
#include "mtrr/register_map.h"

const FixedRangeRegister FIXED_RANGE_REGISTERS[FIXED_RANGE_REGISTER_COUNT] = {
    {0x00000, 0x10000, MTRR_FIX64K_00000},   {0x80000, 0x4000, MTRR_FIX16K_80000},
    {0xA0000, 0x4000, MTRR_FIX16K_A0000},    {0xC0000, 0x1000, MTRR_FIX4K_C0000 + 0},
    {0xC8000, 0x1000, MTRR_FIX4K_C0000 + 1}, {0xD0000, 0x1000, MTRR_FIX4K_C0000 + 2},
    {0xD8000, 0x1000, MTRR_FIX4K_C0000 + 3}, {0xE0000, 0x1000, MTRR_FIX4K_C0000 + 4},
    {0xE8000, 0x1000, MTRR_FIX4K_C0000 + 5}, {0xF0000, 0x1000, MTRR_FIX4K_C0000 + 6},
    {0xF8000, 0x1000, MTRR_FIX4K_C0000 + 7},
};

// Out of line: inlined, its 64-bit values take the caller's registers.
[[gnu::noinline]] uint64_t variable_range_mask(uint64_t size, uint8_t width) {
    uint64_t highest = size;
    // Each pass clears the lowest set bit, so 180000h ends as 100000h; width 36 then gives the
    // mask FFFF00000h.
    while ((highest & (highest - 1)) != 0) {
        highest &= highest - 1;
    }
    // Shifting a 64-bit value by 64 is undefined, hence the separate case.
    uint64_t top =
        width >= 64 ? ~static_cast<uint64_t>(0) : (static_cast<uint64_t>(1) << width) - 1;
    return top & ~(highest - 1);
}

const FixedRangeRegister& fixed_register_containing(uint32_t address) {
    int r = FIXED_RANGE_REGISTER_COUNT - 1;
    // Relies on the table's ascending starts: C9000h stops at the C8000h entry.
    while (r > 0 && address < FIXED_RANGE_REGISTERS[r].start) {
        --r;
    }
    return FIXED_RANGE_REGISTERS[r];
}

uint8_t fixed_type_byte(uint32_t low, uint32_t high, uint8_t k) {
    uint32_t half = k < 4 ? low : high;
    return static_cast<uint8_t>(half >> ((k & 3) * 8));
}

void fixed_type_bytes(uint32_t low, uint32_t high, FixedTypes& types) {
    for (uint8_t k = 0; k < 8; ++k) {
        types[k] = fixed_type_byte(low, high, k);
    }
}

void set_fixed_type_byte(uint32_t& low, uint32_t& high, uint8_t k, uint8_t type) {
    uint32_t& half = k < 4 ? low : high;
    uint8_t shift = static_cast<uint8_t>((k & 3) * 8);
    // The old byte is cleared first, since OR alone would mix both types; k = 5 changes bits 8..15
    // of `high`.
    half =
        (half & ~(static_cast<uint32_t>(0xFF) << shift)) | (static_cast<uint32_t>(type) << shift);
}
