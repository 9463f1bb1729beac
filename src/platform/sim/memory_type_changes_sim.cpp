// The simulated Pentium Pro is programmed as the real one under DOS: by the
// program's own MTRR write sequence, whose every access the machine logs.
// Nothing is left to the platform.
#include "platform/linux/hardware_ends.h"
#include "platform/memory_type_changes.h"

namespace {

bool changed_by_platform() {
    return false;
}

const char* add_variable_range(uint64_t, uint64_t, MemoryType) {
    return "not on the simulated machine";
}

const char* remove_variable_range(uint8_t, uint16_t&) {
    return "not on the simulated machine";
}

} // namespace

extern const MemoryTypeChangesEnd SIM_MEMORY_TYPE_CHANGES;
const MemoryTypeChangesEnd SIM_MEMORY_TYPE_CHANGES = {
    .changed_by_platform = changed_by_platform,
    .add_variable_range = add_variable_range,
    .remove_variable_range = remove_variable_range,
};
