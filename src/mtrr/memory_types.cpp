/*
 * Turns memory-type codes into display names and tells real types from other values.
 */
#include "mtrr/memory_types.h"

const char* const MEMORY_TYPE_NAMES[MEMORY_TYPE_CODES] = {"UC", "WC", "??", "??", "WT", "WP", "WB"};

const char* memory_type_name(uint8_t code) {
    // Codes 7 to 255 would index past the table.
    return code < MEMORY_TYPE_CODES ? MEMORY_TYPE_NAMES[code] : "??";
}

bool is_memory_type(MemoryType type) {
    return type == UC || type == WC || type == WT || type == WP || type == WB;
}
