// The memory-type half of the status screen.
#pragma once

#include "platform/types.h"

void show_mtrr_status();
// Variable range n, when its mask is valid: one line.
void show_variable_range(uint8_t n);
