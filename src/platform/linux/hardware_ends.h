// The Linux command runs the core on one of two hardware ends: the
// simulated Pentium Pro (sim/, the default) or the PC it runs on (host/,
// --host). Each end implements a hardware header of platform/ in one file,
// which ends in a table of that header's operations; the functions the
// core calls forward to the tables of the end in use.
#pragma once

#include "platform/types.h"

struct MemoryTypeChangesEnd {
    bool (*changed_by_platform)();
    const char* (*add_variable_range)(uint64_t base, uint64_t size, MemoryType type);
    const char* (*remove_variable_range)(uint8_t index);
};

struct HardwareEnd {
    const char* name;
    const MemoryTypeChangesEnd* memory_type_changes;
};

extern const HardwareEnd SIMULATED_MACHINE;

// The end the next run uses (the simulated machine until told otherwise).
void use_hardware_end(const HardwareEnd& end);
const HardwareEnd& hardware_end_in_use();
