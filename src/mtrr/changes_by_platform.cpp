// Where the platform changes memory types, it takes a new variable range
// only as the MTRRs hold one (2^k bytes at a multiple of 2^k) and only
// where it does not cut into an existing one: a range may enclose or lie
// inside another of the same type or of a type that combines with it (UC
// with anything, WT with WB); any other overlap is refused. The platform
// answers most refusals with one error code, so each is checked here first
// and named.
#include "mtrr/changes_by_platform.h"

#include "driver/errors.h"
#include "mtrr/memory_range_checks.h"
#include "mtrr/memory_type_rules.h"
#include "platform/memory_type_changes.h"

namespace {

const uint32_t FIRST_MEGABYTE_END = 0x100000;
const uint32_t PAGE_SIZE = 0x1000;
// The existing range that the new one would cut into, or NO_RANGE.
uint8_t refused_overlap(const VariableRanges& ranges, uint64_t base, uint64_t size,
                        MemoryType type) {
    uint64_t last = base + (size - 1);
    for (uint8_t n = 0; n < ranges.count; ++n) {
        const VariableRange& range = ranges.ranges[n];
        uint64_t range_size = range.mask & (0 - range.mask);
        if (!range.valid || range_size == 0) {
            continue;
        }
        uint64_t range_base = range.base & range.mask;
        uint64_t range_last = range_base + (range_size - 1);
        if (base > range_last || last < range_base) {
            continue;
        }
        bool inside = base >= range_base && last <= range_last;
        bool encloses = base <= range_base && last >= range_last;
        bool combine = combined_memory_type(memory_type_bit(type) | memory_type_bit(range.type)) !=
                       TYPE_UNDEFINED;
        if ((inside || encloses) && combine) {
            continue;
        }
        return n;
    }
    return NO_RANGE;
}

} // namespace

void change_range_by_platform(int16_t index, uint32_t base, uint32_t size, MemoryType type,
                              bool index_given) {
    VariableRanges ranges;
    if (index_given && size == 0) {
        read_variable_ranges(ranges);
        if (index < 0 || index >= ranges.count) {
            report_error(INPUT_ERROR);
        }
        uint8_t n = static_cast<uint8_t>(index);
        if (!ranges.ranges[n].valid) {
            report_range_error(RANGE_NOT_IN_USE, n, 0);
        }
        if (const char* refusal = platform_remove_variable_range(n)) {
            report_error_with_detail(REFUSED_BY_SYSTEM, refusal);
        }
        return;
    }
    if (index_given) {
        report_error(RANGE_CHOSEN_BY_SYSTEM);
    }
    if (base < FIRST_MEGABYTE_END) {
        report_error(NO_SYSTEM_INTERFACE);
    }
    if (!is_memory_type(type)) {
        report_error(BAD_MEMORY_TYPE);
    }
    if (size < PAGE_SIZE || (size & (size - 1)) != 0) {
        report_error(SIZE_NOT_POWER_OF_TWO);
    }
    if ((base & (size - 1)) != 0) {
        report_error(BASE_NOT_ALIGNED);
    }
    check_write_combining(type);
    read_variable_ranges(ranges);
    uint8_t overlap = refused_overlap(ranges, base, size, type);
    if (overlap != NO_RANGE) {
        report_range_error(OVERLAP_REFUSED, overlap, ranges.ranges[overlap].type);
    }
    if (const char* refusal = platform_add_variable_range(base, size, type)) {
        report_error_with_detail(REFUSED_BY_SYSTEM, refusal);
    }
}
