// Guarded access to the model-specific registers: every RDMSR and WRMSR runs
// with gp_fault_trap on vector 0Dh, so that a refused access ends in the
// protection-fault report instead of the machine's own handler.
#pragma once

#include "platform/interrupts.h"
#include "platform/types.h"

extern volatile uint8_t gp_fault_flag;

// Returns only when the read did not fault.
void read_msr(uint32_t index, uint32_t& low, uint32_t& high);
// The same read as one value: EDX in the high half, EAX in the low one.
uint64_t read_msr(uint32_t index);
// The same guarded read for a register that a later processor may not
// implement: false when the read faulted (`low`, `high` then 0).
bool read_msr_if_implemented(uint32_t index, uint32_t& low, uint32_t& high);
// Returns only when the write did not fault: a fault is MSR_WRITE_FAULT.
void write_msr(uint32_t index, uint32_t low, uint32_t high);
// The same write for a caller that has gp_fault_trap installed and the
// previous vector saved: false when the processor refused it, which the
// caller answers (a write sequence first puts back what it changed).
bool write_msr_trapped(uint32_t index, uint32_t low, uint32_t high);
// Caches off for an MTRR change: CR0.CD set, CR0.NW as found. Returns CR0 as
// found, which the caller writes back afterwards.
uint32_t disable_caches();
void reload_cr3();
void gp_fault_trap(TrapFrame* frame);

// Saves what vector 0Dh holds, disables interrupts and installs
// gp_fault_trap; returns whether interrupts were enabled before.
bool install_gp_trap();
// Puts the saved vector 0Dh back, then enables interrupts again if
// they were enabled when the trap was installed.
void remove_gp_trap(bool interrupts_were_on);
