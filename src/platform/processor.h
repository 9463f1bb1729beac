// Processor and port primitives. Each is one instruction (or a fixed pair)
// of the x86 architecture, executed in real mode at privilege level 0. A
// faulting instruction raises its exception through the interrupt vector
// table: #UD on vector 06h, #GP on vector 0Dh; the handler installed there
// steps over the instruction and the primitive returns.
#pragma once

#include "platform/types.h"

uint16_t cpu_read_msw(); // SMSW

struct CpuidRegisters {
    uint32_t eax, ebx, edx, ecx;
};
// CPUID with EAX = leaf (ECX not loaded). On a fault the registers hold
// nothing meaningful.
void cpu_cpuid(uint32_t leaf, CpuidRegisters& regs);

// RDMSR: on a fault `low` and `high` keep what they held (EAX, EDX unchanged).
void cpu_rdmsr(uint32_t index, uint32_t& low, uint32_t& high);
void cpu_wrmsr(uint32_t index, uint32_t low, uint32_t high);

uint32_t cpu_read_cr0();
void cpu_write_cr0(uint32_t value);
uint32_t cpu_read_cr3();
void cpu_write_cr3(uint32_t value);
void cpu_wbinvd();

void cpu_disable_interrupts(); // CLI
void cpu_enable_interrupts();  // STI
uint16_t cpu_read_flags();     // PUSHF

const uint16_t FLAGS_INTERRUPT = 0x0200;

// Whether interrupts are on now (PUSHF).
inline bool interrupts_on() {
    return (cpu_read_flags() & FLAGS_INTERRUPT) != 0;
}
// CLI, giving whether interrupts were on before (PUSHF, CLI), for
// restore_interrupts.
inline bool disable_interrupts() {
    bool were_on = interrupts_on();
    cpu_disable_interrupts();
    return were_on;
}
// STI where interrupts were on before.
inline void restore_interrupts(bool were_on) {
    if (were_on) {
        cpu_enable_interrupts();
    }
}

// FLAGS after CMP AX,AX with AX = 0.
uint16_t cpu_flags_after_compare();
// FLAGS after the unsigned division DX:AX / divisor, executed right after a
// CMP AX,AX with AX = 0, so that the flags going into the division are those
// of cpu_flags_after_compare (a Cyrix processor's DIV leaves them unchanged).
uint16_t cpu_flags_after_divide(uint16_t dx, uint16_t ax, uint16_t divisor);

uint8_t port_read(uint16_t port);
void port_write(uint16_t port, uint8_t value);
