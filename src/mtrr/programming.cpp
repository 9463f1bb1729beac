// Memory type programming. Intel's rule for changing an MTRR: caches off
// (CR0.CD), WBINVD, TLB flush, MTRRs off in MTRRdefType, write, MTRRs on,
// TLB flush, CR0 back as found. Every MTRR write of the program goes through
// write_mtrr, one register per sequence.
#include "mtrr/programming.h"

#include "mtrr/msr_access.h"
#include "mtrr/range_plan.h"
#include "mtrr/register_map.h"
#include "platform/errors.h"
#include "platform/memory_type_changes.h"
#include "platform/processor.h"

void write_mtrr(uint32_t msr, uint32_t low, uint32_t high) {
    uint64_t def_type = read_msr(MTRR_DEF_TYPE);
    uint32_t def_low = static_cast<uint32_t>(def_type);
    uint32_t def_high = static_cast<uint32_t>(def_type >> 32);
    bool interrupts_were_on = install_gp_trap();
    uint32_t cr0 = disable_caches();
    cpu_wbinvd();
    reload_cr3();
    bool mtrrs_off = write_msr_trapped(MTRR_DEF_TYPE, def_low & ~DEF_TYPE_ENABLE_BITS, def_high);
    bool written = mtrrs_off && write_msr_trapped(msr, low, high) &&
                   write_msr_trapped(MTRR_DEF_TYPE, def_low | DEF_TYPE_ENABLE_BITS, def_high);
    if (!written && mtrrs_off) {
        // A refused write leaves the machine as the sequence found it:
        // MTRRdefType as read (a fault of this write-back is left: the
        // error is reported anyway), then CR0 and vector 0Dh below.
        write_msr_trapped(MTRR_DEF_TYPE, def_low, def_high);
    }
    reload_cr3();
    cpu_write_cr0(cr0);
    remove_gp_trap(interrupts_were_on);
    if (!written) {
        report_error(MSR_WRITE_FAULT);
    }
}

void set_fixed_ranges(uint32_t base, uint32_t size, MemoryType type) {
    // Every sub-range that overlaps base..base+size-1 gets the type, across
    // registers; the region is cut at 1 MB, also when base + size passes
    // 4 GB. A region that starts or ends inside a sub-range sets all of it.
    uint32_t end = size < FIRST_MEGABYTE_END - base ? base + size : FIRST_MEGABYTE_END;
    while (base < end) {
        const FixedRangeRegister& reg = fixed_register_containing(base);
        uint8_t i = static_cast<uint8_t>((base - reg.start) / reg.step);
        base = reg.start + i * reg.step; // sub-range i's start
        uint64_t types = read_msr(reg.msr);
        uint32_t low = static_cast<uint32_t>(types);
        uint32_t high = static_cast<uint32_t>(types >> 32);
        for (; i < 8 && base < end; ++i) {
            set_fixed_type_byte(low, high, i, type);
            base += reg.step;
        }
        write_mtrr(reg.msr, low, high);
    }
}

void set_vga_area(MemoryType type) {
    if (memory_types_changed_by_platform()) {
        report_error(NO_SYSTEM_INTERFACE);
    }
    uint32_t value = static_cast<uint32_t>(type) * 0x01010101;
    write_mtrr(MTRR_FIX16K_A0000, value, value);
}

void (*variable_range_written)(uint8_t range, uint32_t base, uint32_t size) = 0;

void write_range(const RangeRequest& request, const RangePlan& plan) {
    uint32_t base = static_cast<uint32_t>(plan.base);
    if (plan.kind == PLAN_FIXED_RANGES) {
        set_fixed_ranges(base, static_cast<uint32_t>(plan.size), request.type);
        return;
    }
    uint16_t n = static_cast<uint16_t>(plan.range);
    if (plan.kind == PLAN_SWITCH_OFF) {
        write_mtrr(mtrr_phys_base(n), base, 0);
        write_mtrr(mtrr_phys_mask(n), 0, 0);
        return;
    }
    write_mtrr(mtrr_phys_base(n), base | request.type, 0);
    write_mtrr(mtrr_phys_mask(n), static_cast<uint32_t>(plan.mask) | PHYS_MASK_VALID,
               static_cast<uint32_t>(plan.mask >> 32));
    if (variable_range_written != 0) {
        variable_range_written(static_cast<uint8_t>(n), base, static_cast<uint32_t>(request.size));
    }
}

void set_memory_range(int16_t index, uint32_t base, uint32_t size, MemoryType type,
                      bool index_given) {
    RangeRequest request = {index, index_given, base, size, type, false};
    RangePlan plan;
    if (ErrorCode refusal = plan_range(request, plan)) {
        report_error(refusal);
    }
    write_range(request, plan);
}

void set_fast_strings(bool enable) {
    if (memory_types_changed_by_platform()) {
        report_error(NO_SYSTEM_INTERFACE);
    }
    write_msr(FAST_STRING_CONTROL, enable ? 0 : FAST_STRINGS_OFF, 0);
}
