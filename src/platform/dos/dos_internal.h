// What the files of the DOS platform share: real-mode far memory access, the
// interrupt call helpers, the symbols of the startup code (startup.S,
// entry_stubs.S) and the hooks where memtap.com and memtap.sys differ.
//
// The program is tiny-model: CS = DS = ES = SS = the PSP's segment, origin
// 100h (memtap.sys: its own segment, origin 0). g++ -m16 emits 32-bit code
// with operand and address size prefixes, so every near pointer is a 32-bit
// value below 10000h, the upper half of ESP is zero, and the C++ code relies
// on ES = DS and DF = 0 at all times. Whatever changes a segment register
// here puts it back at once.
#pragma once

#include "platform/interrupts.h"
#include "platform/types.h"

// Segment of the PSP and of the whole program.
inline uint16_t program_segment() {
    uint16_t segment;
    asm("movw %%cs, %w0" : "=r"(segment));
    return segment;
}

// A near pointer of the program as the 16-bit offset DOS and the BIOS take.
inline uint16_t near_offset(const volatile void* pointer) {
    return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(pointer));
}

inline uint16_t far_read_word(uint16_t segment, uint16_t offset) {
    uint16_t value;
    asm volatile("pushw %%es\n\t"
                 "movw %w1, %%es\n\t"
                 "movw %%es:(%k2), %w0\n\t"
                 "popw %%es"
                 : "=r"(value)
                 : "r"(segment), "r"(static_cast<uint32_t>(offset))
                 : "memory");
    return value;
}

inline void far_write_word(uint16_t segment, uint16_t offset, uint16_t value) {
    asm volatile("pushw %%es\n\t"
                 "movw %w0, %%es\n\t"
                 "movw %w2, %%es:(%k1)\n\t"
                 "popw %%es"
                 :
                 : "r"(segment), "r"(static_cast<uint32_t>(offset)), "r"(value)
                 : "memory");
}

inline uint8_t far_read_byte(uint16_t segment, uint16_t offset) {
    uint8_t value;
    asm volatile("pushw %%es\n\t"
                 "movw %w1, %%es\n\t"
                 "movb %%es:(%k2), %b0\n\t"
                 "popw %%es"
                 : "=q"(value)
                 : "r"(segment), "r"(static_cast<uint32_t>(offset))
                 : "memory");
    return value;
}

inline void far_write_byte(uint16_t segment, uint16_t offset, uint8_t value) {
    asm volatile("pushw %%es\n\t"
                 "movw %w0, %%es\n\t"
                 "movb %b2, %%es:(%k1)\n\t"
                 "popw %%es"
                 :
                 : "r"(segment), "r"(static_cast<uint32_t>(offset)), "q"(value)
                 : "memory");
}

// The registers of a BIOS or DOS call that passes no segment and no SI/DI.
struct RealModeRegisters {
    uint16_t ax, bx, cx, dx;
    bool carry; // CF after the call
    bool zero;  // ZF after the call
};

// INT 10h, 16h or 21h with AX, BX, CX, DX loaded and read back into `out`
// (entry_stubs.S: one copy of the call serves the three). The registers go
// in as two dwords, BX:AX and DX:CX: a call with constants loads two
// registers instead of filling a record. EBP, ESI and EDI are kept even for
// a BIOS that does not keep them; the caller's interrupt flag is given back
// afterwards, whatever the handler did with it (DOS enables interrupts
// inside every call).
extern "C" {
void real_mode_int_10(RealModeRegisters& out, uint32_t bx_ax, uint32_t dx_cx);
void real_mode_int_16(RealModeRegisters& out, uint32_t bx_ax, uint32_t dx_cx);
void real_mode_int_21(RealModeRegisters& out, uint32_t bx_ax, uint32_t dx_cx);
}

inline uint32_t register_pair(uint16_t low, uint16_t high) {
    return low | static_cast<uint32_t>(high) << 16;
}

inline RealModeRegisters bios_int_10(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0,
                                     uint16_t dx = 0) {
    RealModeRegisters regs;
    real_mode_int_10(regs, register_pair(ax, bx), register_pair(cx, dx));
    return regs;
}

inline RealModeRegisters bios_int_16(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0,
                                     uint16_t dx = 0) {
    RealModeRegisters regs;
    real_mode_int_16(regs, register_pair(ax, bx), register_pair(cx, dx));
    return regs;
}

inline RealModeRegisters dos_call(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
    RealModeRegisters regs;
    real_mode_int_21(regs, register_pair(ax, bx), register_pair(cx, dx));
    return regs;
}

// The entry stubs and their state (entry_stubs.S).
extern "C" {
// Set by the break handler on INT 1Bh (BIOS Ctrl-Break) and INT 23h (DOS
// Ctrl-C), and by the key reads when they meet Ctrl-C or Ctrl-Break.
extern volatile uint8_t dos_break_flag;
// The C handlers behind the two exception stubs: [0] vector 06h, [1] 0Dh.
extern TrapHandler dos_trap_handlers[2];
void dos_trap_entry_06();
void dos_trap_entry_0d();
void dos_break_entry();
void dos_critical_error_entry();
// Called by the startup code once the stack and the BSS are set up.
[[noreturn]] void dos_start();
}

// A Ctrl-C or Ctrl-Break taken from the keyboard is a break request. The
// BIOS also sets bit 7 of 0040:0071h on Ctrl-Break; a DOS that polls it
// (FreeDOS does) would take the same break again after the program ended,
// with a ^C of its own and the shell's question to end the batch file. The
// bit is cleared wherever a break is taken (the break handler does the same).
inline void take_break_request() {
    far_write_byte(0x0040, 0x0071, static_cast<uint8_t>(far_read_byte(0x0040, 0x0071) & 0x7F));
    dos_break_flag = 1;
}

// Vectors 1Bh, 23h and 24h as the program found them at start, before it
// put its own handlers there; given back at the end.
const uint8_t DOS_TAKEN_VECTORS = 3;
extern FarPointer dos_vectors_found[DOS_TAKEN_VECTORS];

// The command tail, one parameter a maximal run of bytes above 20h
// (parameters_dos.cpp); dos_services_start fills it.
const uint8_t DOS_COMMAND_TAIL_CAPACITY = 127;
extern uint8_t dos_command_tail_length;
extern char dos_command_tail[DOS_COMMAND_TAIL_CAPACITY];

// Taking over and giving back the vectors of dos_vectors_found
// (break_request_dos.cpp); giving back twice gives back once.
void dos_take_vectors();
void dos_give_back_vectors();
// A Ctrl-C or Ctrl-Break waiting in the keyboard buffer is taken out and
// becomes a break request.
void dos_poll_keyboard_for_break();

// What differs between the two ways DOS runs the program: as a process
// (memtap.com, process_dos.cpp) and from a device driver's INIT request
// (memtap.sys, src/platform/dos_driver/init_request.cpp). Each gives the
// functions of platform/dos_services.h and these two.
// The start: the command tail first of all, then the vectors and DOS's own
// state that the run changes.
void dos_services_start();
// Gives back what dos_services_start took (once; later calls do nothing).
void dos_services_finish();

// The time-stamp counter's low 32 bits (RDTSC, processor_dos.cpp).
uint32_t cpu_read_tsc();

// Loads ES and FS in protected mode with the descriptor `selector` names,
// SEGMENT_LIMIT_4G or SEGMENT_LIMIT_64K, and returns to real mode with ES
// the program's segment and FS = `fs` (segment_limits.S). Interrupts are off
// meanwhile and as found afterwards.
const uint16_t SEGMENT_LIMIT_4G = 0x08;
const uint16_t SEGMENT_LIMIT_64K = 0x10;
extern "C" void dos_segment_limits(uint16_t selector, uint16_t fs);

// The console's start (console_backend_dos.cpp).
void video_start();
