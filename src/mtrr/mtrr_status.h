// The memory-type half of the status screen.
#pragma once

#include "mtrr/memory_type_rules.h"
#include "platform/types.h"

// The low `digits` hexadecimal digits of `value`; for 0, as many as it
// needs, 8 at least.
void write_hex_digits(uint64_t value, uint8_t digits);
// "FIRST..LAST: TT": both addresses with `digits` digits as above, then the
// type's name.
void write_span(uint64_t first, uint64_t last, uint8_t digits, uint8_t type);

void show_mtrr_status();
// Variable range n's line, without its line end.
void show_variable_range(uint8_t n, const VariableRange& range);
