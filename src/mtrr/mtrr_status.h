// The memory-type half of the status screen.
#pragma once

#include "mtrr/memory_type_rules.h"
#include "platform/types.h"

// The low `digits` hexadecimal digits of `value`.
void write_hex_digits(uint64_t value, uint8_t digits);
// How many hexadecimal digits `value` needs, 8 at least.
uint8_t address_digits(uint64_t value);

void show_mtrr_status();
// Variable range n's line, without its line end.
void show_variable_range(uint8_t n, const VariableRange& range);
