// Memory type programming: every MTRR write goes through write_mtrr.
#pragma once

#include "platform/types.h"

typedef uint8_t MemoryType;

void write_mtrr(uint32_t msr, uint32_t low, uint32_t high);
void set_fixed_ranges(uint32_t base, uint32_t size, MemoryType type);
void set_vga_area(MemoryType type);
void set_memory_range(int16_t index, uint32_t base, uint32_t size, MemoryType type,
                      bool index_given);
void set_fast_strings(bool enable);
