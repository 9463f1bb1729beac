// Break requests on DOS, for memtap.com and memtap.sys alike: the handlers
// on the BIOS's Ctrl-Break (INT 1Bh) and DOS's Ctrl-C (INT 23h), the
// critical-error handler (INT 24h) taken over with them, and the keyboard
// polled for a break key.
#include "platform/break_request.h"

#include "platform/dos/dos_internal.h"

namespace {

// The vectors the platform takes over for the run, in the order of
// dos_vectors_found.
const uint8_t TAKEN_VECTORS[DOS_TAKEN_VECTORS] = {0x1B, 0x23, 0x24};

bool vectors_taken;

// The BIOS keyboard's Ctrl-C (AL = 03h) and Ctrl-Break (AX = 0000h).
bool is_break_key(uint16_t key) {
    return key == 0 || (key & 0xFF) == 0x03;
}

} // namespace

FarPointer dos_vectors_found[DOS_TAKEN_VECTORS];

void dos_poll_keyboard_for_break() {
    RealModeRegisters regs = bios_int_16(0x0100); // key waiting? ZF = 0 and AX = the key
    if (!regs.zero && is_break_key(regs.ax)) {
        bios_int_16(0x0000); // take it out of the buffer
        take_break_request();
    }
}

void dos_take_vectors() {
    // Ctrl-Break (INT 1Bh) and Ctrl-C (INT 23h) only set a flag. A critical
    // error (INT 24h: drive not ready, write protected) fails the DOS call
    // instead of asking Abort, Retry, Fail: an abort would end the program
    // behind terminate's back, with the vectors still taken.
    static void (*const HANDLERS[DOS_TAKEN_VECTORS])() = {dos_break_entry, dos_break_entry,
                                                          dos_critical_error_entry};
    for (uint8_t i = 0; i < DOS_TAKEN_VECTORS; ++i) {
        dos_vectors_found[i] = get_interrupt_vector(TAKEN_VECTORS[i]);
        set_interrupt_vector(
            TAKEN_VECTORS[i],
            {near_offset(reinterpret_cast<const void*>(HANDLERS[i])), program_segment()});
    }
    vectors_taken = true;
}

void dos_give_back_vectors() {
    if (!vectors_taken) {
        return;
    }
    vectors_taken = false;
    // In a loop: unrolled, the three calls take more bytes than the loop.
#pragma GCC unroll 1
    for (uint8_t i = 0; i < DOS_TAKEN_VECTORS; ++i) {
        set_interrupt_vector(TAKEN_VECTORS[i], dos_vectors_found[i]);
    }
}

bool break_pending() {
    if (dos_break_flag == 0) {
        dos_poll_keyboard_for_break();
    }
    return dos_break_flag != 0;
}

// DOS has no convention for a run ended by Ctrl-C; 255 stands apart from the
// error numbers 1..8, so a batch file can tell it with IF ERRORLEVEL 255.
uint8_t break_exit_status() {
    return 255;
}
