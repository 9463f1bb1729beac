// The video BIOS: interrupt 10h with a buffer for the BIOS to fill, and
// reads of the memory its answers point into.
#pragma once

#include "platform/interrupts.h"
#include "platform/types.h"

struct VideoBiosRegisters {
    uint16_t ax, bx, cx, dx;
};

// Calls interrupt 10h with AX, BX, CX and DX loaded and ES:DI at `buffer`
// (`size` bytes, which the BIOS may fill), and returns the registers as the
// BIOS left them.
void video_bios_interrupt(VideoBiosRegisters& regs, uint8_t* buffer, uint16_t size);

// Copies `count` bytes of real-mode memory from `at`: a table the BIOS
// pointed to, in its ROM or in a buffer it was handed.
void read_real_memory(FarPointer at, uint8_t* bytes, uint16_t count);
