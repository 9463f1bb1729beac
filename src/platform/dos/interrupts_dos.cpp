// The interrupt vector table through DOS (services 35h and 25h), and the
// program's exception entries (the stubs of entry_stubs.S).
#include "platform/interrupts.h"

#include "platform/dos/dos_internal.h"

// DOS documents that these two calls keep the 16-bit registers; the upper
// halves of the 32-bit ones are not its concern, and g++ keeps values there
// across calls. EBP is saved by hand (it may not be named as clobbered).
FarPointer get_interrupt_vector(uint8_t vector) {
    uint32_t ax = 0x3500u | vector;
    uint32_t offset, segment;
    asm volatile("pushl %%ebp\n\t"
                 "pushfw\n\t"
                 "pushw %%es\n\t"
                 "int $0x21\n\t"
                 "movw %%es, %%cx\n\t"
                 "popw %%es\n\t"
                 "popfw\n\t"
                 "popl %%ebp"
                 : "+a"(ax), "=b"(offset), "=c"(segment)
                 :
                 : "edx", "esi", "edi", "memory", "cc");
    FarPointer result = {static_cast<uint16_t>(offset), static_cast<uint16_t>(segment)};
    return result;
}

void set_interrupt_vector(uint8_t vector, FarPointer handler) {
    // DS:DX = the handler. DOS enables interrupts while it works; the
    // caller's interrupt flag comes back with the POPF.
    uint32_t ax = 0x2500u | vector;
    uint32_t segment = handler.segment;
    uint32_t offset = handler.offset;
    asm volatile("pushl %%ebp\n\t"
                 "pushfw\n\t"
                 "pushw %%ds\n\t"
                 "movw %w1, %%ds\n\t"
                 "int $0x21\n\t"
                 "popw %%ds\n\t"
                 "popfw\n\t"
                 "popl %%ebp"
                 : "+a"(ax), "+b"(segment), "+d"(offset)
                 :
                 : "ecx", "esi", "edi", "memory", "cc");
}

FarPointer trap_entry(uint8_t vector, TrapHandler handler) {
    void (*stub)();
    if (vector == 0x06) {
        dos_trap_handlers[0] = handler;
        stub = dos_trap_entry_06;
    } else if (vector == 0x0D) {
        dos_trap_handlers[1] = handler;
        stub = dos_trap_entry_0d;
    } else {
        // Only the two exception vectors have entries; for any other the
        // vector keeps what it holds.
        return get_interrupt_vector(vector);
    }
    FarPointer entry = {near_offset(reinterpret_cast<const void*>(stub)), program_segment()};
    return entry;
}
