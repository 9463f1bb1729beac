// Guarded RDMSR and WRMSR. In real mode a refused MSR access raises exception
// 13 through vector 0Dh, which the BIOS shares with hardware interrupt 5; so
// interrupts are off while gp_fault_trap is installed, and the trap only has
// to step over the 2-byte instruction (0Fh 32h or 0Fh 30h) and set the flag.
#include "mtrr/msr_access.h"

#include "mtrr/register_map.h"
#include "platform/errors.h"
#include "platform/processor.h"

volatile uint8_t gp_fault_flag = 0;
namespace {
FarPointer saved_gp_vector = {0, 0};
} // namespace

const uint8_t GP_VECTOR = 0x0D;
const uint8_t RDMSR_WRMSR_LENGTH = 2;

void gp_fault_trap(TrapFrame* frame) {
    frame->ip = static_cast<uint16_t>(frame->ip + RDMSR_WRMSR_LENGTH);
    gp_fault_flag = 1;
}

bool install_gp_trap() {
    saved_gp_vector = get_interrupt_vector(GP_VECTOR);
    bool interrupts_were_on = disable_interrupts();
    set_interrupt_vector(GP_VECTOR, trap_entry(GP_VECTOR, gp_fault_trap));
    return interrupts_were_on;
}

void remove_gp_trap(bool interrupts_were_on) {
    set_interrupt_vector(GP_VECTOR, saved_gp_vector);
    restore_interrupts(interrupts_were_on);
}

bool read_msr_if_implemented(uint32_t index, uint32_t& low, uint32_t& high) {
    // A refused read gives 0 in both halves, so no caller starts them so.
    low = 0;
    high = 0;
    gp_fault_flag = 0;
    bool interrupts_were_on = install_gp_trap();
    cpu_rdmsr(index, low, high);
    remove_gp_trap(interrupts_were_on);
    return gp_fault_flag == 0;
}

uint64_t read_msr(uint32_t index) {
    uint32_t low;
    uint32_t high;
    if (!read_msr_if_implemented(index, low, high)) {
        report_error(MSR_READ_FAULT);
    }
    uint64_t value = high;
    return value << 32 | low;
}

void read_msr(uint32_t index, uint32_t& low, uint32_t& high) {
    uint64_t value = read_msr(index);
    low = static_cast<uint32_t>(value);
    high = static_cast<uint32_t>(value >> 32);
}

bool write_msr_trapped(uint32_t index, uint32_t low, uint32_t high) {
    gp_fault_flag = 0;
    cpu_wrmsr(index, low, high);
    return gp_fault_flag == 0;
}

void write_msr(uint32_t index, uint32_t low, uint32_t high) {
    bool interrupts_were_on = install_gp_trap();
    bool written = write_msr_trapped(index, low, high);
    remove_gp_trap(interrupts_were_on);
    if (!written) {
        report_error(MSR_WRITE_FAULT);
    }
}

uint32_t disable_caches() {
    // CD is set, not flipped: with CD found set (the reset state, NW set
    // too) a flip would run the change with the caches on, and NW without CD
    // makes MOV CR0 raise #GP, which gp_fault_trap, built for the 2-byte
    // RDMSR and WRMSR, cannot step over.
    uint32_t found = cpu_read_cr0();
    cpu_write_cr0(found | CR0_CD);
    return found;
}

void reload_cr3() {
    cpu_write_cr3(cpu_read_cr3());
}
