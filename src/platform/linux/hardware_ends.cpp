// The hardware headers' functions, forwarded to the end in use.
#include "platform/linux/hardware_ends.h"

#include "platform/memory_type_changes.h"

extern const MemoryTypeChangesEnd SIM_MEMORY_TYPE_CHANGES;

const HardwareEnd SIMULATED_MACHINE = {
    .name = "simulated machine",
    .memory_type_changes = &SIM_MEMORY_TYPE_CHANGES,
};

namespace {

const HardwareEnd* end_in_use = &SIMULATED_MACHINE;

} // namespace

void use_hardware_end(const HardwareEnd& end) {
    end_in_use = &end;
}

const HardwareEnd& hardware_end_in_use() {
    return *end_in_use;
}

// ---- platform/memory_type_changes.h ----

bool memory_types_changed_by_platform() {
    return end_in_use->memory_type_changes->changed_by_platform();
}

const char* platform_add_variable_range(uint64_t base, uint64_t size, MemoryType type) {
    return end_in_use->memory_type_changes->add_variable_range(base, size, type);
}

const char* platform_remove_variable_range(uint8_t index) {
    return end_in_use->memory_type_changes->remove_variable_range(index);
}
