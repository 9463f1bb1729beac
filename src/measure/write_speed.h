// W: the write speed that the memory types give, measured on the text
// memory and the frame buffer.
#pragma once

#include "platform/types.h"

// Four lines where the cursor stands: the VGA text memory and the frame
// buffer, each written with REP STOSD and with a loop of 32-bit MOVs, with
// the address written, its memory type by the processor's rules and the
// speed in MB/s; before them, where the platform's clock is a real
// time-stamp counter that W calibrated, its rate in MHz. Every block it
// writes is saved first and put back byte for byte. A fault while writing
// ends with error 23 after the block is put back. In interactive use the
// lines stay until a key.
void measure_write_speed();

// The quotient n / d rounded to the nearest, FFFFFFFFh where it does not
// fit in 32 bits (and for d = 0): the 16-bit build has no 64-bit division.
uint32_t rounded_quotient(uint64_t n, uint32_t d);
