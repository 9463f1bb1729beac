// Memory type programming: every MTRR write goes through write_mtrr.
#pragma once

#include "platform/types.h"

void write_mtrr(uint32_t msr, uint32_t low, uint32_t high);
// Called by write_msr when a write inside write_mtrr's sequence faults:
// MTRRdefType back as the sequence read it (once MTRRs were switched off),
// TLB flush, CR0 as found, vector 0Dh and the interrupt flag restored. Returns
// false while the unwinding itself runs (its own write-back faulted).
bool unwind_write_sequence();
// Gives `type` to every fixed-range sub-range that overlaps base..base+size-1
// (base below 100000h), up to FFFFFh; one read and one write_mtrr per
// register touched.
void set_fixed_ranges(uint32_t base, uint32_t size, MemoryType type);
void set_vga_area(MemoryType type);
void set_memory_range(int16_t index, uint32_t base, uint32_t size, MemoryType type,
                      bool index_given);
// Every variable range written with a size, after its registers are: set by
// a platform that tells the user when the mask rounded the size down to a
// power of two (the Linux command, on standard error); the DOS program
// leaves it empty.
extern void (*variable_range_written)(uint8_t range, uint32_t base, uint32_t size);
void set_fast_strings(bool enable);
