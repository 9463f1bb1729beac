// DOS services: country, interrupt vectors, the command tail, the process
// file table entry of standard output, the exit handler and termination.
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

// The country code that DOS reports (interrupt 21h, AX = 3800h, BX).
int16_t dos_country_code();

FarPointer get_interrupt_vector(uint8_t vector);
void set_interrupt_vector(uint8_t vector, FarPointer handler);
// The address to put on `vector` so that the processor's exception there
// runs `handler` over a TrapFrame.
FarPointer trap_entry(uint8_t vector, TrapHandler handler);

int16_t param_count();
// The n-th parameter, from 1.
void param_text(int16_t n, CommandText& text);

// The process file table's entry for handle 1 (offset 19h of the PSP).
uint8_t stdout_handle_entry();

typedef void (*ExitHandler)();
// Installs the handler that `terminate` runs, once, on every way out.
void install_exit_handler(ExitHandler handler);
// Runs the exit handler once, closes standard input and output, gives back
// the vectors the platform took over and ends the process with `status`.
[[noreturn]] void terminate(uint8_t status);

// True once a break request (Ctrl-Break, Ctrl-C) is pending.
bool break_requested();
// The exit status of a run ended by a break request.
uint8_t break_exit_status();
