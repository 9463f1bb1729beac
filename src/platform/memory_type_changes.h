// Who changes memory types. On DOS and on the simulated machine the program
// owns the processor and runs the MTRR write sequence itself. On a running
// Linux machine the kernel owns the MTRRs and changes every processor at
// once under its cache-disable protocol; the program asks it, and what it
// offers no interface for is refused.
#pragma once

#include "platform/types.h"

// True where the platform changes memory types: the MTRR write sequence
// is then never run, and any x86 processor with MTRRs is served.
bool memory_types_changed_by_platform();

// Where the platform changes them. A new variable range of `size` bytes
// (a power of two) at `base` (a multiple of it), checked by the caller; the
// platform chooses the register. Gives 0, or the platform's reason for
// refusing it (code page 437 text).
const char* platform_add_variable_range(uint64_t base, uint64_t size, MemoryType type);
// One reference to variable range `index` dropped: a platform that counts
// who uses a range (Linux's /proc/mtrr) switches it off when the last one
// goes. `still_held` gives the references left (0: the range is off).
const char* platform_remove_variable_range(uint8_t index, uint16_t& still_held);
