// STUB
#include "mtrr/programming.h"
void write_mtrr(uint32_t, uint32_t, uint32_t) {}
void set_fixed_ranges(uint32_t, uint32_t, MemoryType) {}
void set_vga_area(MemoryType) {}
void set_memory_range(int16_t, uint32_t, uint32_t, MemoryType, bool) {}
void set_fast_strings(bool) {}
