// STUB
#include "mtrr/msr_access.h"
#include "platform/processor.h"
volatile uint8_t gp_fault_flag = 0;
FarPointer saved_gp_vector = {0, 0};
void read_msr(uint32_t index, uint32_t& low, uint32_t& high) { cpu_rdmsr(index, low, high); }
void write_msr(uint32_t index, uint32_t low, uint32_t high, bool) { cpu_wrmsr(index, low, high); }
void toggle_cr0(uint32_t mask) { cpu_write_cr0(cpu_read_cr0() ^ mask); }
void reload_cr3() { cpu_write_cr3(cpu_read_cr3()); }
void gp_fault_trap(TrapFrame* frame) { frame->ip += 2; gp_fault_flag = 1; }
