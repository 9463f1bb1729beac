// The memory type that the processor gives an address, by the MTRRs' fixed
// precedence rules, worked out from a copy of the registers. Reading the
// copy goes through the guarded MSR reads; the rules themselves touch no
// hardware, so any copy (a real machine's, a test's) can be asked.
#pragma once

#include "mtrr/register_map.h"
#include "platform/types.h"

// No type: the processor leaves the combination undefined.
const uint8_t TYPE_UNDEFINED = 0xFF;

struct VariableRange {
    bool valid;      // PhysMask bit 11
    MemoryType type; // PhysBase bits 0..7
    uint64_t base;   // PhysBase bits 12 up
    uint64_t mask;   // PhysMask bits 12 up
};

// The range as the status screen shows it: the processor compares only the
// base bits under the mask, so firmware that leaves others set still gets
// the range it matches; the lowest set mask bit from bit 12 up is the
// length of a contiguous range (0 for a mask without one).
inline uint64_t variable_range_base(const VariableRange& range) {
    return range.base & range.mask;
}
inline uint64_t variable_range_size(const VariableRange& range) {
    return range.mask & (0 - range.mask);
}

struct VariableRanges {
    uint8_t count;        // MTRRcap: how many the processor has
    bool fixed_supported; // MTRRcap bit 8: the processor has fixed ranges
    VariableRange ranges[VARIABLE_RANGE_SLOTS];
};

struct MtrrRegisters {
    uint8_t address_bits;    // physical address width
    bool enabled;            // MTRRdefType E
    bool fixed_enabled;      // fixed ranges present (MTRRcap bit 8) and FE set
    MemoryType default_type; // MTRRdefType bits 0..7
    uint32_t fixed_low[FIXED_RANGE_REGISTER_COUNT]; // in FIXED_RANGE_REGISTERS order
    uint32_t fixed_high[FIXED_RANGE_REGISTER_COUNT];
    VariableRanges variable;
    // CPUID 1 EDX bit 16 and a write-combining entry in the page attribute
    // table (277h): a mapping can then make part of a UC range WC.
    bool write_combining_pages;
};

// MTRRcap and every variable range the processor has (a range's base only
// when its mask is valid).
void read_variable_ranges(VariableRanges& ranges);
// The physical address width: CPUID 80000008h EAX bits 0..7, 36 bits where
// the processor lacks that leaf. The caller has identified the processor.
uint8_t read_physical_address_bits();
// Everything the rules need: the width through CPUID (36 bits without leaf
// 80000008h), MTRRcap, MTRRdefType, the fixed ranges when the processor has
// them, the variable ranges, and on a processor with page attributes their
// table. The caller has identified the processor.
void read_mtrr_registers(MtrrRegisters& registers);

enum TypeDecider : uint8_t {
    DECIDED_BY_MTRRS_OFF,
    DECIDED_BY_FIXED_RANGE,
    DECIDED_BY_VARIABLE_RANGES,
    DECIDED_BY_DEFAULT_TYPE,
};

// A stretch of addresses in which the same rule gives the same type.
struct MemoryTypePart {
    uint64_t start;
    uint64_t end; // inclusive
    uint8_t type; // a MemoryType, or TYPE_UNDEFINED
    TypeDecider decided_by;
    uint32_t fixed_msr; // DECIDED_BY_FIXED_RANGE: the register
    uint16_t matched;   // DECIDED_BY_VARIABLE_RANGES: bit n for variable range n
};

// The highest physical address: 2^address_bits - 1.
uint64_t top_address(const MtrrRegisters& registers);

// The whole part that contains `address` (below 2^address_bits).
void memory_type_part(const MtrrRegisters& registers, uint64_t address, MemoryTypePart& part);

// Calls `visit(part)` for each part of the range of `size` bytes from
// `address` (size 0: the whole part that contains it), in order, each
// part's start and end within the range. False, and no call, when the range
// goes beyond the physical address width. Inline, so that the one caller in
// the DOS program (T's lines) costs no call through a pointer.
template <typename Visit>
inline bool for_each_type_part(const MtrrRegisters& registers, uint64_t address, uint64_t size,
                               Visit visit) {
    uint64_t last = address + (size == 0 ? 0 : size - 1);
    if (last < address || last > top_address(registers)) {
        return false;
    }
    for (;;) {
        MemoryTypePart part;
        memory_type_part(registers, address, part);
        if (size != 0) {
            part.start = address;
            part.end = part.end > last ? last : part.end;
        }
        visit(part);
        if (size == 0 || part.end >= last) {
            return true;
        }
        address = part.end + 1;
    }
}

// The type of addresses that several variable ranges contain; `types` has
// bit t set for each type t among them (types above 7 count as bit 7, no
// type). All the same: that type; any UC: UC; WT and WB only: WT; anything
// else: TYPE_UNDEFINED.
uint8_t combined_memory_type(uint8_t types);
uint8_t memory_type_bit(uint8_t type);

// Whether some address lies in both ranges (masks compared where both
// have bits).
bool variable_ranges_overlap(const VariableRange& a, const VariableRange& b);
// Whether every address of `inner` lies in `outer`.
bool variable_range_covers(const VariableRange& outer, const VariableRange& inner);
