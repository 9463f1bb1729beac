// Under DOS the program owns the processor: it changes memory types with
// its own MTRR write sequence, and nothing is left to the platform.
#include "platform/memory_type_changes.h"

bool memory_types_changed_by_platform() {
    return false;
}

const char* platform_add_variable_range(uint64_t, uint64_t, MemoryType) {
    return "-";
}

const char* platform_remove_variable_range(uint8_t, uint16_t&) {
    return "-";
}
