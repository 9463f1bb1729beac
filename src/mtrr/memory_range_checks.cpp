// The checks of a memory type command, before its first register write.
//
// Two valid variable ranges that share addresses give them a type by the
// precedence rules; where those leave it undefined (WC with WB, for
// instance) the processor may cache RAM unpredictably. Firmware commonly
// describes RAM beyond the first power of two in variable range 1, the one
// a region command without n/ replaces. Pentium Pro processors up to
// stepping 7 may hang with a variable range that does not start on a 4 MB
// boundary or with a WC or WB range over 70000000h..7003FFFFh. The Intel
// 450NX and the ServerWorks LE before revision 6 corrupt data written
// through write-combining.
//
// Below 1 MB the fixed ranges decide the type wherever the processor has
// them: every MTRR write of the program ends with E and FE set. There two
// variable ranges may share addresses in any combination; only what they
// share from 1 MB up counts.
#include "mtrr/memory_range_checks.h"

#include "cpu/identify.h"
#include "mtrr/covered_ranges.h"
#include "mtrr/memory_type_rules.h"
#include "mtrr/memory_types.h"
#include "mtrr/range_plan.h"
#include "mtrr/register_map.h"
#include "pci/chipset.h"
#include "pci/pci_access.h"
#include "platform/errors.h"
#include "platform/parameters.h"

void (*covered_range_notice)(const CoveredRangeNotice& notice) = 0;

namespace {

const uint8_t FIRMWARE_RANGE_INDEX = 1;

// The mask bits a variable range gets from the program, 12..35: those of
// the low half from 12 up and these of the high half.
const uint32_t WRITTEN_MASK_HIGH_BITS = (1ul << (WRITTEN_ADDRESS_BITS - 32)) - 1;
const uint32_t ERRATUM_ALIGNMENT = 0x400000; // 4 MB
const uint32_t HANG_AREA_START = 0x70000000;
const uint32_t HANG_AREA_END = 0x7003FFFF;

const uint16_t INTEL_450NX = 0x84CA;
const uint16_t SERVERWORKS = 0x1166;
const uint16_t SERVERWORKS_LE = 0x0009;
const uint8_t SERVERWORKS_LE_FIXED_REVISION = 6;

bool notice_pending = false;
CoveredRangeNotice pending_notice;

bool early_pentium_pro() {
    return processor_info.family == 6 && processor_info.model == 1 && processor_info.stepping <= 7;
}

[[noreturn]] void refuse_firmware_range(const VariableRanges& ranges) {
    for (uint8_t n = 0; n < ranges.count; ++n) {
        if (!ranges.ranges[n].valid) {
            report_range_error(FIRMWARE_RANGE, n, memory_type_name(WB));
        }
    }
    report_range_error(FIRMWARE_RANGE, NO_RANGE, memory_type_name(WB));
}

bool is_firmware_range(const VariableRange& range) {
    return range.valid && range.type == WB;
}

// The high half of the highest physical address: the width is 32 to 64
// bits, so the low half is all ones.
uint32_t top_address_high() {
    uint8_t bits = read_physical_address_bits();
    return bits >= 64 ? 0xFFFFFFFFul : (1ul << (bits - 32)) - 1;
}

// Whether `value` has a one among the bits `high`:`low`, tested a half at a
// time (shorter than 64-bit masks in 16-bit code).
bool any_bits(uint64_t value, uint32_t high, uint32_t low) {
    return (static_cast<uint32_t>(value) & low) != 0 ||
           (static_cast<uint32_t>(value >> 32) & high) != 0;
}

// Whether `added` is `firmware` with its base and size, compared within the
// address width and the mask bits the program writes: firmware on a
// processor with more than 36 address bits sets the mask bits above 35 too.
bool same_place(const VariableRange& firmware, const VariableRange& added, uint32_t top_high) {
    uint64_t differ = (firmware.mask ^ added.mask) | ((firmware.base ^ added.base) & added.mask);
    return !any_bits(differ, top_high & WRITTEN_MASK_HIGH_BITS, ~PAGE_BITS);
}

// Two ranges that overlap share the addresses x with x AND (both masks) =
// the bits their bases fix. All of them lie below 1 MB when every bit from
// 20 up is one that a mask fixes to 0. Out of line: inlined, its 64-bit
// values take registers from the loop over the ranges.
[[gnu::noinline]] bool share_from_first_megabyte(const VariableRange& a, const VariableRange& b,
                                                 uint32_t top_high) {
    uint64_t fixed_zeros = (a.mask & ~a.base) | (b.mask & ~b.base);
    return any_bits(~fixed_zeros, top_high, ~(FIRST_MEGABYTE_END - 1));
}

// The other valid ranges that share addresses with `added`: refused where
// the two types together are undefined; noted where the other one wins.
void check_overlaps(const VariableRanges& ranges, uint8_t index, const VariableRange& added,
                    uint64_t size, uint32_t top_high) {
    // The new range's half of a notice, which only notice_pending makes one.
    pending_notice.range = index;
    pending_notice.type = added.type;
    pending_notice.base = added.base;
    pending_notice.size = size;
    for (uint8_t n = 0; n < ranges.count; ++n) {
        const VariableRange& other = ranges.ranges[n];
        if (n == index || !other.valid || !variable_ranges_overlap(added, other)) {
            continue;
        }
        if (ranges.fixed_supported && !share_from_first_megabyte(added, other, top_high)) {
            continue; // the fixed ranges decide every shared address
        }
        uint8_t shared =
            combined_memory_type(memory_type_bit(added.type) | memory_type_bit(other.type));
        if (shared == TYPE_UNDEFINED) {
            report_range_error(UNDEFINED_OVERLAP, n, memory_type_name(other.type));
        }
        if (shared != added.type && !notice_pending) {
            notice_pending = true;
            pending_notice.covering = n;
            pending_notice.covering_type = other.type;
            pending_notice.result_type = shared;
            pending_notice.whole = variable_range_covers(other, added);
            pending_notice.held = false;
        }
    }
}

} // namespace

void check_write_combining(MemoryType type) {
    if (type != WC) {
        return;
    }
    bool nx = host_bridge.vendor_id == INTEL_VENDOR_ID && host_bridge.device_id == INTEL_450NX;
    bool early_le = host_bridge.vendor_id == SERVERWORKS &&
                    host_bridge.device_id == SERVERWORKS_LE &&
                    host_bridge.revision < SERVERWORKS_LE_FIXED_REVISION;
    if (nx || early_le) {
        report_error(WRITE_COMBINING_ERRATUM);
    }
}

void check_pentium_pro_errata(uint64_t base, uint64_t size, MemoryType type) {
    if (!early_pentium_pro()) {
        return;
    }
    if ((static_cast<uint32_t>(base) & (ERRATUM_ALIGNMENT - 1)) != 0) {
        report_error(UNALIGNED_RANGE_ERRATUM);
    }
    uint64_t last = base + (size - 1);
    if ((type == WC || type == WB) && base <= HANG_AREA_END && last >= HANG_AREA_START) {
        report_error(HANG_AREA_ERRATUM);
    }
}

void check_memory_range(const RangeRequest& request, const RangePlan& plan) {
    notice_pending = false;
    MemoryType type = request.type;
    if (plan.kind == PLAN_FIXED_RANGES) {
        check_write_combining(type);
        return;
    }
    bool switch_off = plan.kind == PLAN_SWITCH_OFF;
    if (switch_off && request.index_given) {
        return; // nothing left to check
    }
    if (!switch_off) {
        if (!is_memory_type(type)) {
            return; // the processor refuses the write
        }
        check_write_combining(type);
        check_pentium_pro_errata(plan.base, plan.size, type);
    }

    VariableRanges ranges;
    read_variable_ranges(ranges);
    uint8_t n = static_cast<uint8_t>(plan.range);
    if (n >= ranges.count) {
        return; // the processor refuses the write
    }
    VariableRange added = {true, type, plan.base, plan.mask};
    uint32_t top_high = top_address_high();
    if (!request.index_given && is_firmware_range(ranges.ranges[FIRMWARE_RANGE_INDEX])) {
        const VariableRange& firmware = ranges.ranges[FIRMWARE_RANGE_INDEX];
        if (switch_off || !same_place(firmware, added, top_high)) {
            refuse_firmware_range(ranges);
        }
    }
    if (!switch_off) {
        check_overlaps(ranges, n, added, plan.size, top_high);
    }
}

void check_variable_overlaps(const VariableRanges& ranges, uint8_t index,
                             const VariableRange& added, uint64_t size) {
    notice_pending = false;
    check_overlaps(ranges, index, added, size, top_address_high());
}

void note_range_held(uint8_t range, MemoryType type, uint64_t base, uint64_t size) {
    notice_pending = true;
    pending_notice.range = range;
    pending_notice.type = type;
    pending_notice.base = base;
    pending_notice.size = size;
    pending_notice.covering = range;
    pending_notice.covering_type = type;
    pending_notice.result_type = type;
    pending_notice.whole = true;
    pending_notice.held = true;
}

void report_covered_range() {
    if (notice_pending) {
        if (covered_range_notice != 0) {
            covered_range_notice(pending_notice);
        } else if (param_count() != 0) {
            show_covered_range_notice(pending_notice); // the next prompt's screen marks it
        }
    }
    notice_pending = false;
}
