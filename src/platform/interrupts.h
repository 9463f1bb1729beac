// Interrupt vectors and the program's exception entries: the real-mode
// vector table (DOS services 35h and 25h) and the frame a handler of the
// program sees.
#pragma once

#include "platform/types.h"

// A real-mode far address, as an interrupt vector holds it.
struct FarPointer {
    uint16_t offset;
    uint16_t segment;
};

inline bool far_pointer_equal(FarPointer a, FarPointer b) {
    return a.offset == b.offset && a.segment == b.segment;
}

// What an exception handler of the program sees of the interrupted code: the
// saved return address (the faulting instruction) and flags. The handler may
// change them; the return from the interrupt resumes there.
struct TrapFrame {
    uint16_t ip;
    uint16_t cs;
    uint16_t flags;
};
typedef void (*TrapHandler)(TrapFrame* frame);

FarPointer get_interrupt_vector(uint8_t vector);
void set_interrupt_vector(uint8_t vector, FarPointer handler);
// The address to put on `vector` so that the processor's exception there
// runs `handler` over a TrapFrame.
FarPointer trap_entry(uint8_t vector, TrapHandler handler);
