// Where the platform changes memory types, it does what Linux's kernel does
// with a line of /proc/mtrr. It takes a new variable range only as the MTRRs
// hold one (2^k bytes at a multiple of 2^k) and only where it does not cut
// into an existing one: a range may enclose or lie inside another of the
// same type or of a type that combines with it (UC with anything, WT with
// WB); any other overlap is refused. A range of the same type that already
// holds the new one is not written again: the kernel only counts one more
// reference to it. The platform answers most refusals with one error code,
// so each is checked here first and named.
#include "mtrr/changes_by_platform.h"

#include "mtrr/memory_range_checks.h"
#include "mtrr/memory_type_rules.h"
#include "mtrr/memory_types.h"
#include "mtrr/range_plan.h"
#include "mtrr/register_map.h"
#include "platform/errors.h"
#include "platform/memory_type_changes.h"

namespace {

enum KernelAnswer : uint8_t {
    KERNEL_WRITES,  // into the register given (NO_RANGE: none is free)
    KERNEL_COUNTS,  // the range given already holds it: one more reference
    KERNEL_REFUSES, // it cuts into the range given
};

uint64_t address_top(uint8_t bits) {
    return bits >= 64 ? ~static_cast<uint64_t>(0) : (static_cast<uint64_t>(1) << bits) - 1;
}

// A valid variable range as the kernel sees it: the base as the register
// holds it, and a size that is the complement of the mask once the kernel
// has filled the mask with ones above its highest set bit. Firmware does
// write masks that are not contiguous; the kernel takes them so.
void kernel_view(const VariableRange& range, uint8_t bits, uint64_t& base, uint64_t& last) {
    uint64_t mask = range.mask;
    if (mask == 0) {
        mask = ~address_top(bits);
    } else {
        uint64_t highest = mask;
        while ((highest & (highest - 1)) != 0) {
            highest &= highest - 1;
        }
        mask |= ~(highest - 1);
    }
    base = range.base;
    last = mask == 0 ? ~static_cast<uint64_t>(0) : base + ((0 - mask) - 1);
}

// The kernel's rule for a new range, register by register: the first one it
// overlaps decides, unless the new range encloses it with the same type (the
// kernel replaces a single such range) or their types combine. A free
// register is one whose valid bit is clear.
KernelAnswer kernel_answer(const VariableRanges& ranges, uint8_t bits, uint64_t base, uint64_t size,
                           MemoryType type, uint8_t& range) {
    uint64_t last = base + (size - 1);
    uint8_t replaced = NO_RANGE;
    bool several = false;
    for (uint8_t n = 0; n < ranges.count; ++n) {
        const VariableRange& other = ranges.ranges[n];
        if (!other.valid) {
            continue;
        }
        uint64_t other_base = 0;
        uint64_t other_last = 0;
        kernel_view(other, bits, other_base, other_last);
        if (base > other_last || last < other_base) {
            continue;
        }
        bool combine = other.type != type &&
                       combined_memory_type(memory_type_bit(type) | memory_type_bit(other.type)) !=
                           TYPE_UNDEFINED;
        range = n;
        if (base < other_base || last > other_last) {
            bool encloses = base <= other_base && last >= other_last;
            if (encloses && other.type == type) {
                several = replaced != NO_RANGE;
                replaced = n;
                continue;
            }
            if (encloses && combine) {
                continue;
            }
            return KERNEL_REFUSES;
        }
        if (other.type == type) {
            return KERNEL_COUNTS;
        }
        if (!combine) {
            return KERNEL_REFUSES;
        }
    }
    range = replaced;
    if (replaced == NO_RANGE || several) {
        range = NO_RANGE;
        for (uint8_t n = 0; n < ranges.count && range == NO_RANGE; ++n) {
            if (!ranges.ranges[n].valid) {
                range = n;
            }
        }
    }
    return KERNEL_WRITES;
}

} // namespace

void change_range_by_platform(const RangeRequest& request, const RangePlan& plan) {
    VariableRanges ranges;
    if (plan.kind == PLAN_PLATFORM_REMOVE) {
        read_variable_ranges(ranges);
        if (plan.range < 0 || plan.range >= ranges.count) {
            report_error(INPUT_ERROR);
        }
        uint8_t n = static_cast<uint8_t>(plan.range);
        if (!ranges.ranges[n].valid) {
            report_range_error(RANGE_NOT_IN_USE, n, "");
        }
        uint16_t still_held = 0;
        if (const char* refusal = platform_remove_variable_range(n, still_held)) {
            report_error_with_detail(REFUSED_BY_SYSTEM, refusal);
        }
        if (still_held != 0) {
            report_range_still_held(n, still_held);
        }
        return;
    }
    MemoryType type = request.type;
    uint64_t base = plan.base;
    uint64_t size = plan.size;
    uint8_t bits = read_physical_address_bits();
    uint64_t top = address_top(bits);
    if (base > top || size - 1 > top - base) {
        report_error(INPUT_ERROR); // beyond the physical address width
    }
    // Before the kernel, which refuses these with its one EINVAL.
    check_write_combining(type);
    check_pentium_pro_errata(base, size, type);
    read_variable_ranges(ranges);
    uint8_t n = NO_RANGE;
    KernelAnswer answer = kernel_answer(ranges, bits, base, size, type, n);
    if (answer == KERNEL_REFUSES) {
        report_range_error(OVERLAP_REFUSED, n, memory_type_name(ranges.ranges[n].type));
    }
    if (answer == KERNEL_COUNTS) {
        note_range_held(n, type, base, size);
        report_covered_range();
        return;
    }
    // What the processor makes of it, in the register the kernel takes.
    VariableRange added = {true, type, base, top & plan.mask};
    check_variable_overlaps(ranges, n, added, size);
    if (const char* refusal = platform_add_variable_range(base, size, type)) {
        report_error_with_detail(REFUSED_BY_SYSTEM, refusal);
    }
    report_covered_range();
}

void (*platform_range_path)(const RangeRequest& request, const RangePlan& plan) = 0;

void provide_changes_by_platform() {
    platform_range_path = change_range_by_platform;
    provide_platform_messages();
}
