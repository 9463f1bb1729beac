// STUB
#include "mtrr/status_screen.h"
#include "mtrr/register_map.h"
const char* const MEMORY_TYPE_NAMES[7] = {"UC", "WC", "??", "??", "WT", "WP", "WB"};
const FixedRangeRegister FIXED_RANGE_REGISTERS[FIXED_RANGE_REGISTER_COUNT] = {};
const char* memory_type_name(uint8_t code) { return code <= 6 ? MEMORY_TYPE_NAMES[code] : "??"; }
void show_mtrr_status() {}
void show_fixed_register(uint32_t, uint32_t, uint32_t) {}
void show_variable_range(uint32_t) {}
