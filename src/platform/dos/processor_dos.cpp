// The processor and port primitives of memtap.com, each one instruction in
// inline assembly.
//
// The program is built for the 386 (-march=i386) so that it runs far enough
// on a 386 or 486 to refuse it. The newer instructions therefore appear only
// here, as bytes: CPUID (0Fh A2h), RDMSR (0Fh 32h), WRMSR (0Fh 30h),
// WBINVD (0Fh 09h) and RDTSC (0Fh 31h). Each of the first three is exactly those two bytes, with
// no prefix, because the core's exception handlers step over a faulting one
// by adding 2 to the saved IP. They work on the 32-bit registers in real mode
// as in any other.
#include "platform/processor.h"

#include "platform/dos/dos_internal.h"

uint16_t cpu_read_msw() {
    uint32_t msw;
    asm volatile("smsww %w0" : "=r"(msw));
    return static_cast<uint16_t>(msw);
}

void cpu_cpuid(uint32_t leaf, CpuidRegisters& regs) {
    uint32_t eax = leaf, ebx = 0, ecx = 0, edx = 0;
    asm volatile(".byte 0x0f, 0xa2" // cpuid
                 : "+a"(eax), "+b"(ebx), "+c"(ecx), "+d"(edx)
                 :
                 : "memory");
    regs.eax = eax;
    regs.ebx = ebx;
    regs.edx = edx;
    regs.ecx = ecx;
}

void cpu_rdmsr(uint32_t index, uint32_t& low, uint32_t& high) {
    // EAX and EDX go in with the old values: a faulted RDMSR leaves them.
    uint32_t eax = low, edx = high;
    asm volatile(".byte 0x0f, 0x32" // rdmsr
                 : "+a"(eax), "+d"(edx)
                 : "c"(index)
                 : "memory");
    low = eax;
    high = edx;
}

void cpu_wrmsr(uint32_t index, uint32_t low, uint32_t high) {
    asm volatile(".byte 0x0f, 0x30" // wrmsr
                 :
                 : "a"(low), "d"(high), "c"(index)
                 : "memory");
}

uint32_t cpu_read_cr0() {
    uint32_t value;
    asm volatile("movl %%cr0, %0" : "=r"(value));
    return value;
}

void cpu_write_cr0(uint32_t value) {
    asm volatile("movl %0, %%cr0" : : "r"(value) : "memory");
}

uint32_t cpu_read_cr3() {
    uint32_t value;
    asm volatile("movl %%cr3, %0" : "=r"(value));
    return value;
}

void cpu_write_cr3(uint32_t value) {
    asm volatile("movl %0, %%cr3" : : "r"(value) : "memory");
}

uint32_t cpu_read_tsc() {
    uint32_t low, high;
    asm volatile(".byte 0x0f, 0x31" : "=a"(low), "=d"(high)); // rdtsc
    return low;
}

void cpu_wbinvd() {
    asm volatile(".byte 0x0f, 0x09" : : : "memory");
}

void cpu_disable_interrupts() {
    asm volatile("cli" : : : "memory");
}

void cpu_enable_interrupts() {
    asm volatile("sti" : : : "memory");
}

uint16_t cpu_read_flags() {
    uint32_t flags;
    asm volatile("pushfw\n\tpopw %w0" : "=r"(flags));
    return static_cast<uint16_t>(flags);
}

uint16_t cpu_flags_after_compare() {
    uint32_t flags;
    asm volatile("xorw %%ax, %%ax\n\t"
                 "cmpw %%ax, %%ax\n\t"
                 "pushfw\n\t"
                 "popw %%ax"
                 : "=a"(flags)
                 :
                 : "cc");
    return static_cast<uint16_t>(flags);
}

uint16_t cpu_flags_after_divide(uint16_t dx, uint16_t ax, uint16_t divisor) {
    // A Cyrix processor's DIV leaves the flags as they were, so what goes in
    // must be known: the same CMP AX,AX as cpu_flags_after_compare, right
    // before the division, in one block that the compiler cannot split.
    uint32_t eax = 0, edx = dx;
    uint32_t dividend = ax, divisor32 = divisor;
    uint32_t flags;
    asm volatile("cmpw %%ax, %%ax\n\t"
                 "movw %w3, %%ax\n\t"
                 "divw %w4\n\t"
                 "pushfw\n\t"
                 "popw %w2"
                 : "+a"(eax), "+d"(edx), "=&r"(flags)
                 : "r"(dividend), "r"(divisor32)
                 : "cc");
    return static_cast<uint16_t>(flags);
}

uint8_t port_read(uint16_t port) {
    uint8_t value;
    asm volatile("inb %w1, %b0" : "=a"(value) : "d"(port) : "memory");
    return value;
}

void port_write(uint16_t port, uint8_t value) {
    asm volatile("outb %b0, %w1" : : "a"(value), "d"(port) : "memory");
}
