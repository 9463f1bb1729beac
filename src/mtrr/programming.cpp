// Memory type programming. Intel's rule for changing an MTRR: caches off
// (CR0.CD), WBINVD, TLB flush, MTRRs off in MTRRdefType, write, MTRRs on,
// TLB flush, CR0 back as found. Every MTRR write of the program goes through
// write_mtrr, one register per sequence.
#include "mtrr/programming.h"

#include "mtrr/msr_access.h"
#include "mtrr/register_map.h"
#include "platform/errors.h"
#include "platform/memory_type_changes.h"
#include "platform/processor.h"

namespace {

uint8_t granule_shift(uint32_t step) {
    uint8_t shift = 0;
    while ((static_cast<uint32_t>(1) << shift) < step) {
        ++shift;
    }
    return shift;
}

} // namespace

void write_mtrr(uint32_t msr, uint32_t low, uint32_t high) {
    uint32_t def_low = 0;
    uint32_t def_high = 0;
    read_msr(MTRR_DEF_TYPE, def_low, def_high);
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
        uint8_t i = static_cast<uint8_t>((base - reg.start) >> granule_shift(reg.step));
        uint32_t low = 0;
        uint32_t high = 0;
        read_msr(reg.msr, low, high);
        while (i < 8 && reg.start + i * reg.step < end) {
            set_fixed_type_byte(low, high, i, type);
            ++i;
        }
        write_mtrr(reg.msr, low, high);
        base = reg.start + i * reg.step;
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

void set_memory_range(int16_t index, uint32_t base, uint32_t size, MemoryType type,
                      bool index_given) {
    if (!index_given && size != 0 && (base >> 20) == 0) {
        set_fixed_ranges(base, size, type);
        return;
    }
    // A variable range covers 2^k bytes at a multiple of 2^k: the mask has
    // ones from bit 31 down to the highest set bit of the size, which rounds
    // a size that is not a power of two down. A range the processor would
    // place elsewhere than asked, and an n that names no variable range, are
    // refused before a register is written.
    if (index < 0 || index >= VARIABLE_RANGE_SLOTS || (base & PAGE_BITS) != 0) {
        report_error(INPUT_ERROR);
    }
    uint32_t base_msr = mtrr_phys_base(static_cast<uint16_t>(index));
    uint32_t mask_msr = mtrr_phys_mask(static_cast<uint16_t>(index));
    if (size == 0) {
        write_mtrr(base_msr, base, 0);
        write_mtrr(mask_msr, 0, 0);
        return;
    }
    if (size < PAGE_SIZE) {
        report_error(INPUT_ERROR);
    }
    uint64_t mask = variable_range_mask(size, WRITTEN_ADDRESS_BITS);
    if ((base & ~static_cast<uint32_t>(mask)) != 0) {
        report_error(INPUT_ERROR);
    }
    write_mtrr(base_msr, base | type, 0);
    write_mtrr(mask_msr, static_cast<uint32_t>(mask) | PHYS_MASK_VALID,
               static_cast<uint32_t>(mask >> 32));
    if (variable_range_written != 0) {
        variable_range_written(static_cast<uint8_t>(index), base, size);
    }
}

void set_fast_strings(bool enable) {
    if (memory_types_changed_by_platform()) {
        report_error(NO_SYSTEM_INTERFACE);
    }
    write_msr(FAST_STRING_CONTROL, enable ? 0 : FAST_STRINGS_OFF, 0);
}
