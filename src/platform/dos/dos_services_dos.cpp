// DOS services of memtap.com and memtap.sys: interrupt vectors, the
// exception entries, the command tail's parameters, break handling and
// termination. What differs between a process and a device driver's INIT
// (where the command tail comes from, DOS's own state, the end) is behind
// the dos_host_ hooks of dos_internal.h.
#include "platform/dos/dos_internal.h"
#include "platform/dos_services.h"

namespace {

// The vectors the platform takes over for the run, in the order of
// dos_vectors_found.
const uint8_t TAKEN_VECTORS[DOS_TAKEN_VECTORS] = {0x1B, 0x23, 0x24};

ExitHandler exit_handler_slot;

bool vectors_taken;
// Set once terminate has begun: a break request is not acted on any more,
// so that it neither cuts the exit handler short nor changes the status.
bool terminating;

bool is_parameter_char(char c) {
    return static_cast<uint8_t>(c) > 0x20;
}

// The start of the n-th parameter (from 1) and its length; length 0 when
// there is none.
uint16_t find_parameter(int16_t n, uint16_t& start) {
    int16_t found = 0;
    uint16_t i = 0;
    while (i < dos_command_tail_length) {
        if (!is_parameter_char(dos_command_tail[i])) {
            ++i;
            continue;
        }
        uint16_t begin = i;
        while (i < dos_command_tail_length && is_parameter_char(dos_command_tail[i])) {
            ++i;
        }
        if (++found == n) {
            start = begin;
            return static_cast<uint16_t>(i - begin);
        }
    }
    return 0;
}

// The BIOS keyboard's Ctrl-C (AL = 03h) and Ctrl-Break (AX = 0000h).
bool is_break_key(uint16_t key) {
    return key == 0 || (key & 0xFF) == 0x03;
}

void poll_keyboard_for_break() {
    RealModeRegisters regs = {0x0100, 0, 0, 0, false, false};
    real_mode_interrupt<0x16>(regs); // key waiting? ZF = 0 and AX = the key
    if (!regs.zero && is_break_key(regs.ax)) {
        regs = {0x0000, 0, 0, 0, false, false};
        real_mode_interrupt<0x16>(regs); // take it out of the buffer
        take_break_request();
    }
}

} // namespace

FarPointer dos_vectors_found[DOS_TAKEN_VECTORS];
uint8_t dos_command_tail_length;
char dos_command_tail[DOS_COMMAND_TAIL_CAPACITY];

void dos_services_start() {
    dos_host_start();

    // Ctrl-Break (INT 1Bh) and Ctrl-C (INT 23h) only set a flag. A critical
    // error (INT 24h: drive not ready, write protected) fails the DOS call
    // instead of asking Abort, Retry, Fail: an abort would end the program
    // behind terminate's back, with the vectors still taken.
    const FarPointer handlers[DOS_TAKEN_VECTORS] = {
        {near_offset(reinterpret_cast<const void*>(&dos_break_entry)), program_segment()},
        {near_offset(reinterpret_cast<const void*>(&dos_break_entry)), program_segment()},
        {near_offset(reinterpret_cast<const void*>(&dos_critical_error_entry)), program_segment()},
    };
    for (uint8_t i = 0; i < DOS_TAKEN_VECTORS; ++i) {
        dos_vectors_found[i] = get_interrupt_vector(TAKEN_VECTORS[i]);
        set_interrupt_vector(TAKEN_VECTORS[i], handlers[i]);
    }
    dos_host_take_state();
    vectors_taken = true;
}

void dos_services_finish() {
    if (!vectors_taken) {
        return;
    }
    vectors_taken = false;
    dos_host_give_back_state();
    for (uint8_t i = 0; i < DOS_TAKEN_VECTORS; ++i) {
        set_interrupt_vector(TAKEN_VECTORS[i], dos_vectors_found[i]);
    }
}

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

int16_t param_count() {
    int16_t n = 0;
    uint16_t start;
    while (find_parameter(static_cast<int16_t>(n + 1), start) != 0) {
        ++n;
    }
    return n;
}

void param_text(int16_t n, CommandText& text) {
    text.length = 0;
    uint16_t start = 0;
    uint16_t length = n >= 1 ? find_parameter(n, start) : 0;
    text_append(text, dos_command_tail + start, length);
}

void install_exit_handler(ExitHandler handler) {
    exit_handler_slot = handler;
}

void terminate(uint8_t status) {
    terminating = true;
    ExitHandler handler = exit_handler_slot;
    exit_handler_slot = nullptr; // a terminate from inside the handler ends at once
    if (handler != nullptr) {
        handler();
    }
    // A Ctrl-C or Ctrl-Break typed while the program ended is taken out of
    // the keyboard buffer: neither DOS nor the shell is to act on it.
    poll_keyboard_for_break();
    dos_host_close_handles();
    dos_services_finish();
    dos_host_leave(status);
}

bool break_requested() {
    if (dos_break_flag == 0) {
        poll_keyboard_for_break();
    }
    return dos_break_flag != 0 && !terminating;
}

// DOS has no convention for a run ended by Ctrl-C; 255 stands apart from the
// error numbers 1..8, so a batch file can tell it with IF ERRORLEVEL 255.
uint8_t break_exit_status() {
    return 255;
}
