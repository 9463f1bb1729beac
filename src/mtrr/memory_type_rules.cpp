// The processor's MTRR precedence rules (Intel's Pentium Pro Family
// Developer's Manual, vol. 3, 11.11.4):
//   - MTRRdefType E clear: every address is UC;
//   - below 1 MB with E and FE set: the fixed range's sub-range decides;
//   - otherwise the valid variable ranges whose base matches the address
//     under their mask decide: none, the default type; one, its type;
//     several, the combination of their types.
// A variable range matches an address when address AND mask = base AND mask
// over the physical address width. Masks need not be contiguous, so the
// addresses one range matches can come in many pieces; the search for the
// next match below works on any mask.
#include "mtrr/memory_type_rules.h"

#include "cpu/identify.h"
#include "mtrr/memory_types.h"
#include "mtrr/msr_access.h"
#include "mtrr/register_map.h"

namespace {

const uint64_t PAGE_FRAME = ~static_cast<uint64_t>(0xFFF);
const uint8_t DEFAULT_ADDRESS_BITS = 36; // without CPUID leaf 80000008h
const uint32_t EXTENDED_LEAVES = 0x80000000;
const uint32_t ADDRESS_SIZE_LEAF = 0x80000008;
const uint32_t FEATURE_PAGE_ATTRIBUTES = 1ul << 16;
const uint32_t PAGE_ATTRIBUTE_TABLE = 0x277; // eight entries, one a byte, type in bits 2..0
const uint8_t PAGE_ATTRIBUTE_TYPE = 0x07;

// The smallest address y >= from with (y AND mask) = value, where value has
// bits only in mask; `result` stays as it is where there is none. Addresses
// above the physical width are kept out by mask bits there, value 0. Walks
// down from the highest bit, following `from` as long as the fixed bits
// allow; where a fixed bit would put y below `from`, the lowest free bit
// above it that is 0 in `from` is raised instead.
[[gnu::noinline]] void next_match(uint64_t from, uint64_t mask, uint64_t value, uint64_t& result) {
    uint64_t raise = 0;
    for (uint64_t bit = static_cast<uint64_t>(1) << 63; bit != 0; bit >>= 1) {
        if ((mask & bit) == 0) {
            if ((from & bit) == 0) {
                raise = bit;
            }
            continue;
        }
        if (((value ^ from) & bit) == 0) {
            continue;
        }
        uint64_t at = (value & bit) != 0 ? bit : raise;
        if (at == 0) {
            return;
        }
        // The bits above `at` as in `from`, `at` set, below it the lowest
        // value the mask allows.
        uint64_t below = at - 1;
        result = ((from | at) & ~below) | (value & below);
        return;
    }
    result = from;
}

void fixed_part(const MtrrRegisters& registers, uint64_t address, MemoryTypePart& part) {
    uint32_t at = static_cast<uint32_t>(address);
    const FixedRangeRegister& reg = fixed_register_containing(at);
    int r = static_cast<int>(&reg - FIXED_RANGE_REGISTERS);
    FixedTypes types;
    fixed_type_bytes(registers.fixed_low[r], registers.fixed_high[r], types);
    uint8_t k = static_cast<uint8_t>((at - reg.start) / reg.step);
    uint8_t type = types[k];
    uint8_t first = k;
    while (first > 0 && types[first - 1] == type) {
        --first;
    }
    uint8_t last = k;
    while (last < 7 && types[last + 1] == type) {
        ++last;
    }
    part.start = reg.start + first * reg.step;
    part.end = reg.start + (last + 1) * reg.step - 1;
    part.type = type;
    part.decided_by = DECIDED_BY_FIXED_RANGE;
    part.fixed_msr = reg.msr;
}

// The part's two ends are searched alike: the end as the first address
// after `address` where a range's match changes, the start the same way on
// the complemented addresses (top XOR a), in which the addresses run
// downwards and a range matches the complemented base. limit[0] is thus the
// complemented start, limit[1] the end, and each range can only lower them.
// Called once: inlined, as a call and a frame of its own cost the 16-bit
// build more than they save.
[[gnu::always_inline]] inline void variable_part(const MtrrRegisters& registers, uint64_t address,
                                                 MemoryTypePart& part) {
    uint64_t top = top_address(registers);
    uint64_t limit[2] = {top ^ (registers.fixed_enabled ? FIRST_MEGABYTE_END : 0), top};
    uint8_t types = 0;
    uint8_t last_type = 0;
    uint8_t matches = 0;
    for (uint8_t n = 0; n < registers.variable.count && n < VARIABLE_RANGE_SLOTS; ++n) {
        const VariableRange& range = registers.variable.ranges[n];
        if (!range.valid) {
            continue;
        }
        // The bits above the physical width count as mask bits, 0 in the
        // base.
        uint64_t mask = range.mask | ~top;
        uint64_t value = range.base & range.mask & top;
        bool holds = (address & mask) == value;
        if (holds) {
            part.matched = static_cast<uint16_t>(part.matched | 1u << n);
            types = static_cast<uint8_t>(types | memory_type_bit(range.type));
            last_type = range.type;
            ++matches;
        }
        for (uint8_t d = 0; d < 2; ++d) {
            uint64_t flip = d == 0 ? top : 0;
            uint64_t at = flip ^ address;
            if (holds) {
                // The range holds whole blocks of its lowest mask bit's
                // size (for a mask without bits within the width, all of
                // it).
                at |= (mask & (0 - mask)) - 1;
            } else {
                uint64_t found = 0; // none: at becomes all ones, no limit
                if (at < top) {
                    next_match(at + 1, mask, value ^ (flip & mask), found);
                }
                at = found - 1;
            }
            limit[d] = at < limit[d] ? at : limit[d];
        }
    }
    part.start = top ^ limit[0];
    part.end = limit[1];
    if (matches == 0) {
        part.type = registers.default_type;
        part.decided_by = DECIDED_BY_DEFAULT_TYPE;
        return;
    }
    part.type = matches == 1 ? last_type : combined_memory_type(types);
    part.decided_by = DECIDED_BY_VARIABLE_RANGES;
}

} // namespace

uint64_t top_address(const MtrrRegisters& registers) {
    if (registers.address_bits >= 64) {
        return ~static_cast<uint64_t>(0);
    }
    return (static_cast<uint64_t>(1) << registers.address_bits) - 1;
}

uint8_t memory_type_bit(uint8_t type) {
    return static_cast<uint8_t>(type < 7 ? 1u << type : 0x80u);
}

uint8_t combined_memory_type(uint8_t types) {
    for (uint8_t t = 0; t < 7; ++t) {
        if (types == memory_type_bit(t)) {
            return t;
        }
    }
    if ((types & memory_type_bit(UC)) != 0) {
        return UC;
    }
    if ((types & ~(memory_type_bit(WT) | memory_type_bit(WB))) == 0) {
        return WT;
    }
    return TYPE_UNDEFINED;
}

bool variable_ranges_overlap(const VariableRange& a, const VariableRange& b) {
    return ((a.base ^ b.base) & a.mask & b.mask) == 0;
}

bool variable_range_covers(const VariableRange& outer, const VariableRange& inner) {
    return (outer.mask & ~inner.mask) == 0 && ((outer.base ^ inner.base) & outer.mask) == 0;
}

void memory_type_part(const MtrrRegisters& registers, uint64_t address, MemoryTypePart& part) {
    part.fixed_msr = 0;
    part.matched = 0;
    if (!registers.enabled) {
        part.start = 0;
        part.end = top_address(registers);
        part.type = UC;
        part.decided_by = DECIDED_BY_MTRRS_OFF;
        return;
    }
    if (registers.fixed_enabled && address < FIRST_MEGABYTE_END) {
        fixed_part(registers, address, part);
        return;
    }
    variable_part(registers, address, part);
}

void read_variable_ranges(VariableRanges& ranges) {
    uint32_t cap = static_cast<uint32_t>(read_msr(MTRR_CAP));
    ranges.count = static_cast<uint8_t>(cap & MTRR_CAP_VARIABLE_COUNT);
    ranges.fixed_supported = (cap & MTRR_CAP_FIXED) != 0;
    for (uint8_t n = 0; n < ranges.count; ++n) {
        VariableRange& range = ranges.ranges[n];
        uint64_t mask = read_msr(mtrr_phys_mask(n));
        range.valid = (mask & PHYS_MASK_VALID) != 0;
        range.mask = mask & PAGE_FRAME;
        range.base = 0;
        range.type = 0;
        if (range.valid) {
            uint64_t base = read_msr(mtrr_phys_base(n));
            range.base = base & PAGE_FRAME;
            range.type = static_cast<MemoryType>(base);
        }
    }
}

uint8_t read_physical_address_bits() {
    CpuidRegisters regs;
    bool available = false;
    run_cpuid(EXTENDED_LEAVES, regs, available);
    if (available && regs.eax >= ADDRESS_SIZE_LEAF) {
        run_cpuid(ADDRESS_SIZE_LEAF, regs, available);
        uint8_t bits = static_cast<uint8_t>(regs.eax);
        if (available && bits >= 32 && bits <= 64) {
            return bits;
        }
    }
    return DEFAULT_ADDRESS_BITS;
}

void read_mtrr_registers(MtrrRegisters& registers) {
    registers.address_bits = read_physical_address_bits();
    // The table holds no WC entry at reset; Linux puts one in (entry 1)
    // unless it runs with nopat.
    registers.write_combining_pages = false;
    uint32_t pat_low;
    uint32_t pat_high;
    if ((processor_info.feature_flags & FEATURE_PAGE_ATTRIBUTES) != 0 &&
        read_msr_if_implemented(PAGE_ATTRIBUTE_TABLE, pat_low, pat_high)) {
        FixedTypes entries; // one a byte, as in a fixed-range register
        fixed_type_bytes(pat_low, pat_high, entries);
        for (uint8_t entry : entries) {
            if ((entry & PAGE_ATTRIBUTE_TYPE) == WC) {
                registers.write_combining_pages = true;
            }
        }
    }

    uint32_t cap_low = static_cast<uint32_t>(read_msr(MTRR_CAP));
    uint32_t def_low = static_cast<uint32_t>(read_msr(MTRR_DEF_TYPE));
    registers.enabled = (def_low & DEF_TYPE_E) != 0;
    registers.default_type = static_cast<MemoryType>(def_low);
    bool fixed_present = (cap_low & MTRR_CAP_FIXED) != 0;
    registers.fixed_enabled = fixed_present && registers.enabled && (def_low & DEF_TYPE_FE) != 0;
    for (int r = 0; r < FIXED_RANGE_REGISTER_COUNT; ++r) {
        uint64_t types = fixed_present ? read_msr(FIXED_RANGE_REGISTERS[r].msr) : 0;
        registers.fixed_low[r] = static_cast<uint32_t>(types);
        registers.fixed_high[r] = static_cast<uint32_t>(types >> 32);
    }
    read_variable_ranges(registers.variable);
}
