// Memory type programming. Intel's rule for changing an MTRR: caches off
// (CR0.CD), WBINVD, TLB flush, MTRRs off in MTRRdefType, write, MTRRs on,
// TLB flush, CR0 back as found. Every MTRR write of the program goes through
// write_mtrr, one register per sequence.
#include "mtrr/programming.h"

#include "driver/errors.h"
#include "mtrr/msr_access.h"
#include "mtrr/register_map.h"
#include "platform/memory_type_changes.h"
#include "platform/processor.h"

namespace {

enum SequenceStage : uint8_t { SEQUENCE_IDLE, SEQUENCE_OPEN, SEQUENCE_UNWINDING };

// What write_mtrr found, for the unwinding after a fault inside it.
SequenceStage sequence_stage = SEQUENCE_IDLE;
uint32_t found_def_low = 0;
uint32_t found_def_high = 0;
uint32_t found_cr0 = 0;
bool def_type_cleared = false; // step 8 has run: MTRRs are off
bool caller_interrupts_on = false;

const uint32_t FIRST_MEGABYTE_END = 0x100000;
const uint32_t PAGE_BITS = 0xFFF;
const uint32_t PAGE_SIZE = 0x1000;

uint8_t granule_shift(uint32_t step) {
    uint8_t shift = 0;
    while ((static_cast<uint32_t>(1) << shift) < step) {
        ++shift;
    }
    return shift;
}

// The variable ranges' registers, MTRRphysBase n = 200h + 2n and
// MTRRphysMask n = 201h + 2n for n = 0..15, lie in 200h..21Fh. Any other n
// names another register (2C/ gives 258h and 259h, FFF0/ gives 1E0h); within
// the block the processor refuses the ranges it lacks.
const int16_t VARIABLE_RANGE_LIMIT = 16;

} // namespace

void write_mtrr(uint32_t msr, uint32_t low, uint32_t high) {
    read_msr(MTRR_DEF_TYPE, found_def_low, found_def_high);
    caller_interrupts_on = install_gp_trap();
    def_type_cleared = false;
    sequence_stage = SEQUENCE_OPEN;
    found_cr0 = disable_caches();
    cpu_wbinvd();
    reload_cr3();
    write_msr(MTRR_DEF_TYPE, found_def_low & ~DEF_TYPE_ENABLE_BITS, found_def_high, false);
    def_type_cleared = true;
    write_msr(msr, low, high, false);
    write_msr(MTRR_DEF_TYPE, found_def_low | DEF_TYPE_ENABLE_BITS, found_def_high, false);
    reload_cr3();
    cpu_write_cr0(found_cr0);
    sequence_stage = SEQUENCE_IDLE;
    remove_gp_trap(caller_interrupts_on);
}

bool unwind_write_sequence() {
    if (sequence_stage == SEQUENCE_UNWINDING) {
        return false;
    }
    if (sequence_stage == SEQUENCE_IDLE) {
        remove_gp_trap(false);
        return true;
    }
    // Leave the machine as the sequence found it: MTRRs as they were, CR0
    // as found, the BIOS's handler on vector 0Dh.
    sequence_stage = SEQUENCE_UNWINDING;
    if (def_type_cleared) {
        write_msr(MTRR_DEF_TYPE, found_def_low, found_def_high, false);
    }
    reload_cr3();
    cpu_write_cr0(found_cr0);
    sequence_stage = SEQUENCE_IDLE;
    remove_gp_trap(caller_interrupts_on);
    return true;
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
    if (index < 0 || index >= VARIABLE_RANGE_LIMIT || (base & PAGE_BITS) != 0) {
        report_error(INPUT_ERROR);
    }
    uint32_t base_msr = MTRR_PHYS_BASE_0 + 2 * static_cast<uint32_t>(index);
    uint32_t mask_msr = MTRR_PHYS_MASK_0 + 2 * static_cast<uint32_t>(index);
    if (size == 0) {
        write_mtrr(base_msr, base, 0);
        write_mtrr(mask_msr, 0, 0);
        return;
    }
    if (size < PAGE_SIZE) {
        report_error(INPUT_ERROR);
    }
    uint32_t mask = 0x80000000;
    while ((mask & size) == 0) {
        mask = (mask >> 1) | 0x80000000;
    }
    uint32_t range_size = ~mask + 1;
    if ((base & (range_size - 1)) != 0) {
        report_error(INPUT_ERROR);
    }
    write_mtrr(base_msr, base | type, 0);
    write_mtrr(mask_msr, mask | PHYS_MASK_VALID, PHYS_MASK_HIGH);
    if (variable_range_written != 0) {
        variable_range_written(static_cast<uint8_t>(index), base, size);
    }
}

void set_fast_strings(bool enable) {
    if (memory_types_changed_by_platform()) {
        report_error(NO_SYSTEM_INTERFACE);
    }
    write_msr(FAST_STRING_CONTROL, enable ? 0 : FAST_STRINGS_OFF, 0, true);
}
