// The memory-type half of the status screen.
#pragma once

#include "platform/types.h"

extern const char* const MEMORY_TYPE_NAMES[7];
const char* memory_type_name(uint8_t code);

void show_mtrr_status();
void show_variable_range(uint32_t msr);
